// The window's side of the archive: every download that got a system block is archived when it
// ends (or waits in the spool when the archive cannot take it), "Download History" lists, filters,
// trends and opens what was archived, and the "Archive" dialog keeps its settings.
#include "analysislimits.h"
#include "analysiswindow.h"
#include "archive.h"
#include "archivedialog.h"
#include "archivesettings.h"
#include "clirun.h"
#include "downloadarchiver.h"
#include "formrig.h"
#include "historywindow.h"
#include "limitsettings.h"
#include "programsettings.h"
#include "scopedenv.h"
#include "serialcommport.h"
#include "simtester.h"
#include "spool.h"
#include "testfiles.h"
#include "testimage.h"
#include "trendchart.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTreeWidgetItem>
#include <QUuid>

#include <memory>

namespace {

const QString kComplete = QStringLiteral("STATUS : Download complete");

// A torque file of `model` and `serial` holding `torques` in N-m.
QByteArray torqueFileOf(const QByteArray &model, const QByteArray &serial,
                        const QList<QByteArray> &torques)
{
    return TestImage()
        .firmware("07")
        .unit("N-m")
        .model(model)
        .serial(serial)
        .readings(torques)
        .image()
        .toFileBytes();
}

// What the main window shows, as the operator sees it.
QStringList shownTexts(const Form1 &form)
{
    const Form1Controls &ui = form.controls();
    QStringList texts = {ui.Label1->text(), ui.Label11->text(), ui.Label12->text(),
                         ui.Bar1->text()};
    for (const QTreeWidgetItem *node : ui.nodes)
        texts << node->text(0);
    for (int row = 0; row <= 201 && row <= Form1Controls::kGridRows; ++row)
        for (int c = 0; c < Form1Controls::kGridColumns; ++c)
            texts << ui.gridText(row, c);
    return texts;
}

QStringList rowTexts(const QTableWidget *table, int row)
{
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c)
        cells << table->item(row, c)->text();
    return cells;
}

std::unique_ptr<Archive> openDefaultArchive()
{
    ArchiveOpen opened = Archive::open(defaultArchiveLocation());
    if (!opened.archive)
        qWarning("%s", qPrintable(opened.error));
    return std::move(opened.archive);
}

} // namespace

class TestHistoryWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void downloadArchivedAndOpened();
    void archivingOff();
    void unreachableArchive_data();
    void unreachableArchive();
    void filter_data();
    void filter();
    void trend();
    void verify();
    void archiveDialog();
    void archiveDialogRefusesBadLocations_data();
    void archiveDialogRefusesBadLocations();

private:
    // Archives a download of `model`/`serial` taken at `takenAt` straight into the default archive.
    void store(const QByteArray &model, const QByteArray &serial, const QDateTime &takenAt,
               const QList<QByteArray> &torques = {"10.0", "11.0"});

    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<ScopedEnv> m_dataHome;
    std::unique_ptr<ScopedEnv> m_configHome;
    std::unique_ptr<ScopedEnv> m_noArchiveOverride;
};

void TestHistoryWindow::init()
{
    // Settings, the archive and its spool live in a folder of this test, fresh for each one.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QDir(m_home->path()).mkpath(QStringLiteral("data"));
    QDir(m_home->path()).mkpath(QStringLiteral("config"));
    m_dataHome = std::make_unique<ScopedEnv>(
        "XDG_DATA_HOME", m_home->filePath(QStringLiteral("data")).toLocal8Bit());
    m_configHome = std::make_unique<ScopedEnv>(
        "XDG_CONFIG_HOME", m_home->filePath(QStringLiteral("config")).toLocal8Bit());
    m_noArchiveOverride = std::make_unique<ScopedEnv>("VARNIX_ARCHIVE", QByteArray());
    qunsetenv("VARNIX_ARCHIVE");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       m_home->filePath(QStringLiteral("config")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       m_home->filePath(QStringLiteral("config")));
    QVERIFY(archiveDataFolder().startsWith(m_home->path()));
}

void TestHistoryWindow::cleanup()
{
    m_noArchiveOverride.reset();
    m_configHome.reset();
    m_dataHome.reset();
    m_home.reset();
}

void TestHistoryWindow::store(const QByteArray &model, const QByteArray &serial,
                              const QDateTime &takenAt, const QList<QByteArray> &torques)
{
    const auto archive = openDefaultArchive();
    QVERIFY(archive);
    DownloadInput input;
    input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    input.source = EventKind::kDownload;
    input.torqueFile = torqueFileOf(model, serial, torques);
    input.takenAt = takenAt;
    const AppendResult stored = archive->archiveDownload(input);
    QVERIFY2(stored.ok(), qPrintable(stored.error));
}

void TestHistoryWindow::downloadArchivedAndOpened()
{
    const QByteArray reading2 = "   2  12.345\xB5N-m   03/02/26 081500";
    SimTester sim({"--readings", "4", "--model", "SIM-20N", "--serial", "PTY-0815", "--firmware",
                   "07", "--reading", "2=" + QString::fromLatin1(reading2), "--pieces", "16"});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const ScopedEnv envCom2("VARNIX_COM2", sim.device().toLocal8Bit());

    auto *port = new SerialCommPort;
    Session session{std::unique_ptr<CommPort>(port)};
    ScriptedDialogs dialogs;
    DownloadArchiver archiver;
    QSignalSpy archived(&archiver, &DownloadArchiver::finished);
    Form1 form(session, dialogs);
    form.setArchiver(&archiver);
    form.timer1().setInterval(1);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.findChild<QAction *>(QStringLiteral("MnuCom2"))->trigger();
    form.findChild<QAction *>(QStringLiteral("MnuDownLoad"))->trigger();

    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.value(0).text));
    QCOMPARE(form.controls().Bar1->text(), kComplete);
    QTRY_COMPARE_WITH_TIMEOUT(archived.size(), 1, 30000);
    const auto outcome = archived.first().first().value<ArchiveOutcome>();
    QVERIFY2(outcome.archived, qPrintable(outcome.message));
    QVERIFY(!outcome.spooled);
    QVERIFY(!form.findChild<QLabel *>(QStringLiteral("ArchiveNote"))->isVisible());
    // The designed status text is the download's own.
    QCOMPARE(form.controls().Bar1->text(), kComplete);

    // Saved by the operator, the file holds the bytes the archive holds.
    const QString saved = QDir(m_home->path()).filePath(QStringLiteral("saved.trq"));
    dialogs.saveAnswers << saved;
    form.findChild<QAction *>(QStringLiteral("MnuSave"))->trigger();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.value(0).text));
    const auto archive = openDefaultArchive();
    QVERIFY(archive);
    const DownloadsRead listed = archive->downloads();
    QVERIFY2(listed.error.isEmpty(), qPrintable(listed.error));
    QCOMPARE(listed.downloads.size(), 1);
    const DownloadSummary &summary = listed.downloads.first();
    QCOMPARE(summary.serial, QStringLiteral("PTY-0815"));
    QCOMPARE(summary.model, QStringLiteral("SIM-20N"));
    QCOMPARE(summary.source, EventKind::kDownload);
    QCOMPARE(summary.readings, 4);
    QCOMPARE(summary.missing, 0);
    QCOMPARE(archive->download(summary.id).torqueFile, fileBytes(saved));

    // varnix-cli on the same desk finds it, and gets it back byte for byte.
    const QStringList cliEnvironment = {
        QStringLiteral("HOME=") + m_home->path(),
        QStringLiteral("XDG_DATA_HOME=") + m_home->filePath(QStringLiteral("data")),
        QStringLiteral("XDG_CONFIG_HOME=") + m_home->filePath(QStringLiteral("config")),
        QStringLiteral("VARNIX_ARCHIVE")};
    const CliRun list =
        runCli(QStringLiteral(VARNIX_CLI),
               {QStringLiteral("archive"), QStringLiteral("list"), QStringLiteral("--json")},
               cliEnvironment);
    QVERIFY2(list.exitCode == 0, list.err.constData());
    const QJsonArray entries = QJsonDocument::fromJson(list.out).array();
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()[QStringLiteral("serial")].toString(), QStringLiteral("PTY-0815"));
    QCOMPARE(entries.first()[QStringLiteral("id")].toInteger(), summary.id);
    const QString got = m_home->filePath(QStringLiteral("got.trq"));
    const CliRun get = runCli(QStringLiteral(VARNIX_CLI),
                              {QStringLiteral("archive"), QStringLiteral("get"),
                               QString::number(summary.id), QStringLiteral("--out"), got},
                              cliEnvironment);
    QVERIFY2(get.exitCode == 0, get.err.constData());
    QCOMPARE(fileBytes(got), fileBytes(saved));

    // The history window lists it.
    form.findChild<QAction *>(QStringLiteral("MnuHistory"))->trigger();
    auto *history = form.findChild<HistoryWindow *>();
    QVERIFY(history);
    QTRY_VERIFY(history->isVisible());
    QCOMPARE(history->listedIds(), QList<qint64>{summary.id});
    const QStringList row = rowTexts(history->table(), 0);
    QCOMPARE(row.mid(1),
             QStringList({archiveStation(), QStringLiteral("SIM-20N"), QStringLiteral("PTY-0815"),
                          QStringLiteral("4"), QStringLiteral("0")}));
    QCOMPARE(row.first(), summary.takenAt.toLocalTime().toString("yyyy-MM-dd HH:mm:ss"));
    form.findChild<QAction *>(QStringLiteral("MnuHistory"))->trigger();
    QCOMPARE(form.findChildren<HistoryWindow *>().size(), 1);

    // A fresh window opens it from the history exactly as Open of the saved file shows it, and
    // its analysis window follows.
    FormRig fromFile;
    fromFile.dialogs.openAnswers << saved;
    fromFile.item("MnuOpen")->trigger();
    QVERIFY(fromFile.dialogs.messages.isEmpty());

    FormRig fromHistory;
    fromHistory.form.openTorqueBytes(torqueFileOf("OTHER", "X-1", {"1.0"}), QStringLiteral("x"));
    fromHistory.item("MnuAnalysis")->trigger();
    auto *analysis = fromHistory.form.findChild<AnalysisWindow *>();
    QVERIFY(analysis);
    QCOMPARE(analysis->analysis().units.first().count, 1);
    fromHistory.item("MnuHistory")->trigger();
    auto *reopened = fromHistory.form.findChild<HistoryWindow *>();
    QVERIFY(reopened);
    reopened->table()->selectRow(0);
    auto *open = reopened->findChild<QPushButton *>(QStringLiteral("OpenDownload"));
    QVERIFY(open->isEnabled());
    open->click();
    QVERIFY2(fromHistory.dialogs.messages.isEmpty(),
             qPrintable(fromHistory.dialogs.messages.value(0).text));
    QCOMPARE(shownTexts(fromHistory.form), shownTexts(fromFile.form));
    QCOMPARE(fromHistory.commandStates(), FormRig::unlockedStates(true));
    QCOMPARE(fromHistory.commandStates(), fromFile.commandStates());
    fromFile.item("MnuAnalysis")->trigger();
    const auto *fileAnalysis = fromFile.form.findChild<AnalysisWindow *>();
    QVERIFY(fileAnalysis);
    QCOMPARE(analysis->analysis().units.size(), fileAnalysis->analysis().units.size());
    QCOMPARE(analysis->analysis().units.first().unit, fileAnalysis->analysis().units.first().unit);
    QCOMPARE(analysis->analysis().units.first().count,
             fileAnalysis->analysis().units.first().count);
    QVERIFY(analysis->analysis().units.first().count >= 3);
    const QString again = QDir(m_home->path()).filePath(QStringLiteral("again.trq"));
    fromHistory.dialogs.saveAnswers << again;
    fromHistory.item("MnuSave")->trigger();
    QVERIFY(fromHistory.dialogs.messages.isEmpty());
    QCOMPARE(fileBytes(again), fileBytes(saved));
}

void TestHistoryWindow::archivingOff()
{
    QCOMPARE(saveArchiveSettings({false, {}}), QString());
    FormRig rig;
    FakeTester tester(3);
    rig.attach(tester);
    DownloadArchiver archiver;
    QSignalSpy archived(&archiver, &DownloadArchiver::finished);
    rig.form.setArchiver(&archiver);
    rig.item("MnuDownLoad")->trigger();

    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QCOMPARE(archiver.pending(), 0);
    QCOMPARE(archived.size(), 0);
    QVERIFY(!QFileInfo::exists(defaultArchiveLocation().path));
    QVERIFY(Spool().entries().isEmpty());
}

void TestHistoryWindow::unreachableArchive_data()
{
    QTest::addColumn<QString>("location");       // %1: a folder of the test
    QTest::addColumn<QByteArray>("fileContent"); // of %1/archive.sqlite; none when empty

    QTest::newRow("server not there")
        << QStringLiteral("postgresql:///x?host=%1/no-server") << QByteArray();
    QTest::newRow("corrupt SQLite file")
        << QStringLiteral("sqlite:%1/archive.sqlite")
        << QByteArray("this is not an SQLite database, and it must stay as it is\n").repeated(80);
    QTest::newRow("folder in place of the file")
        << QStringLiteral("sqlite:%1/folder") << QByteArray();
    QTest::newRow("location does not parse") << QStringLiteral("mysql://host/db") << QByteArray();
}

void TestHistoryWindow::unreachableArchive()
{
    QFETCH(QString, location);
    QFETCH(QByteArray, fileContent);
    const QString folder = m_home->filePath(QStringLiteral("place"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/folder")));
    const QString file = folder + QStringLiteral("/archive.sqlite");
    if (!fileContent.isEmpty())
        QVERIFY(writeBytes(file, fileContent));
    QCOMPARE(saveArchiveSettings({true, location.arg(folder)}), QString());

    FormRig rig;
    FakeTester tester(3);
    rig.attach(tester);
    DownloadArchiver archiver;
    QSignalSpy archived(&archiver, &DownloadArchiver::finished);
    rig.form.setArchiver(&archiver);
    rig.form.show();
    const QString saved = m_home->filePath(QStringLiteral("kept.trq"));
    rig.dialogs.saveAnswers << saved;
    rig.item("MnuDownLoad")->trigger();

    // The download is whole and can be saved whatever the archive does.
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    QCOMPARE(rig.commandStates(), FormRig::unlockedStates(true));
    QVERIFY(rig.dialogs.messages.isEmpty());
    rig.item("MnuSave")->trigger();
    QVERIFY(rig.dialogs.messages.isEmpty());
    QCOMPARE(fileBytes(saved), rig.session.torqueImage().toFileBytes());

    QTRY_COMPARE_WITH_TIMEOUT(archived.size(), 1, 30000);
    const auto outcome = archived.first().first().value<ArchiveOutcome>();
    QVERIFY(!outcome.archived);
    QVERIFY2(outcome.spooled, qPrintable(outcome.message));
    QVERIFY(!outcome.message.isEmpty());
    QCOMPARE(Spool().entries().size(), 1);
    auto *note = rig.form.findChild<QLabel *>(QStringLiteral("ArchiveNote"));
    QVERIFY(note->isVisible());
    QVERIFY(note->text().contains(QStringLiteral("kept for later")));
    QCOMPARE(note->toolTip(), outcome.message);
    QCOMPARE(rig.form.controls().Bar1->text(), kComplete);
    if (!fileContent.isEmpty())
        QCOMPARE(fileBytes(file), fileContent);

    // Back at a working archive, the next download takes the waiting entry along, once.
    QCOMPARE(saveArchiveSettings({true, {}}), QString());
    rig.item("MnuHistory")->trigger();
    auto *history = rig.form.findChild<HistoryWindow *>();
    QVERIFY(history);
    QCOMPARE(history->listedIds().size(), 0);
    tester.attempts.clear();
    rig.item("MnuDownLoad")->trigger();
    QVERIFY(!note->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(archived.size(), 2, 30000);
    const auto second = archived.last().first().value<ArchiveOutcome>();
    QVERIFY2(second.archived, qPrintable(second.message));
    QCOMPARE(second.spoolSync.stored, 1);
    QVERIFY(Spool().entries().isEmpty());
    QVERIFY(!note->isVisible());
    const auto archive = openDefaultArchive();
    QVERIFY(archive);
    const DownloadsRead listed = archive->downloads();
    QCOMPARE(listed.downloads.size(), 2);
    // The open history window lists both without being asked.
    QCOMPARE(history->listedIds().size(), 2);
    for (const DownloadSummary &download : listed.downloads)
        QCOMPARE(archive->download(download.id).torqueFile, fileBytes(saved));
}

void TestHistoryWindow::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("from"); // invalid: not set
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("serials"); // listed, newest first

    const QDate none;
    QTest::newRow("all, newest first")
        << QString() << none << none << QStringList({"B-2", "A-1", "C-3", "A-1"});
    QTest::newRow("serial number") << "A-1" << none << none << QStringList({"A-1", "A-1"});
    QTest::newRow("model") << "DTT-10N" << none << none << QStringList({"B-2", "C-3"});
    QTest::newRow("part of a serial number, any case")
        << "c-" << none << none << QStringList({"C-3"});
    QTest::newRow("nothing matches") << "ZZZ" << none << none << QStringList();
    QTest::newRow("from a date") << QString() << QDate(2026, 3, 1) << none
                                 << QStringList({"B-2", "A-1"});
    QTest::newRow("up to a date, whole day")
        << QString() << none << QDate(2026, 2, 1) << QStringList({"C-3", "A-1"});
    QTest::newRow("serial and range")
        << "A-1" << QDate(2026, 1, 2) << QDate(2026, 6, 30) << QStringList({"A-1"});
}

void TestHistoryWindow::filter()
{
    QFETCH(QString, text);
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, serials);

    const auto at = [](int month, int day, int hour) {
        return QDateTime(QDate(2026, month, day), QTime(hour, 0)).toUTC();
    };
    store("DTT-50N", "A-1", at(1, 1, 9));
    store("DTT-10N", "C-3", at(2, 1, 23));
    store("DTT-50N", "A-1", at(3, 1, 0));
    store("DTT-10N", "B-2", at(4, 1, 12));

    HistoryWindow window;
    window.show();
    window.findChild<QLineEdit *>(QStringLiteral("FilterText"))->setText(text);
    if (from.isValid()) {
        window.findChild<QDateEdit *>(QStringLiteral("FromDate"))->setDate(from);
        window.findChild<QCheckBox *>(QStringLiteral("FromCheck"))->setChecked(true);
    }
    if (to.isValid()) {
        window.findChild<QDateEdit *>(QStringLiteral("ToDate"))->setDate(to);
        window.findChild<QCheckBox *>(QStringLiteral("ToCheck"))->setChecked(true);
    }
    window.refresh();
    QStringList listed;
    for (int row = 0; row < window.table()->rowCount(); ++row)
        listed << window.table()->item(row, 3)->text();
    QCOMPARE(listed, serials);
}

void TestHistoryWindow::trend()
{
    const QDateTime start(QDate(2026, 5, 1), QTime(8, 0));
    store("DTT-50N", "T-9", start, {"10.0", "12.0"});
    store("DTT-50N", "T-9", start.addDays(7), {"11.0", "15.0", "13.0"});
    store("DTT-50N", "OTHER", start.addDays(8), {"99.0"});
    store("DTT-50N", "T-9", start.addDays(14), {"9.0", "OVER", ""});
    {
        QSettings settings = programSettings();
        LimitChoice choice;
        choice.source = LimitSource::Typed;
        choice.typed.lower = 8.5;
        choice.typed.upper = 14.5;
        saveLimitChoice(settings, "DTT-50N", "N-m", choice);
    }

    HistoryWindow window;
    window.resize(700, 500);
    window.show();
    window.refresh();
    TrendChart *chart = window.trendChart();
    QVERIFY(chart->points().isEmpty());
    window.table()->selectRow(1); // OTHER
    QCOMPARE(chart->points().size(), 1);
    window.table()->selectRow(0); // the newest T-9

    const QList<TrendPoint> points = chart->points();
    QCOMPARE(points.size(), 3);
    QCOMPARE(points[0].mean, std::optional<double>(11.0));
    QCOMPARE(points[0].min, std::optional<double>(10.0));
    QCOMPARE(points[1].max, std::optional<double>(15.0));
    QCOMPARE(points[2].mean, std::optional<double>(9.0));
    QVERIFY(points[0].takenAt < points[1].takenAt);
    QCOMPARE(chart->limits().lower, std::optional<double>(8.5));
    QCOMPARE(chart->limits().upper, std::optional<double>(14.5));
    QVERIFY(chart->title().contains(QStringLiteral("T-9")));

    // The chart draws something for the points, and the empty chart says why it is empty.
    QImage drawn(600, 300, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter painter(&drawn);
        chart->draw(painter, QRectF(0, 0, 600, 300));
    }
    int blue = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            blue += drawn.pixelColor(x, y) == QColor(30, 90, 200);
    QVERIFY(blue > 20);
}

void TestHistoryWindow::verify()
{
    store("DTT-50N", "V-1", QDateTime::currentDateTimeUtc());
    store("DTT-50N", "V-2", QDateTime::currentDateTimeUtc());
    HistoryWindow window;
    window.refresh();
    auto *verdict = window.findChild<QLabel *>(QStringLiteral("VerifyStatus"));
    QVERIFY(verdict->text().contains(QStringLiteral("not been verified")));
    window.findChild<QPushButton *>(QStringLiteral("VerifyChain"))->click();
    QVERIFY2(verdict->text().contains(QStringLiteral("the chain is intact")),
             qPrintable(verdict->text()));

    const auto archive = openDefaultArchive();
    QVERIFY(archive);
    QString error;
    const auto last = archive->lastVerification(&error);
    QVERIFY2(last, qPrintable(error));
    QVERIFY(last->ok);
    QCOMPARE(last->count, archive->events().events.size());
    QVERIFY(last->count >= 2);

    // A window opened later shows the kept verdict.
    HistoryWindow later;
    later.refresh();
    QVERIFY(later.findChild<QLabel *>(QStringLiteral("VerifyStatus"))
                ->text()
                .contains(QStringLiteral("the chain is intact")));
}

void TestHistoryWindow::archiveDialog()
{
    FormRig rig;
    rig.form.show();
    rig.item("MnuArchive")->trigger();
    auto *dialog = rig.form.findChild<ArchiveDialog *>();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto *enabled = dialog->findChild<QCheckBox *>(QStringLiteral("ArchiveEnabled"));
    QVERIFY(enabled->isChecked());
    QVERIFY(dialog->findChild<QRadioButton *>(QStringLiteral("SQLiteChoice"))->isChecked());
    QCOMPARE(dialog->locationText(), QString());

    // Test Connection names what failed.
    const QString corrupt = m_home->filePath(QStringLiteral("corrupt.sqlite"));
    QVERIFY(writeBytes(corrupt, QByteArray("not a database\n").repeated(100)));
    dialog->findChild<QLineEdit *>(QStringLiteral("SQLitePath"))->setText(corrupt);
    dialog->findChild<QPushButton *>(QStringLiteral("TestConnection"))->click();
    auto *connection = dialog->findChild<QLabel *>(QStringLiteral("ConnectionResult"));
    QVERIFY2(connection->text().contains(corrupt), qPrintable(connection->text()));
    QCOMPARE(fileBytes(corrupt), QByteArray("not a database\n").repeated(100));

    const QString chosen = m_home->filePath(QStringLiteral("chosen.sqlite"));
    dialog->findChild<QLineEdit *>(QStringLiteral("SQLitePath"))->setText(chosen);
    dialog->findChild<QPushButton *>(QStringLiteral("TestConnection"))->click();
    QVERIFY2(connection->text().startsWith(QStringLiteral("Connected")),
             qPrintable(connection->text()));

    // An entry waits in the spool; Sync Now archives it where the settings in force point.
    DownloadInput waiting;
    waiting.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    waiting.source = EventKind::kDownload;
    waiting.torqueFile = torqueFileOf("DTT-50N", "S-1", {"1.0"});
    Spool spool;
    QCOMPARE(spool.keepDownload(waiting), QString());
    ArchiveDialog second(rig.dialogs);
    auto *spoolState = second.findChild<QLabel *>(QStringLiteral("SpoolState"));
    QVERIFY2(spoolState->text().startsWith(QStringLiteral("1 entry is waiting")),
             qPrintable(spoolState->text()));
    second.findChild<QPushButton *>(QStringLiteral("SyncNow"))->click();
    QVERIFY(second.findChild<QLabel *>(QStringLiteral("SyncResult"))
                ->text()
                .startsWith(QStringLiteral("1 archived")));
    QVERIFY(spoolState->text().startsWith(QStringLiteral("No download is waiting")));
    QVERIFY(spool.entries().isEmpty());

    // OK keeps the choice; the dialog opens with it again.
    enabled->setChecked(false);
    dialog->accept();
    QVERIFY(rig.dialogs.messages.isEmpty());
    const ArchiveSettings kept = loadArchiveSettings();
    QCOMPARE(kept.enabled, false);
    QCOMPARE(kept.location, QStringLiteral("sqlite:") + chosen);
    // Under the keys varnix-cli reads.
    QCOMPARE(programSettings().value(kArchiveLocationKey).toString(),
             QStringLiteral("sqlite:") + chosen);
    QCOMPARE(programSettings().value(kArchiveEnabledKey).toBool(), false);
    ArchiveDialog reopened(rig.dialogs);
    QVERIFY(!reopened.findChild<QCheckBox *>(QStringLiteral("ArchiveEnabled"))->isChecked());
    QCOMPARE(reopened.locationText(), QStringLiteral("sqlite:") + chosen);

    // A PostgreSQL URI is kept as typed.
    reopened.findChild<QRadioButton *>(QStringLiteral("PostgresChoice"))->setChecked(true);
    reopened.findChild<QLineEdit *>(QStringLiteral("PostgresUri"))
        ->setText(QStringLiteral("postgresql://plant-db/varnix?sslmode=require"));
    reopened.accept();
    QCOMPARE(loadArchiveSettings().location,
             QStringLiteral("postgresql://plant-db/varnix?sslmode=require"));
    ArchiveDialog third(rig.dialogs);
    QVERIFY(third.findChild<QRadioButton *>(QStringLiteral("PostgresChoice"))->isChecked());
}

void TestHistoryWindow::archiveDialogRefusesBadLocations_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("named"); // in the message

    QTest::newRow("password") << "postgresql://clerk:secret@plant-db/varnix"
                              << "password";
    QTest::newRow("unknown scheme") << "mysql://plant-db/varnix"
                                    << "mysql";
}

void TestHistoryWindow::archiveDialogRefusesBadLocations()
{
    QFETCH(QString, uri);
    QFETCH(QString, named);
    ScriptedDialogs dialogs;
    ArchiveDialog dialog(dialogs);
    dialog.findChild<QRadioButton *>(QStringLiteral("PostgresChoice"))->setChecked(true);
    dialog.findChild<QLineEdit *>(QStringLiteral("PostgresUri"))->setText(uri);
    dialog.accept();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY2(dialogs.messages.first().text.contains(named, Qt::CaseInsensitive),
             qPrintable(dialogs.messages.first().text));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!QFileInfo::exists(programSettings().fileName()) ||
            !fileBytes(programSettings().fileName()).contains("secret"));
    QCOMPARE(loadArchiveSettings().location, QString());
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
