// The serial number editor writing into varnix-sim over a real pseudo-terminal.

#include "form4.h"
#include "scripteddialogs.h"
#include "serialcommport.h"
#include "session.h"
#include "simtester.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace {

const QByteArray kOldSerial = "OLD-SERIAL-0001";

template <typename T> T *child(QWidget *form, const char *name)
{
    return form->findChild<T *>(QLatin1String(name));
}

} // namespace

class TestServiceSim : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void write_data();
    void write();
    void missingPort();
};

void TestServiceSim::cleanup()
{
    qunsetenv("VARNIX_COM1");
}

void TestServiceSim::write_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("readBack"); // the next system dump shows the serial number

    const QByteArray abc = "SABC             \r";
    QTest::newRow("ABC") << QStringList() << QStringLiteral("ABC") << abc << true << true;
    QTest::newRow("16 characters, one above 0x7f")
        << QStringList() << QStringLiteral("VX-2024-0001/\u00b5Nm")
        << QByteArray("SVX-2024-0001/\xb5Nm\r") << true << true;
    QTest::newRow("empty box") << QStringList() << QString()
                               << QByteArray("S" + QByteArray(16, ' ') + "\r") << true << true;
    QTest::newRow("paced") << QStringList{QStringLiteral("--paced")} << QStringLiteral("ABC") << abc
                           << true << true;
    QTest::newRow("in pieces") << QStringList{QStringLiteral("--pieces"), QStringLiteral("4")}
                               << QStringLiteral("ABC") << abc << true << true;
    // The junk would spoil the dump that reads the number back.
    QTest::newRow("junk before the echo") << QStringList{QStringLiteral("--garbage")}
                                          << QStringLiteral("ABC") << abc << true << false;
    QTest::newRow("OK without CR") << QStringList{QStringLiteral("--no-cr-ok")}
                                   << QStringLiteral("ABC") << abc << false << false;
    QTest::newRow("lower-case ok") << QStringList{QStringLiteral("--lower-ok")}
                                   << QStringLiteral("ABC") << abc << false << false;
    QTest::newRow("silent") << QStringList{QStringLiteral("--silent")} << QStringLiteral("ABC")
                            << abc << false << false;
}

void TestServiceSim::write()
{
    QFETCH(QStringList, options);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    QFETCH(bool, changed);
    QFETCH(bool, readBack);

    SimTester sim(options +
                  QStringList{QStringLiteral("--serial"), QString::fromLatin1(kOldSerial)});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    qputenv("VARNIX_COM1", sim.device().toLocal8Bit());
    Session session(std::make_unique<SerialCommPort>());
    // A failing row waits for the time-out; a passing one must never reach it.
    session.setIntervals(5, changed ? Session::kReplyTimeout : 400);
    ScriptedDialogs dialogs;
    Form4 editor(session, dialogs);
    editor.show();
    auto *progress1 = child<QProgressBar>(&editor, "Progress1");
    child<QLineEdit>(&editor, "Text1")->setText(text);
    int progressAtMessage = -1;
    dialogs.onMessage = [&](const ScriptedDialogs::Message &) {
        progressAtMessage = progress1->value();
    };

    QTest::mouseClick(child<QPushButton>(&editor, "Command1"), Qt::LeftButton);

    QVERIFY(sim.waitForCommands(1));
    QCOMPARE(sim.commands().first(), line);
    QCOMPARE(dialogs.messages.size(), 1);
    if (changed) {
        QCOMPARE(dialogs.messages[0].text, QStringLiteral("Serial Change OK"));
        QCOMPARE(dialogs.messages[0].style, vbInformation);
        QCOMPARE(progressAtMessage, 10);
    } else {
        QVERIFY2(dialogs.messages[0].text.startsWith(QStringLiteral("Serial Can't Change")),
                 qPrintable(dialogs.messages[0].text));
        QCOMPARE(dialogs.messages[0].style, vbCritical);
    }
    QVERIFY(!session.portOpen());
    QVERIFY(!session.tTimer().isActive());
    QVERIFY(!session.oTimer().isActive());

    if (!readBack)
        return;
    session.setIntervals(5, Session::kReplyTimeout);
    QVERIFY2(session.DumpSystem(), qPrintable(session.lastError()));
    QCOMPARE(session.torqueImage().MBSerial.read(), line.mid(1, 16));
}

void TestServiceSim::missingPort()
{
    const QString device = QStringLiteral("/nonexistent/varnix-tty");
    qputenv("VARNIX_COM1", device.toLocal8Bit());
    Session session(std::make_unique<SerialCommPort>());
    ScriptedDialogs dialogs;
    Form4 editor(session, dialogs);
    editor.show();
    child<QLineEdit>(&editor, "Text1")->setText(QStringLiteral("ABC"));

    QTest::mouseClick(child<QPushButton>(&editor, "Command1"), Qt::LeftButton);

    QCOMPARE(dialogs.messages.size(), 1);
    const QString text = dialogs.messages[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("Serial Can't Change\n")), qPrintable(text));
    QVERIFY2(text.contains(device), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("COM1")), qPrintable(text));
    QCOMPARE(dialogs.messages[0].style, vbCritical);
    QVERIFY(child<QPushButton>(&editor, "Command1")->isEnabled());
}

QTEST_MAIN(TestServiceSim)
#include "tst_servicesim.moc"
