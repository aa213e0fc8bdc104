#include "formrig.h"
#include "scopedenv.h"
#include "serialcommport.h"
#include "simtester.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeWidgetItem>

namespace {

const QString kCommOk = QStringLiteral("STATUS : Communication is OK , wait few minute");
const QString kComplete = QStringLiteral("STATUS : Download complete");
const QString kCommIncomplete =
    QStringLiteral("Communication Incomplete !! \r\nCheck Communication Line and Download again");

QByteArrayList fetchLines(int from, int to)
{
    QByteArrayList lines;
    for (int n = from; n <= to; ++n)
        lines << Session::fetchCommand(qint16(n));
    return lines;
}

// The five cells of FakeTester::makeReading(n, attempt).
QStringList readingCells(int n, int attempt)
{
    return {QString::number(n).rightJustified(4, ' '),
            QString::number(10 + n).rightJustified(6, ' ') + QStringLiteral(".5"),
            QStringLiteral("\u00b5N-m   "), QStringLiteral(" 24/01/15"),
            QString::number(100000 + attempt).right(6)};
}

const QStringList kEmptyRow(5, QString());
// The cells of a reading that did not arrive: its slot holds spaces only.
const QStringList kBlankRow = {QString(4, ' '), QString(8, ' '), QString(7, ' '), QString(9, ' '),
                               QString(6, ' ')};

} // namespace

class TestDownload : public QObject {
    Q_OBJECT
private slots:
    void wholeDownload();
    void recordCounts_data();
    void recordCounts();
    void dumpFailures_data();
    void dumpFailures();
    void missingReadings_data();
    void missingReadings();
    void saveAndExportRefusedWhileRunning();
    void escapeStops_data();
    void escapeStops();
    void exitWhileWaiting_data();
    void exitWhileWaiting();
    void againstSimulator();
    void currentCellFollowsWriting_data();
    void currentCellFollowsWriting();
};

void TestDownload::wholeDownload()
{
    FormRig rig;
    FakeTester tester(3);
    QList<bool> statesWhileRunning;
    QString statusWhileRunning;
    bool exitAndAboutWhileRunning = false;
    tester.onCommand = [&](const QByteArray &line) {
        if (line != "M#002\r")
            return;
        statesWhileRunning = rig.commandStates();
        statusWhileRunning = rig.form.controls().Bar1->text();
        exitAndAboutWhileRunning = rig.item("MnuExit")->isEnabled() &&
                                   rig.item("MnuAbout")->isEnabled() &&
                                   rig.form.controls().button(9)->isEnabled();
    };
    rig.attach(tester);
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));

    rig.item("MnuDownLoad")->trigger();

    QCOMPARE(statesWhileRunning, FormRig::lockedStates(false));
    QCOMPARE(statusWhileRunning, kCommOk);
    QVERIFY(exitAndAboutWhileRunning);
    // Reading 1 is fetched once more after all others.
    QCOMPARE(rig.port->written,
             QByteArrayList{"DUMP SYS\r"} + fetchLines(1, 3) + QByteArrayList{"M#001\r"});
    QCOMPARE(rig.port->opens, 5);
    QVERIFY(!rig.port->portOpen());
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(rig.form.controls().Progress1->maximum(), 104);
    QCOMPARE(rig.form.controls().Progress1->value(), 104);
    QVERIFY(!rig.form.timer1().isActive());

    QCOMPARE(rig.form.controls().Label1->text(), QStringLiteral("DTT-50N         "));
    QCOMPARE(rig.form.controls().Label11->text(), QStringLiteral("SN0042-7781-A\u00b5  "));
    QCOMPARE(rig.form.controls().Label12->text(), QStringLiteral("12"));
    const QStringList nodes = {
        "Mode : Peak" + QString(16, ' '),
        "Unit : N-m" + QString(7, ' '),
        "Auto Memory : Used" + QString(6, ' '),
        "Auto Reset : Used",
        "Auto Reset Level :  50%",
        "Go-NoGo Mode : Used",
        "Go-NoGo Upper Level :  60%",
        "Go-NoGo Lower Level :  40%",
        "Go-NoGo No Sound" + QString(12, ' '),
        "Decimal Place : No Shift" + QString(12, ' '),
    };
    for (int n = 1; n <= 10; ++n)
        QCOMPARE(rig.form.controls().nodes[n - 1]->text(0), nodes[n - 1]);
    QCOMPARE(rig.rowTexts(0), QStringList({"Index", "Torque Data", "Unit", "Date", "Time"}));
    QCOMPARE(rig.rowTexts(1), readingCells(1, 2)); // the second reply of reading 1
    QCOMPARE(rig.rowTexts(2), readingCells(2, 1));
    QCOMPARE(rig.rowTexts(3), readingCells(3, 1));
    QCOMPARE(rig.rowTexts(4), kEmptyRow);

    // A second download from toolbar button 2, of a tester holding fewer readings: save and
    // export keep their state while it runs, the third row is emptied.
    tester.block = FakeTester::makeBlock(2, "DTT-10N");
    tester.attempts.clear();
    rig.port->written.clear();
    statesWhileRunning.clear();
    clickButton(rig.form, 2);

    QCOMPARE(statesWhileRunning, FormRig::lockedStates(true));
    QCOMPARE(rig.port->written,
             QByteArrayList{"DUMP SYS\r"} + fetchLines(1, 2) + QByteArrayList{"M#001\r"});
    QCOMPARE(rig.form.controls().Label1->text(), QStringLiteral("DTT-10N         "));
    QCOMPARE(rig.rowTexts(1), readingCells(1, 2));
    QCOMPARE(rig.rowTexts(2), readingCells(2, 1));
    QCOMPARE(rig.rowTexts(3), kEmptyRow);
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
    QVERIFY(rig.dialogs.messages.isEmpty());
}

void TestDownload::recordCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("progressMax");
    QTest::addColumn<bool>("toldOfRest");
    QTest::newRow("none") << 0 << 0 << 26 << false;
    QTest::newRow("one") << 1 << 1 << 52 << false;
    QTest::newRow("all that fit") << 200 << 200 << 5226 << false;
    QTest::newRow("more than fit") << 255 << 200 << 6656 << true;
}

void TestDownload::recordCounts()
{
    QFETCH(int, count);
    QFETCH(int, held);
    QFETCH(int, progressMax);
    QFETCH(bool, toldOfRest);

    FormRig rig;
    FakeTester tester(5); // an earlier image with five readings
    rig.attach(tester);
    rig.form.MnuDownLoad_Click();
    QCOMPARE(rig.rowTexts(5), readingCells(5, 1));

    tester.block = FakeTester::makeBlock(count);
    tester.attempts.clear();
    rig.port->written.clear();
    rig.form.MnuDownLoad_Click();

    QByteArrayList expected{"DUMP SYS\r"};
    if (held > 0)
        expected += fetchLines(1, held) + QByteArrayList{"M#001\r"};
    QCOMPARE(rig.port->written, expected);
    QCOMPARE(rig.form.controls().Progress1->maximum(), progressMax);
    QCOMPARE(rig.form.controls().Progress1->value(), progressMax);
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
    for (int row = 1; row <= 200; ++row) {
        if (row <= held)
            QCOMPARE(rig.rowTexts(row), readingCells(row, row == 1 ? 2 : 1));
        else
            QCOMPARE(rig.rowTexts(row), kEmptyRow);
    }
    if (toldOfRest) {
        QCOMPARE(rig.dialogs.messages.size(), 1);
        const auto &message = rig.dialogs.messages.first();
        QCOMPARE(message.text,
                 QStringLiteral("The tester holds 255 readings, but only 200 can be held: "
                                "readings 1 to 200 were downloaded; readings 201 to 255 (55 "
                                "readings) stayed in the tester."));
        QCOMPARE(message.style, vbExclamation);
    } else {
        QVERIFY(rig.dialogs.messages.isEmpty());
    }
}

void TestDownload::dumpFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("detail");
    QTest::newRow("tester silent")
        << "silent"
        << "did not answer the request for the system block (\"DUMP SYS\") on COM1";
    QTest::newRow("short block") << "short"
                                 << "127 bytes";
    QTest::newRow("port cannot be opened") << "open"
                                           << "(/dev/ttyS0): no such device";
}

void TestDownload::dumpFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, detail);

    FormRig rig;
    FakeTester tester(3);
    rig.attach(tester);
    rig.form.MnuDownLoad_Click();
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QList<QStringList> rowsBefore;
    for (int row = 1; row <= 3; ++row)
        rowsBefore << rig.rowTexts(row);
    const QString modelBefore = rig.form.controls().Label1->text();
    const TorqueImage imageBefore = rig.session.torqueImage();

    if (failure == QLatin1String("silent"))
        tester.silent = true;
    else if (failure == QLatin1String("short"))
        tester.block.chop(1);
    else
        rig.port->setOpenError(QStringLiteral("Cannot open COM1 (/dev/ttyS0): no such device."));
    rig.form.MnuDownLoad_Click();

    QCOMPARE(rig.dialogs.messages.size(), 1);
    const auto &message = rig.dialogs.messages.first();
    QVERIFY2(message.text.startsWith(kCommIncomplete), qPrintable(message.text));
    QVERIFY2(message.text.contains(detail), qPrintable(message.text));
    QCOMPARE(message.style, vbExclamation);
    QCOMPARE(message.title, QStringLiteral("Kelto"));
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(false));
    // The status keeps its earlier text, the bar stays at 0, the earlier image stays on screen.
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QCOMPARE(rig.form.controls().Progress1->value(), 0);
    QCOMPARE(rig.form.controls().Label1->text(), modelBefore);
    for (int row = 1; row <= 3; ++row)
        QCOMPARE(rig.rowTexts(row), rowsBefore[row - 1]);
    QCOMPARE(rig.session.torqueImage().record(2), imageBefore.record(2));
    QVERIFY(!rig.port->portOpen());
    QVERIFY(!rig.form.timer1().isActive());
}

void TestDownload::missingReadings_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("silentFrom");      // the tester falls silent at this fetch; 0: never
    QTest::addColumn<bool>("dropFirstFetch"); // only the first fetch of reading 1 goes unanswered
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("why"); // the line naming why they did not arrive
    QTest::newRow("silent from reading 3 of 5")
        << 5 << 3 << false << QList<int>{3, 4, 5} << "Readings 3-5 of 5 did not arrive"
        << "\r\nReadings 3-5: The tester did not answer the request for reading 3 (\"M#003\") "
           "on COM1 within 250 ms.\r\n";
    // Reading 1's second fetch is not answered either: the reason is its first fetch's.
    QTest::newRow("silent from reading 1")
        << 3 << 1 << false << QList<int>{1, 2, 3} << "Readings 1-3 of 3 did not arrive"
        << "\r\nReadings 1-3: The tester did not answer the request for reading 1 (\"M#001\") "
           "on COM1 within 250 ms.\r\n";
    QTest::newRow("only the last missing")
        << 4 << 4 << false << QList<int>{4} << "Reading 4 of 4 did not arrive"
        << "\r\nReading 4: The tester did not answer the request for reading 4 (\"M#004\") on "
           "COM1 within 250 ms.\r\n";
    QTest::newRow("reading 1 arrives at its second fetch")
        << 3 << 0 << true << QList<int>{} << QString() << QString();
}

void TestDownload::missingReadings()
{
    QFETCH(int, count);
    QFETCH(int, silentFrom);
    QFETCH(bool, dropFirstFetch);
    QFETCH(QList<int>, missing);
    QFETCH(QString, named);
    QFETCH(QString, why);

    FormRig rig;
    rig.session.setIntervals(1, 250);
    FakeTester tester(count);
    rig.attach(tester);
    rig.form.MnuDownLoad_Click();
    QCOMPARE(rig.rowTexts(count), readingCells(count, 1));

    // The second download brings other values, so an old row cannot pass for a new one.
    tester.attempts.clear();
    tester.reading = [](int n, int attempt) {
        return FakeTester::makeReading(n, attempt + 4);
    };
    tester.answers = [dropFirstFetch](int n, int attempt) {
        return !(dropFirstFetch && n == 1 && attempt == 1);
    };
    tester.onCommand = [&tester, silentFrom](const QByteArray &line) {
        if (silentFrom > 0 && line == Session::fetchCommand(qint16(silentFrom)))
            tester.silent = true;
    };
    rig.form.MnuDownLoad_Click();

    for (int row = 1; row <= count; ++row) {
        if (missing.contains(row))
            QCOMPARE(rig.rowTexts(row), kBlankRow);
        else
            QCOMPARE(rig.rowTexts(row), readingCells(row, row == 1 && silentFrom == 0 ? 6 : 5));
    }
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
    if (missing.isEmpty()) {
        QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
        QVERIFY(rig.dialogs.messages.isEmpty());
        return;
    }
    QVERIFY(rig.form.controls().Bar1->text() != kComplete);
    QVERIFY2(rig.form.controls().Bar1->text().contains(QLatin1String("incomplete")),
             qPrintable(rig.form.controls().Bar1->text()));
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().text.startsWith(named),
             qPrintable(rig.dialogs.messages.first().text));
    QVERIFY2(rig.dialogs.messages.first().text.contains(why),
             qPrintable(rig.dialogs.messages.first().text));
    QVERIFY2(rig.dialogs.messages.first().text.endsWith(
                 QLatin1String("\r\nCheck Communication Line and Download again")),
             qPrintable(rig.dialogs.messages.first().text));
    for (int n : missing)
        QCOMPARE(rig.session.torqueImage().record(n), QByteArray(128, ' '));
}

void TestDownload::saveAndExportRefusedWhileRunning()
{
    QTemporaryDir exportDir;
    QVERIFY(exportDir.isValid());
    const ScopedEnv envExport("VARNIX_EXPORT_DIR", exportDir.path().toLocal8Bit());

    FormRig rig;
    FakeTester tester(3);
    rig.attach(tester);
    rig.form.MnuDownLoad_Click();
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));

    QList<bool> statesWhileRunning;
    tester.attempts.clear();
    tester.onCommand = [&](const QByteArray &line) {
        if (line != "M#002\r")
            return;
        statesWhileRunning = rig.commandStates();
        // Runs inside the download's wait, as the operator's clicks would.
        QTimer::singleShot(0, &rig.form, [&] {
            rig.item("MnuSave")->trigger();
            clickButton(rig.form, 7);
        });
    };
    rig.form.MnuDownLoad_Click();

    QCOMPARE(statesWhileRunning, FormRig::lockedStates(true));
    QCOMPARE(rig.dialogs.messages.size(), 2);
    for (const auto &message : rig.dialogs.messages) {
        QVERIFY2(message.text.contains(QLatin1String("download is running")),
                 qPrintable(message.text));
        QCOMPARE(message.style, vbExclamation);
    }
    QVERIFY(rig.dialogs.filters.isEmpty()); // no file dialog was shown
    QVERIFY(QDir(exportDir.path()).isEmpty());
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
}

void TestDownload::escapeStops_data()
{
    QTest::addColumn<QByteArray>("waitingFor"); // the command whose reply never comes
    QTest::addColumn<QByteArrayList>("sent");
    QTest::addColumn<QString>("told"); // start of the one message
    QTest::newRow("during the system dump")
        << QByteArray("DUMP SYS\r") << QByteArrayList{"DUMP SYS\r"} << kCommIncomplete;
    QTest::newRow("during reading 3")
        << QByteArray("M#003\r") << QByteArrayList{"DUMP SYS\r"} + fetchLines(1, 3)
        << QStringLiteral("The download was stopped; what arrived is kept.\r\nReadings 3-5 of "
                          "5 did not arrive");
}

// Escape ends a waiting download at once: nothing more is sent, what arrived is kept and shown,
// the rest is reported missing, and the window is as after any download.
void TestDownload::escapeStops()
{
    QFETCH(QByteArray, waitingFor);
    QFETCH(QByteArrayList, sent);
    QFETCH(QString, told);

    FormRig rig;
    rig.session.setIntervals(1, 60000); // only Escape can end the wait
    FakeTester tester(5);
    rig.attach(tester);
    rig.form.show();
    rig.form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&rig.form));
    auto *hint = rig.form.findChild<QLabel *>(QStringLiteral("StopHint"));
    QVERIFY(hint);
    bool hintShown = false;
    tester.onCommand = [&](const QByteArray &line) {
        if (line != waitingFor)
            return;
        tester.silent = true;
        hintShown = hint->isVisible();
        QTimer::singleShot(0, &rig.form, [&] { QTest::keyClick(&rig.form, Qt::Key_Escape); });
    };
    rig.form.MnuDownLoad_Click();

    QVERIFY(hintShown);
    QVERIFY(!hint->isVisible());
    QCOMPARE(rig.port->written, sent);
    QVERIFY(!rig.port->portOpen());
    QCOMPARE(rig.dialogs.messages.size(), 1);
    QVERIFY2(rig.dialogs.messages.first().text.startsWith(told),
             qPrintable(rig.dialogs.messages.first().text));
    const bool dumped = waitingFor != "DUMP SYS\r";
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(dumped));
    if (!dumped)
        return;
    QCOMPARE(rig.rowTexts(1), readingCells(1, 1));
    QCOMPARE(rig.rowTexts(2), readingCells(2, 1));
    for (int row = 3; row <= 5; ++row)
        QCOMPARE(rig.rowTexts(row), kBlankRow);
    QCOMPARE(rig.form.controls().Bar1->text(),
             QStringLiteral("STATUS : Download incomplete, 3 of 5 readings missing"));

    // Stopping is not lasting: the next download runs to its end.
    tester.silent = false;
    tester.onCommand = {};
    rig.session.setIntervals(1, 400);
    rig.dialogs.messages.clear();
    rig.form.MnuDownLoad_Click();
    QVERIFY2(rig.dialogs.messages.isEmpty(), qPrintable(rig.dialogs.messages.value(0).text));
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
}

void TestDownload::exitWhileWaiting_data()
{
    QTest::addColumn<QString>("waitingFor");
    QTest::addColumn<QByteArrayList>("sent");
    QTest::newRow("system block") << "block" << QByteArrayList{"DUMP SYS\r"};
    QTest::newRow("reading 2") << "reading" << QByteArrayList{"DUMP SYS\r", "M#001\r", "M#002\r"};
    QTest::newRow("progress bar") << "bar" << QByteArrayList{"DUMP SYS\r"} + fetchLines(1, 3);
}

void TestDownload::exitWhileWaiting()
{
    QFETCH(QString, waitingFor);
    QFETCH(QByteArrayList, sent);

    FormRig rig;
    rig.session.setIntervals(10, 2000);
    FakeTester tester(3);
    rig.attach(tester);
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    auto exitSoon = [&] {
        QTimer::singleShot(0, &rig.form, [&] { rig.item("MnuExit")->trigger(); });
    };

    if (waitingFor == QLatin1String("bar")) {
        rig.form.timer1().setInterval(60000); // the bar would take minutes to fill
        connect(&rig.session, &Session::readingFetched, &rig.form, [&](int n, int total, bool) {
            if (n == total)
                exitSoon();
        });
    } else {
        const QByteArray last = sent.last();
        tester.onCommand = [&, last](const QByteArray &line) {
            if (line != last)
                return;
            tester.silent = true;
            exitSoon();
        };
    }
    rig.form.MnuDownLoad_Click();

    QCOMPARE(rig.port->written, sent);
    QVERIFY(!rig.port->portOpen());
    QCOMPARE(rig.port->closes, rig.port->opens);
    QVERIFY(rig.dialogs.messages.isEmpty());
    QVERIFY(!rig.form.isVisible());
    QVERIFY(rig.session.aborted());
    QVERIFY(!rig.form.timer1().isActive());
    QVERIFY(!rig.session.tTimer().isActive());
    QVERIFY(!rig.session.oTimer().isActive());
    QVERIFY(rig.form.controls().Bar1->text() != kComplete);
}

void TestDownload::againstSimulator()
{
    const QByteArray reading2 = "   2  12.345\xB5N-m   03/02/26 081500";
    SimTester sim({"--readings",    "4",
                   "--model",       "SIM-20N",
                   "--serial",      "PTY-0815",
                   "--firmware",    "07",
                   "--mode",        "1",
                   "--unit",        "8",
                   "--ar-level",    "0",
                   "--gng-low",     "30",
                   "--gng-up",      "70",
                   "--sound",       "2",
                   "--auto-memory", "1",
                   "--shift",       "3",
                   "--reading",     "2=" + QString::fromLatin1(reading2),
                   "--pieces",      "16"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const ScopedEnv envCom2("VARNIX_COM2", sim.device().toLocal8Bit());

    auto *port = new SerialCommPort;
    Session session{std::unique_ptr<CommPort>(port)};
    ScriptedDialogs dialogs;
    Form1 form(session, dialogs);
    form.timer1().setInterval(1);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<QAction *>(QStringLiteral("MnuCom2"))->trigger();
    form.findChild<QAction *>(QStringLiteral("MnuDownLoad"))->trigger();

    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.value(0).text));
    QCOMPARE(form.controls().Bar1->text(), kComplete);
    QCOMPARE(sim.commands(),
             QByteArrayList{"DUMP SYS\r"} + fetchLines(1, 4) + QByteArrayList{"M#001\r"});
    QVERIFY(!port->portOpen());
    QCOMPARE(form.controls().Label1->text(), QStringLiteral("SIM-20N         "));
    QCOMPARE(form.controls().Label11->text(), QStringLiteral("PTY-0815        "));
    QCOMPARE(form.controls().Label12->text(), QStringLiteral("07"));
    const QStringList nodes = {
        "Mode : Track" + QString(15, ' '),
        "Unit : lbf-in." + QString(3, ' '),
        "Auto Memory : Unused" + QString(4, ' '),
        "Auto Reset : Unused",
        "Auto Reset Level : 0%",
        "Go-NoGo Mode : Used",
        "Go-NoGo Upper Level :  70%",
        "Go-NoGo Lower Level :  30%",
        "Go-NoGo With Sound" + QString(10, ' '),
        "Decimal Place : Shift -1 Digit" + QString(6, ' '),
    };
    for (int n = 1; n <= 10; ++n)
        QCOMPARE(form.controls().nodes[n - 1]->text(0), nodes[n - 1]);
    QCOMPARE(form.controls().gridText(2, 0), QStringLiteral("   2"));
    QCOMPARE(form.controls().gridText(2, 1), QStringLiteral("  12.345"));
    QCOMPARE(form.controls().gridText(2, 2), QStringLiteral("\u00b5N-m   "));
    QCOMPARE(form.controls().gridText(2, 3), QStringLiteral("03/02/26 "));
    QCOMPARE(form.controls().gridText(2, 4), QStringLiteral("081500"));
    for (int row : {1, 3, 4}) {
        QCOMPARE(form.controls().gridText(row, 0), QString::number(row).rightJustified(4, ' '));
        QCOMPARE(form.controls().gridText(row, 2), QStringLiteral("lbf-in."));
    }
    QCOMPARE(form.controls().gridText(5, 0), QString());
}

void TestDownload::currentCellFollowsWriting_data()
{
    QTest::addColumn<int>("earlier"); // readings of an earlier download; 0: none
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("row"); // designed row of the current cell afterwards (column 4)
    QTest::newRow("3 readings") << 0 << 3 << 3;
    QTest::newRow("12 after 3") << 3 << 12 << 12;
    QTest::newRow("all 200") << 0 << 200 << 200;
    // An empty image writes no reading: the current cell stays where it was.
    QTest::newRow("none, at start") << 0 << 0 << 1;
    QTest::newRow("none after 3") << 3 << 0 << 3;
}

// Row n is the current row while it is written, the column moving from 0 to 4; the view keeps
// its scroll position.
void TestDownload::currentCellFollowsWriting()
{
    QFETCH(int, earlier);
    QFETCH(int, count);
    QFETCH(int, row);
    FormRig rig;
    rig.form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&rig.form));
    QTableWidget *grid = rig.form.controls().Grid1;
    if (earlier > 0) {
        FakeTester first(earlier);
        rig.attach(first);
        rig.form.MnuDownLoad_Click();
        QCOMPARE(grid->currentRow(), earlier - 1);
    }
    FakeTester tester(count);
    rig.attach(tester);
    QStringList misplaced;
    connect(grid->model(), &QAbstractItemModel::dataChanged, grid, [&](const QModelIndex &cell) {
        if (!cell.data().toString().isEmpty() && cell != grid->currentIndex())
            misplaced << QStringLiteral("%1,%2").arg(cell.row() + 1).arg(cell.column());
    });

    rig.form.MnuDownLoad_Click();

    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QCOMPARE(misplaced, QStringList());
    QCOMPARE(grid->currentRow(), row - 1);
    QCOMPARE(grid->currentColumn(), 4);
    QCOMPARE(grid->verticalScrollBar()->value(), 0);
}

QTEST_MAIN(TestDownload)
#include "tst_download.moc"
