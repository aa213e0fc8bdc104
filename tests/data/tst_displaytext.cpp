#include "displaytext.h"

#include <QTest>

class TestDisplayText : public QObject {
    Q_OBJECT
private slots:
    void signPosition_data();
    void signPosition();
    void levelNodes_data();
    void levelNodes();
    void fieldsUntrimmed();
    void readingColumns_data();
    void readingColumns();
    void missingReadings_data();
    void missingReadings();
};

void TestDisplayText::signPosition_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0 << " 0";
    QTest::newRow("50") << 50 << " 50";
    QTest::newRow("-3") << -3 << "-3";
    QTest::newRow("min") << -32768 << "-32768";
}

void TestDisplayText::signPosition()
{
    QFETCH(int, level);
    QFETCH(QString, text);
    QCOMPARE(signPositionLevel(qint16(level)), text);
}

void TestDisplayText::levelNodes_data()
{
    QTest::addColumn<int>("ar");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("up");
    QTest::addColumn<QStringList>("nodes4to9");
    const QStringList gngOff{"Go-NoGo Mode : Unused", "Go-NoGo Upper Level : 0%",
                             "Go-NoGo Lower Level : 0%", "Go-NoGo Sound is OFF"};
    const QStringList arOff{"Auto Reset : Unused", "Auto Reset Level : 0%"};
    QTest::newRow("ar 1") << 1 << 0 << 0 << arOff + gngOff;
    QTest::newRow("ar 2") << 2 << 0 << 0
                          << QStringList{"Auto Reset : Used", "Auto Reset Level :  2%"} + gngOff;
    QTest::newRow("ar negative") << -5 << 0 << 0 << arOff + gngOff;
    QTest::newRow("upper set, lower 1") << 0 << 1 << 50 << arOff + gngOff;
    QTest::newRow("lower set, upper 0") << 0 << 50 << 0 << arOff + gngOff;
    QTest::newRow("negative lower") << 0 << -40 << 60 << arOff + gngOff;
    QTest::newRow("both set") << 80 << 40 << 60
                              << QStringList{
                                     "Auto Reset : Used",          "Auto Reset Level :  80%",
                                     "Go-NoGo Mode : Used",        "Go-NoGo Upper Level :  60%",
                                     "Go-NoGo Lower Level :  40%", "Go-NoGo No Sound            "};
}

void TestDisplayText::levelNodes()
{
    QFETCH(int, ar);
    QFETCH(int, low);
    QFETCH(int, up);
    QFETCH(QStringList, nodes4to9);
    TorqueImage image;
    image.ARLevel = qint16(ar);
    image.GNGLowLevel = qint16(low);
    image.GNGUpLevel = qint16(up);
    image.GNGSound.store("No Sound");
    const QStringList nodes = settingsNodeTexts(image);
    QCOMPARE(nodes.size(), 10);
    QCOMPARE(nodes.mid(3, 6), nodes4to9);
}

void TestDisplayText::fieldsUntrimmed()
{
    TorqueImage image;
    image.Mode.store("");
    image.Unit.store("N-m");
    image.AutoMemory.store("Used");
    image.DecimalPlace.store("No Shift");
    const QStringList nodes = settingsNodeTexts(image);
    QCOMPARE(nodes[0], "Mode : " + QString(20, ' '));
    QCOMPARE(nodes[1], "Unit : N-m       ");
    QCOMPARE(nodes[2], "Auto Memory : Used      ");
    QCOMPARE(nodes[9], "Decimal Place : No Shift            ");
}

void TestDisplayText::readingColumns_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<QByteArrayList>("columns");
    QTest::newRow("full slot")
        << QByteArray("0001  12.345N-m    12/12/26 134510rest").leftJustified(128)
        << QByteArrayList{"0001", "  12.345", "N-m    ", "12/12/26 ", "134510"};
    QTest::newRow("blank slot") << QByteArray(128, ' ')
                                << QByteArrayList{"    ", "        ", "       ", "         ",
                                                  "      "};
    QTest::newRow("high bytes kept")
        << QByteArray("\xb5\x01\r\n").leftJustified(128)
        << QByteArrayList{QByteArray("\xb5\x01\r\n"), "        ", "       ", "         ", "      "};
}

void TestDisplayText::readingColumns()
{
    QFETCH(QByteArray, slot);
    QFETCH(QByteArrayList, columns);
    const auto cut = ::readingColumns(slot);
    QCOMPARE(QByteArrayList(cut.begin(), cut.end()), columns);
}

void TestDisplayText::missingReadings_data()
{
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QString>("text");
    QTest::newRow("one") << QList<int>{2}
                         << "Reading 2 of 5 did not arrive from the tester; its row is left empty.";
    QTest::newRow("several")
        << QList<int>{1, 3, 4, 5}
        << "Readings 1, 3-5 of 5 did not arrive from the tester; their rows are left empty.";
}

// The sentence agrees in number with how many readings are missing.
void TestDisplayText::missingReadings()
{
    QFETCH(QList<int>, missing);
    QFETCH(QString, text);
    QCOMPARE(missingReadingsText(missing, 5), text);
}

QTEST_GUILESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
