#include "dialogs.h"
#include "form1.h"
#include "scopedenv.h"
#include "scripteddialogs.h"
#include "serialcommport.h"
#include "session.h"
#include "simtester.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

// The window against the simulated tester over a real pseudo-terminal when the line itself
// misbehaves: pulled in the middle of a reply, garbled, or held by another program. Each time
// the operator is told, nothing already held is lost, and the next download works once the
// line is sound again.
class TestLineFaults : public QObject {
    Q_OBJECT
private slots:
    void faultThenRecovery_data();
    void faultThenRecovery();
};

namespace {
const QString kComplete = QStringLiteral("STATUS : Download complete");
const QString kIncomplete = QStringLiteral("Communication Incomplete !! \r\nCheck Communication "
                                           "Line and Download again");
} // namespace

void TestLineFaults::faultThenRecovery_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<bool>("holdPort");   // another program holds the device first
    QTest::addColumn<QString>("message"); // start of the one message the operator gets
    QTest::addColumn<QString>("detail");  // what the message must also name
    QTest::addColumn<bool>("keepsImage"); // the fault leaves the earlier image on screen
    QTest::addColumn<bool>("recovers");   // a second download completes

    QTest::newRow("line pulled during the system dump")
        << QStringList{"--close-at", "0", "--reopen"} << false << kIncomplete << "lost" << true
        << true;
    QTest::newRow("line pulled during reading 2")
        << QStringList{"--close-at", "2", "--reopen"} << false << "Reading"
        << "2" << false << true;
    QTest::newRow("trailer not recognised") << QStringList{"--lower-ok"} << false << kIncomplete
                                            << "could not be read" << true << false;
    QTest::newRow("port held by another program")
        << QStringList{} << true << kIncomplete << "in use" << true << true;
}

void TestLineFaults::faultThenRecovery()
{
    QFETCH(QStringList, faults);
    QFETCH(bool, holdPort);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(bool, keepsImage);
    QFETCH(bool, recovers);

    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("tester"));
    SimTester sim(QStringList{"--readings", "3", "--model", "LINE-TEST", "--link", link} + faults);
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString firstDevice = QFileInfo(link).symLinkTarget();
    const ScopedEnv envCom1("VARNIX_COM1", link.toLocal8Bit());

    QSerialPort holder(link);
    if (holdPort)
        QVERIFY2(holder.open(QIODevice::ReadWrite), qPrintable(holder.errorString()));

    auto *port = new SerialCommPort;
    Session session{std::unique_ptr<CommPort>(port)};
    session.setIntervals(5, 1000);
    ScriptedDialogs dialogs;
    Form1 form(session, dialogs);
    form.timer1().setInterval(1);
    form.show();

    form.findChild<QAction *>(QStringLiteral("MnuDownLoad"))->trigger();

    QCOMPARE(dialogs.messages.size(), 1);
    const ScriptedDialogs::Message told = dialogs.messages.first();
    QVERIFY2(told.text.startsWith(message), qPrintable(told.text));
    QVERIFY2(told.text.contains(detail), qPrintable(told.text));
    QCOMPARE(told.style, vbExclamation);
    QVERIFY(!port->portOpen());
    QVERIFY(!session.exchangeRunning());
    QVERIFY(form.findChild<QAction *>(QStringLiteral("MnuDownLoad"))->isEnabled());
    QVERIFY(form.controls().Bar1->text() != kComplete);
    if (keepsImage)
        QCOMPARE(form.controls().Label1->text(), QStringLiteral("Digital Torque Tester"));
    else
        QCOMPARE(form.controls().Label1->text(), QStringLiteral("LINE-TEST       "));

    if (!recovers)
        return;
    holder.close();
    if (faults.contains(QStringLiteral("--reopen")))
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(link).symLinkTarget() != firstDevice, 10000);
    session.setIntervals(Session::kPollInterval, Session::kReplyTimeout);
    form.findChild<QAction *>(QStringLiteral("MnuDownLoad"))->trigger();

    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(form.controls().Bar1->text(), kComplete);
    QCOMPARE(form.controls().Label1->text(), QStringLiteral("LINE-TEST       "));
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(form.controls().gridText(row, 0), QString::number(row).rightJustified(4, ' '));
    QVERIFY(!port->portOpen());
}

QTEST_MAIN(TestLineFaults)
#include "tst_linefaults.moc"
