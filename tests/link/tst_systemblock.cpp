#include "systemblock.h"

#include <QTest>

namespace {

QByteArray blockWith(const QList<std::pair<int, quint8>> &bytes)
{
    QByteArray block(128, ' ');
    for (const auto &[position, value] : bytes)
        block[position - 1] = char(value);
    return block;
}

} // namespace

class TestSystemBlock : public QObject {
    Q_OBJECT
private slots:
    void codes_data();
    void codes();
    void packedDecimal_data();
    void packedDecimal();
    void recordCount_data();
    void recordCount();
    void identityTexts();
    void wrongLengthChangesNothing_data();
    void wrongLengthChangesNothing();
};

void TestSystemBlock::codes_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("mode 0") << 81 << 0 << QByteArray(20, ' ');
    QTest::newRow("mode 3") << 81 << 3 << QByteArray("FirstPeak").leftJustified(20);
    QTest::newRow("mode 4 beyond") << 81 << 4 << QByteArray("Code 4").leftJustified(20);
    QTest::newRow("unit 1") << 82 << 1 << QByteArray("Kgf-cm.   ");
    QTest::newRow("unit 6") << 82 << 6 << QByteArray("N-m       ");
    QTest::newRow("unit 9") << 82 << 9 << QByteArray("lbf-ft.   ");
    QTest::newRow("unit 255 beyond") << 82 << 255 << QByteArray("Code 255  ");
    QTest::newRow("sound 2") << 86 << 2 << QByteArray("With Sound").leftJustified(20);
    QTest::newRow("sound 3 beyond") << 86 << 3 << QByteArray("Code 3").leftJustified(20);
    QTest::newRow("memory 1") << 88 << 1 << QByteArray("Unused    ");
    QTest::newRow("memory 200 beyond") << 88 << 200 << QByteArray("Code 200  ");
    QTest::newRow("shift 4") << 89 << 4 << QByteArray("Shift -2 Digit").leftJustified(20);
    QTest::newRow("shift 5 beyond") << 89 << 5 << QByteArray("Code 5").leftJustified(20);
}

void TestSystemBlock::codes()
{
    QFETCH(int, position);
    QFETCH(int, code);
    QFETCH(QByteArray, field);
    TorqueImage image;
    QVERIFY(DecodeSystemBlock(blockWith({{position, quint8(code)}}), image));
    const QByteArray stored = position == 81   ? image.Mode.read()
                              : position == 82 ? image.Unit.read()
                              : position == 86 ? image.GNGSound.read()
                              : position == 88 ? image.AutoMemory.read()
                                               : image.DecimalPlace.read();
    QCOMPARE(stored, field);
}

void TestSystemBlock::packedDecimal_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("value");
    QTest::newRow("0x00") << 0x00 << 0;
    QTest::newRow("0x01") << 0x01 << 1;
    QTest::newRow("0x25") << 0x25 << 25;
    QTest::newRow("0x50") << 0x50 << 50;
    QTest::newRow("0x99") << 0x99 << 99;
    QTest::newRow("0x1F unchecked") << 0x1F << 25;
    QTest::newRow("0xFF unchecked") << 0xFF << 165;
}

void TestSystemBlock::packedDecimal()
{
    QFETCH(int, byte);
    QFETCH(int, value);
    TorqueImage image;
    // The same byte at each level: auto-reset 83, lower 84, upper 85.
    QVERIFY(
        DecodeSystemBlock(blockWith({{83, quint8(byte)}, {84, quint8(byte)}, {85, 0x90}}), image));
    QCOMPARE(image.ARLevel, value);
    QCOMPARE(image.GNGLowLevel, value);
    QCOMPARE(image.GNGUpLevel, 90);
}

void TestSystemBlock::recordCount_data()
{
    QTest::addColumn<int>("byte");
    QTest::newRow("0") << 0;
    QTest::newRow("37") << 37;
    QTest::newRow("255 is not packed decimal") << 255;
}

void TestSystemBlock::recordCount()
{
    QFETCH(int, byte);
    TorqueImage image;
    QVERIFY(DecodeSystemBlock(blockWith({{128, quint8(byte)}}), image));
    QCOMPARE(image.RecordCount, byte);
}

void TestSystemBlock::identityTexts()
{
    QByteArray block(128, '\0');
    block.replace(8, 2, "\xb5Z");
    block.replace(16, 16, "Model <b>x</b>  ");
    block.replace(32, 16, QByteArray("SN-\xff\r\n0123456789"));
    TorqueImage image;
    QVERIFY(DecodeSystemBlock(block, image));
    QCOMPARE(image.FirmVer.read(), QByteArray("\xb5Z"));
    QCOMPARE(image.Model.read(), QByteArray("Model <b>x</b>  "));
    QCOMPARE(image.MBSerial.read(), QByteArray("SN-\xff\r\n0123456789"));
    // Code 0 everywhere: every setting text is spaces only.
    QCOMPARE(image.Unit.read(), QByteArray(10, ' '));
}

void TestSystemBlock::wrongLengthChangesNothing_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("0") << 0;
    QTest::newRow("127") << 127;
    QTest::newRow("129") << 129;
}

void TestSystemBlock::wrongLengthChangesNothing()
{
    QFETCH(int, length);
    TorqueImage image;
    image.Mode.store("Peak");
    image.RecordCount = 7;
    const TorqueImage before = image;
    QVERIFY(!DecodeSystemBlock(QByteArray(length, '\x03'), image));
    QVERIFY(image == before);
}

QTEST_GUILESS_MAIN(TestSystemBlock)
#include "tst_systemblock.moc"
