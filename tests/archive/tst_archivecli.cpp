// varnix-cli archive ... against both back ends (global rows "sqlite" and "postgresql"), with
// XDG folders of the test's own.

#include "archive.h"
#include "archivebackends.h"
#include "archivetestdata.h"
#include "clirun.h"
#include "simtester.h"
#include "spool.h"
#include "testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QTest>
#include <QUuid>

// Drives the built varnix-cli program's archive commands as a separate process and checks its exit
// codes, stdout summary lines, stderr messages and `--json` output. Each test slot runs once for
// every back-end row that ArchiveBackends::addRows adds; initTestCase starts the back ends once,
// and init gives each test a folder of its own. Tests take a fresh archive location from
// freshLocationText, write torque files with makeFiles, and run the program through cli(), which
// points the XDG data and config folders and HOME into that test folder. Slots that only concern
// the SQLite file or the parser skip the PostgreSQL row.
class TestArchiveCli : public QObject {
    Q_OBJECT

private slots:
    // Global data: the rows added here make every test slot below run once per back end.
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();

    void importsFolderOnce();
    void getsDownloadBack_data();
    void getsDownloadBack();
    void listsAsJson();
    void concurrentImports_data();
    void concurrentImports();
    void verifyFindsEditedReading();
    void trailListsEveryEvent();
    void syncArchivesSpoolOnce();
    void usageErrors_data();
    void usageErrors();
    void defaultArchiveInDataFolder();
    void readOnlyArchiveFile();
    void downloadIsArchived_data();
    void downloadIsArchived();

private:
    // Runs the program with the test's own XDG folders; asNobody is handed on to runCli for the
    // rows that run as the user nobody.
    CliRun cli(const QStringList &arguments, bool asNobody = false);
    // Writes `count` torque files of serial `serial` into `folder` (made when missing).
    QStringList makeFiles(const QString &folder, const QByteArray &serial, int count);
    // Imports `count` new files of `serial`, written into the test's folder `name`, into
    // `location`.
    CliRun importFiles(const QString &location, const QString &name, const QByteArray &serial,
                       int count);

    // Shared by every slot: the back ends are started and stopped once, while path(), filePath()
    // and freshLocationText() change with each beginTest.
    ArchiveBackends m_backends;
};

void TestArchiveCli::initTestCase_data()
{
    // Adds the back-end rows that every test slot is run against.
    ArchiveBackends::addRows();
}

void TestArchiveCli::initTestCase()
{
    // Starts the back ends once for the whole run; a failure stops the run with the back end's own
    // error text.
    QVERIFY2(m_backends.start(), qPrintable(m_backends.errorString()));
}

void TestArchiveCli::cleanupTestCase()
{
    // Stops what initTestCase started, reporting the back end's error text if stopping fails.
    QVERIFY2(m_backends.stop(), qPrintable(m_backends.errorString()));
}

void TestArchiveCli::init()
{
    // Runs before each slot and row, so every test starts from its own folder that earlier tests
    // have not touched.
    QVERIFY2(m_backends.beginTest(), qPrintable(m_backends.errorString()));
    // Reachable by the user nobody, for the rows that run as nobody.
    QVERIFY(QFile::setPermissions(m_backends.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
}

CliRun TestArchiveCli::cli(const QStringList &arguments, bool asNobody)
{
    // Data goes to "data" and config to "config" under the test folder, and HOME is the test
    // folder, so the default archive and the spool land under data/Varnix there; "VARNIX_ARCHIVE"
    // is passed without a value.
    return runCli(
        QStringLiteral(VARNIX_CLI), arguments,
        {QStringLiteral("XDG_DATA_HOME=") + m_backends.filePath(QStringLiteral("data")),
         QStringLiteral("XDG_CONFIG_HOME=") + m_backends.filePath(QStringLiteral("config")),
         QStringLiteral("HOME=") + m_backends.path(), QStringLiteral("VARNIX_ARCHIVE")},
        asNobody);
}

QStringList TestArchiveCli::makeFiles(const QString &folder, const QByteArray &serial, int count)
{
    // Makes the whole chain of folders, for example "files/b/c"; the result is not checked, so a
    // failure only shows up when writeBytes fails.
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        // Example: folder "x", serial "SN-I", i = 7 gives "x/SN-I-007.trq"; the three-digit zero
        // padding keeps name order equal to write order.
        const QString path = QStringLiteral("%1/%2-%3.trq")
                                 .arg(folder, QString::fromLatin1(serial))
                                 .arg(i, 3, 10, QLatin1Char('0'));
        // The model cycles TM-0 to TM-3 by i % 4, and 1 + i matches the readings the list reports
        // (file 002 lists 3 readings). The first failed write returns an empty list, which callers
        // catch by comparing sizes; files already written stay on disk.
        if (!writeBytes(
                path,
                archiveTestImage(serial, "TM-" + QByteArray::number(i % 4), 1 + i).toFileBytes()))
            return {};
        // Paths are collected in the order they are written.
        files << path;
    }
    return files;
}

CliRun TestArchiveCli::importFiles(const QString &location, const QString &name,
                                   const QByteArray &serial, int count)
{
    // The folder sits inside the test folder, so each call with a new name imports only the files
    // it just wrote.
    const QString folder = m_backends.filePath(name);
    // The list of written files is ignored here; a failed write shows up in the import's own
    // output and exit code.
    makeFiles(folder, serial, count);
    return cli({QStringLiteral("archive"), QStringLiteral("import"), folder,
                QStringLiteral("--archive"), location});
}

// 20 files in a, 10 in the nested b/c, and a non-.trq file that a folder import passes over
// without counting it as refused.
void TestArchiveCli::importsFolderOnce()
{
    const QString location = m_backends.freshLocationText();
    const QString folder = m_backends.filePath(QStringLiteral("files"));
    QCOMPARE(makeFiles(folder + QStringLiteral("/a"), "SN-I", 20).size(), 20);
    QCOMPARE(makeFiles(folder + QStringLiteral("/b/c"), "SN-J", 10).size(), 10);
    QVERIFY(writeBytes(folder + QStringLiteral("/notes.txt"), "not a torque file, not *.trq"));

    // The folder is walked recursively, so both subfolders are imported: 20 + 10 = 30.
    const CliRun first = cli({"archive", "import", folder, "--archive", location});
    QVERIFY2(first.exitCode == 0, first.err.constData());
    QCOMPARE(first.out, QByteArray("30 imported, 0 already archived, 0 refused\n"));
    // Options may come before the command. A second import of the same files adds nothing and
    // counts all 30 as already archived.
    const CliRun second = cli({"--archive", location, "archive", "import", folder});
    QVERIFY2(second.exitCode == 0, second.err.constData());
    QCOMPARE(second.out, QByteArray("0 imported, 30 already archived, 0 refused\n"));

    // A file that is not a torque file, a missing path: refused and named, the rest imported.
    const QString bad = m_backends.filePath(QStringLiteral("short.trq"));
    // 100 bytes of 'x' under a .trq name, which must be refused as not a torque file.
    QVERIFY(writeBytes(bad, QByteArray(100, 'x')));
    const QStringList more = makeFiles(m_backends.filePath(QStringLiteral("more")), "SN-K", 1);
    // Three explicit paths (bad file, one good file, missing path): the good one is still
    // imported, and exit code 3 reports that some were refused.
    const CliRun third = cli({"archive", "import", bad, more.first(),
                              m_backends.filePath(QStringLiteral("gone")), "--archive", location});
    QCOMPARE(third.exitCode, 3);
    QCOMPARE(third.out, QByteArray("1 imported, 0 already archived, 2 refused\n"));
    QVERIFY2(third.err.contains("short.trq\" is not a torque file"), third.err.constData());
    QVERIFY2(third.err.contains("gone\": No such file"), third.err.constData());

    const CliRun list = cli({"archive", "list", "--json", "--archive", location});
    // 30 from the folder plus 1 from the mixed import gives 31 downloads.
    QCOMPARE(QJsonDocument::fromJson(list.out).array().size(), 31);
    const CliRun verify = cli({"archive", "verify", "--archive", location});
    QVERIFY2(verify.exitCode == 0, verify.err.constData());
    // One event per imported download here, so verify counts 31.
    QVERIFY2(verify.out.startsWith("31 events verified; head hash "), verify.out.constData());
}

void TestArchiveCli::getsDownloadBack_data()
{
    // Each row names the output file whose extension picks the format get writes.
    QTest::addColumn<QString>("out");
    QTest::newRow("torque file") << "back.trq";
    QTest::newRow("csv") << "back.csv";
    QTest::newRow("workbook") << "back.xlsx";
}

void TestArchiveCli::getsDownloadBack()
{
    QFETCH(QString, out);
    const QString location = m_backends.freshLocationText();
    // Serial and model hold non-ASCII bytes (0xB5, 0xFF), so the round trip has to keep raw bytes.
    TorqueImage image = archiveTestImage("SN-\xB5G", "TM\xFF", 7, 3);
    // The explicit length of 35 keeps the embedded NUL and the ESC byte in the record text.
    image.storeRecord(5, QByteArray("0005  \x00 5.00N-m\x1B   24/05/01 123005", 35));
    const QString file = m_backends.filePath(QStringLiteral("in.trq"));
    QVERIFY(writeBytes(file, image.toFileBytes()));
    // The first import into a fresh archive, so the download is ID 1 for the get below.
    QCOMPARE(cli({"archive", "import", file, "--archive", location}).exitCode, 0);

    const QString target = m_backends.filePath(out);
    // Exports archived download 1 to the row's target file.
    const CliRun get = cli({"archive", "get", "1", "--out", target, "--archive", location});
    QVERIFY2(get.exitCode == 0, get.err.constData());
    if (out.endsWith(QLatin1String(".trq"))) {
        // A .trq target must come back byte for byte as it was imported.
        QCOMPARE(fileBytes(target), image.toFileBytes());
    } else {
        // The same as exporting the torque file itself.
        const QString direct =
            m_backends.filePath(QStringLiteral("direct.") + out.section(u'.', -1));
        QCOMPARE(cli({"export", file, "--out", direct}).exitCode, 0);
        // CSV must match the direct export exactly; a workbook is only checked for size, not
        // compared byte by byte.
        if (out.endsWith(QLatin1String(".csv")))
            QCOMPARE(fileBytes(target), fileBytes(direct));
        else
            QVERIFY(fileBytes(target).size() > 1000);
    }
    // No download 9 exists, so exit code 1 and an error naming it.
    const CliRun missing = cli({"archive", "get", "9", "--out", target, "--archive", location});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains("download 9"), missing.err.constData());
}

void TestArchiveCli::listsAsJson()
{
    const QString location = m_backends.freshLocationText();
    // Three files of SN-L in folder l and two of SN-M in m, all imported in one run.
    makeFiles(m_backends.filePath(QStringLiteral("l")), "SN-L", 3);
    makeFiles(m_backends.filePath(QStringLiteral("m")), "SN-M", 2);
    QCOMPARE(cli({"archive", "import", m_backends.filePath(QStringLiteral("l")),
                  m_backends.filePath(QStringLiteral("m")), "--archive", location})
                 .exitCode,
             0);
    // The serial filter leaves only the three SN-L downloads.
    const CliRun list =
        cli({"archive", "list", "--serial", "SN-L", "--json", "--archive", location});
    QVERIFY2(list.exitCode == 0, list.err.constData());
    const QJsonArray downloads = QJsonDocument::fromJson(list.out).array();
    QCOMPARE(downloads.size(), 3);
    // The first element is file 002, the last one written, so the list runs newest first.
    const QJsonObject newest = downloads.first().toObject();
    // QJsonObject keeps keys sorted, so the expected names are listed alphabetically.
    QCOMPARE(newest.keys(),
             QStringList({"event", "file", "firmware", "id", "missing", "model", "operator",
                          "readings", "serial", "source", "station", "taken_at"}));
    QCOMPARE(newest.value(u"serial").toString(), QStringLiteral("SN-L"));
    QCOMPARE(newest.value(u"source").toString(), QStringLiteral("import"));
    QCOMPARE(newest.value(u"file").toString(), QStringLiteral("SN-L-002.trq"));
    // File 002 was written with i = 2, so 1 + i = 3 readings.
    QCOMPARE(newest.value(u"readings").toInt(), 3);
    QVERIFY(
        QDateTime::fromString(newest.value(u"taken_at").toString(), Qt::ISODateWithMs).isValid());
    // Times come out in ISO form with milliseconds and a trailing Z for UTC.
    QVERIFY(newest.value(u"taken_at").toString().endsWith(u'Z'));

    // makeFiles gives TM-1 to i = 1 of each serial, so SN-L-001 and SN-M-001 match: 2.
    const CliRun model = cli({"archive", "list", "--model", "TM-1", "--since", "2000-01-01",
                              "--until", "2999-12-31", "--json", "--archive", location});
    QCOMPARE(QJsonDocument::fromJson(model.out).array().size(), 2);
    // Every download is later than this upper bound, so nothing is listed.
    const CliRun none =
        cli({"archive", "list", "--until", "2000-01-01", "--json", "--archive", location});
    QCOMPARE(QJsonDocument::fromJson(none.out).array().size(), 0);

    const CliRun trend =
        cli({"archive", "trend", "--serial", "SN-L", "--json", "--archive", location});
    const QJsonArray points = QJsonDocument::fromJson(trend.out).array();
    // One trend point per SN-L download.
    QCOMPARE(points.size(), 3);
    QCOMPARE(points[2].toObject().value(u"max").toDouble(), 10.3);
    // Count 3 matches SN-L-002's readings, so the trend puts the newest download last, the
    // opposite of list.
    QCOMPARE(points[2].toObject().value(u"count").toInt(), 3);
    // ID 2 is the second download imported, SN-L-001: IDs follow import order.
    const CliRun show = cli({"archive", "show", "2", "--archive", location});
    QVERIFY2(show.exitCode == 0, show.err.constData());
    QVERIFY2(show.out.contains("SN-L-001.trq"), show.out.constData());
}

void TestArchiveCli::concurrentImports_data()
{
    // Two importers at once, on separate folders or on the same one.
    QTest::addColumn<bool>("sameFolder");
    QTest::newRow("50 files each") << false;
    QTest::newRow("one folder twice") << true;
}

void TestArchiveCli::concurrentImports()
{
    QFETCH(bool, sameFolder);
    const QString location = m_backends.freshLocationText();
    const QString a = m_backends.filePath(QStringLiteral("a"));
    // With sameFolder both processes import the same 50 files and must not store them twice.
    const QString b = sameFolder ? a : m_backends.filePath(QStringLiteral("b"));
    QCOMPARE(makeFiles(a, "SN-A", 50).size(), 50);
    if (!sameFolder)
        QCOMPARE(makeFiles(b, "SN-B", 50).size(), 50);
    // Verify on the fresh location makes the archive before the two importers start, so both only
    // add to it.
    QCOMPARE(cli({"archive", "verify", "--archive", location}).exitCode, 0); // creates it

    // Builds on the system environment with just the XDG folders changed; unlike cli(), HOME is
    // left as it is and the process runs as the current user.
    const auto start = [&](QProcess &process, const QString &folder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_backends.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"),
                   m_backends.filePath(QStringLiteral("config")));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(VARNIX_CLI),
                      {QStringLiteral("archive"), QStringLiteral("import"), folder,
                       QStringLiteral("--archive"), location});
    };
    QProcess first;
    QProcess second;
    // Both are started before either is waited on, so the two imports run at the same time.
    start(first, a);
    start(second, b);
    // Up to 300000 ms, five minutes, for each process.
    QVERIFY(first.waitForFinished(300000));
    QVERIFY(second.waitForFinished(300000));
    const QByteArray errors = first.readAllStandardError() + second.readAllStandardError();
    QVERIFY2(first.exitCode() == 0 && second.exitCode() == 0, errors.constData());
    // Neither process may report the database as locked, even on success.
    QVERIFY2(!errors.contains("locked"), errors.constData());

    // The same folder twice still yields 50 downloads; two folders yield 100.
    const int expected = sameFolder ? 50 : 100;
    const QJsonArray list =
        QJsonDocument::fromJson(cli({"archive", "list", "--json", "--archive", location}).out)
            .array();
    QCOMPARE(list.size(), expected);
    // Serial plus file name is unique per file written, so a set size equal to the count proves
    // there are no duplicate downloads.
    QSet<QString> files;
    for (const QJsonValue &d : list)
        files.insert(d.toObject().value(u"serial").toString() +
                     d.toObject().value(u"file").toString());
    QCOMPARE(files.size(), expected);
    const CliRun verify = cli({"archive", "verify", "--json", "--archive", location});
    QVERIFY2(verify.exitCode == 0, verify.err.constData());
    // One event per download, and the hash chain still checks out after the concurrent writes.
    QCOMPARE(QJsonDocument::fromJson(verify.out).object().value(u"events").toInt(), expected);
}

void TestArchiveCli::verifyFindsEditedReading()
{
    const QString location = m_backends.freshLocationText();
    // Three files of SN-V; download 2 is SN-V-001.
    QCOMPARE(importFiles(location, QStringLiteral("v"), "SN-V", 3).exitCode, 0);
    QCOMPARE(cli({"archive", "verify", "--archive", location}).exitCode, 0);

    // The database's own client edits one reading of download 2, text and value.
    const QString sql = QStringLiteral(
        "UPDATE readings SET torque = '10.25', value = 10.25 WHERE download_id = 2 AND idx = 2");
    // The reading is changed straight through the database's own client, outside the archive code,
    // so only verify can notice it.
    if (m_backends.postgres()) {
        QVERIFY2(m_backends.server().psql(parseArchiveLocation(location).location->database, sql),
                 qPrintable(m_backends.server().errorString()));
    } else {
        // Needs the sqlite3 command-line tool on PATH.
        QProcess sqlite3;
        sqlite3.start(QStringLiteral("sqlite3"),
                      {parseArchiveLocation(location).location->path, sql});
        QVERIFY(sqlite3.waitForFinished());
        QVERIFY2(sqlite3.exitCode() == 0, sqlite3.readAllStandardError().constData());
    }
    const CliRun verify = cli({"archive", "verify", "--archive", location});
    // Exit code 1 when the check fails, and the message names the download by ID, model, serial
    // and file.
    QCOMPARE(verify.exitCode, 1);
    QVERIFY2(verify.err.contains("download 2 (model TM-1, serial SN-V, file \"SN-V-001.trq\""),
             verify.err.constData());
    QVERIFY2(verify.err.contains("readings were changed"), verify.err.constData());
    const CliRun json = cli({"archive", "verify", "--json", "--archive", location});
    QCOMPARE(json.exitCode, 1);
    const QJsonObject verdict = QJsonDocument::fromJson(json.out).object();
    QCOMPARE(verdict.value(u"ok").toBool(), false);
    // seq names the event of download 2, and events reports 1 alongside it.
    QCOMPARE(verdict.value(u"seq").toInt(), 2);
    QCOMPARE(verdict.value(u"events").toInt(), 1);
}

void TestArchiveCli::trailListsEveryEvent()
{
    const QString location = m_backends.freshLocationText();
    {
        ArchiveOpen opened = Archive::open(*parseArchiveLocation(location).location);
        QVERIFY2(opened.archive, qPrintable(opened.error));
        // The tool text holds '=', a comma and double quotes, to exercise CSV quoting below.
        QVERIFY(opened.archive
                    ->appendEvent(EventKind::kTool, QStringLiteral("t-1"), {{"tool", "=W-1,\"x\""}})
                    .ok());
        // Corrects event "t-1" with a reason; both must show up in the trail.
        QVERIFY(opened.archive
                    ->appendEvent(EventKind::kToolCorrection, QStringLiteral("t-2"),
                                  {{"tool", "W-1"}}, QStringLiteral("t-1"), QStringLiteral("typo"))
                    .ok());
    }
    // The import adds the third event, after the two tool events.
    QCOMPARE(importFiles(location, QStringLiteral("t"), "SN-T", 1).exitCode, 0);
    const CliRun json = cli({"archive", "trail", "--json", "--archive", location});
    const QJsonArray events = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(events.size(), 3);
    QCOMPARE(events[1].toObject().value(u"corrects").toString(), QStringLiteral("t-1"));
    QCOMPARE(events[1].toObject().value(u"reason").toString(), QStringLiteral("typo"));
    QCOMPARE(events[2].toObject().value(u"kind").toString(), QStringLiteral("import"));
    // Each event carries a 64-character hash.
    QCOMPARE(events[2].toObject().value(u"hash").toString().size(), 64);

    const CliRun csv = cli({"archive", "trail", "--csv", "--archive", location});
    QVERIFY2(csv.exitCode == 0, csv.err.constData());
    const QList<QByteArray> lines = csv.out.split('\n');
    QCOMPARE(lines.size(), 5); // title, three events, nothing after the last line break
    // Every field is quoted, starting with the header.
    QVERIFY(lines[0].startsWith("\"Seq\",\"Taken\",\"Station\""));
    // Inner quotes are doubled; the text may or may not be prefixed by an apostrophe, and either
    // form passes.
    QVERIFY2(lines[1].contains(",\"'tool =W-1,\"\"x\"\"\",") ||
                 lines[1].contains(",\"tool =W-1,\"\"x\"\"\","),
             lines[1].constData());
    const CliRun none =
        cli({"archive", "trail", "--since", "2999-01-01", "--json", "--archive", location});
    QCOMPARE(QJsonDocument::fromJson(none.out).array().size(), 0);
}

void TestArchiveCli::syncArchivesSpoolOnce()
{
    const QString location = m_backends.freshLocationText();
    // The same folder the program finds through XDG_DATA_HOME=data, Varnix/spool.
    Spool spool(m_backends.filePath(QStringLiteral("data/Varnix/spool")));
    DownloadInput input;
    // A random ID, checked below against the listed download's event.
    input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    input.source = EventKind::kDownload;
    input.fileName = QStringLiteral("kept.trq");
    input.torqueFile = archiveTestImage("SN-Q", "TM").toFileBytes();
    // An empty result means the download was kept in the spool.
    QVERIFY(spool.keepDownload(input).isEmpty());
    // "{" is not valid JSON, giving an entry that cannot be read.
    QVERIFY(writeBytes(spool.folder() + QStringLiteral("/junk.json"), "{"));

    const CliRun sync = cli({"archive", "sync", "--archive", location});
    // The good entry is archived; the unreadable one makes exit code 1 and stays waiting.
    QCOMPARE(sync.exitCode, 1); // the unreadable entry
    QCOMPARE(sync.out, QByteArray("1 archived from the spool, 0 archived before, 1 waiting\n"));
    QVERIFY2(sync.err.contains("junk.json\" cannot be read"), sync.err.constData());
    // With the bad entry gone, a second sync finds nothing left: the archived entry no longer
    // counts as waiting.
    QVERIFY(QFile::remove(spool.folder() + QStringLiteral("/junk.json")));
    const CliRun again = cli({"archive", "sync", "--archive", location});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QByteArray("0 archived from the spool, 0 archived before, 0 waiting\n"));
    const QJsonArray list =
        QJsonDocument::fromJson(cli({"archive", "list", "--json", "--archive", location}).out)
            .array();
    QCOMPARE(list.size(), 1);
    // The event ID passed into the spool is the one stored in the archive.
    QCOMPARE(list[0].toObject().value(u"event").toString(), input.eventId);
    QCOMPARE(list[0].toObject().value(u"source").toString(), QStringLiteral("download"));
}

void TestArchiveCli::usageErrors_data()
{
    // Each row gives the arguments, the expected exit code and text the error must contain.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    // Usage errors exit with 2; only the failed connection row expects 1.
    QTest::newRow("no command") << QStringList{"archive"} << 2 << "archive needs a command";
    QTest::newRow("unknown command")
        << QStringList{"archive", "drop"} << 2 << "Unknown archive command \"drop\"";
    QTest::newRow("foreign option") << QStringList{"archive", "verify", "--serial", "x"} << 2
                                    << "archive verify does not take --serial";
    QTest::newRow("unknown option")
        << QStringList{"archive", "list", "--colour"} << 2 << "Unknown option 'colour'";
    QTest::newRow("show without id")
        << QStringList{"archive", "show"} << 2 << "needs one download ID";
    QTest::newRow("id not a number")
        << QStringList{"archive", "show", "x1"} << 2 << "\"x1\" is not a download ID";
    QTest::newRow("get without out") << QStringList{"archive", "get", "1"} << 2 << "needs --out";
    QTest::newRow("get to pdf") << QStringList{"archive", "get", "1", "--out", "a.pdf"} << 2
                                << "ending in .trq, .xlsx or .csv";
    QTest::newRow("trend without serial")
        << QStringList{"archive", "trend"} << 2 << "needs --serial";
    QTest::newRow("bad date") << QStringList{"archive", "list", "--since", "yesterday"} << 2
                              << "--since needs a date";
    QTest::newRow("json and csv") << QStringList{"archive", "trail", "--json", "--csv"} << 2
                                  << "either --json or --csv";
    QTest::newRow("unknown scheme") << QStringList{"archive", "list", "--archive", "mysql://h/d"}
                                    << 2 << "\"mysql\" is not a known scheme";
    // A password in the location is refused with a pointer to ~/.pgpass, and usageErrors checks
    // that it is never echoed.
    QTest::newRow("password") << QStringList{"archive", "list", "--archive",
                                             "postgresql://u:secret@h/d"}
                              << 2 << "~/.pgpass";
    // A socket folder that does not exist, so the connection fails at run time rather than in
    // parsing.
    QTest::newRow("server not there")
        << QStringList{"archive", "list", "--archive", "postgresql:///d?host=/nonexistent/pg"} << 1
        << "cannot connect";
    QTest::newRow("import nothing")
        << QStringList{"archive", "import"} << 2 << "needs at least one file or folder";
}

void TestArchiveCli::usageErrors()
{
    // The rows do not depend on the back end, so they run only on the SQLite row.
    if (m_backends.postgres())
        QSKIP("the command line only");
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    const CliRun run = cli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
    // The password from the "password" row must never appear in the error text.
    QVERIFY(!run.err.contains("secret"));
    // A usage error (exit 2) must not leave a default archive file behind; a failure at run time
    // may.
    QVERIFY(!QFile::exists(m_backends.filePath(QStringLiteral("data/Varnix/archive.sqlite"))) ||
            exitCode != 2);
}

void TestArchiveCli::defaultArchiveInDataFolder()
{
    if (m_backends.postgres())
        QSKIP("the default is an SQLite file");
    // Without --archive, the import must go to the SQLite file in the data folder.
    makeFiles(m_backends.filePath(QStringLiteral("d")), "SN-D", 2);
    const CliRun run = cli({"archive", "import", m_backends.filePath(QStringLiteral("d"))});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QString file = m_backends.filePath(QStringLiteral("data/Varnix/archive.sqlite"));
    QVERIFY(QFile::exists(file));
    // A location with only a path set opens that SQLite file directly.
    ArchiveLocation location;
    location.path = file;
    ArchiveOpen opened = Archive::open(location);
    QVERIFY2(opened.archive, qPrintable(opened.error));
    // Both files written above were archived there.
    QCOMPARE(opened.archive->downloads().downloads.size(), 2);
}

void TestArchiveCli::readOnlyArchiveFile()
{
    if (m_backends.postgres())
        QSKIP("an SQLite file");
    // Running as nobody needs root, so other users skip this test.
    if (geteuid() != 0)
        QSKIP("runs the program as nobody, which needs root");
    const QString location = m_backends.freshLocationText();
    QCOMPARE(importFiles(location, QStringLiteral("r"), "SN-R", 2).exitCode, 0);
    // Path of the SQLite file behind the fresh location.
    const QString path = parseArchiveLocation(location).location->path;
    // Kept to prove the failed import below leaves the file untouched.
    const QByteArray before = fileBytes(path);
    // Others may read but not write the archive, so nobody sees it as read-only.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(m_backends.filePath(QStringLiteral("r")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther));
    // The imported files are also made readable by others.
    for (const QString &file :
         QDir(m_backends.filePath(QStringLiteral("r"))).entryList(QDir::Files))
        QVERIFY(QFile::setPermissions(m_backends.filePath(QStringLiteral("r/") + file),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    // Listing only reads, so it must succeed as nobody.
    const CliRun list = cli({"archive", "list", "--json", "--archive", location}, true);
    QVERIFY2(list.exitCode == 0, list.err.constData());
    QCOMPARE(QJsonDocument::fromJson(list.out).array().size(), 2);
    // A new file and folder nobody can read, so the import fails only at the archive write.
    makeFiles(m_backends.filePath(QStringLiteral("s")), "SN-S", 1);
    QVERIFY(QFile::setPermissions(m_backends.filePath(QStringLiteral("s/SN-S-000.trq")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(QFile::setPermissions(m_backends.filePath(QStringLiteral("s")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadOther | QFile::ExeOther));
    const CliRun import =
        cli({"archive", "import", m_backends.filePath(QStringLiteral("s")), "--archive", location},
            true);
    // Exit code 1 and a read-only message, and the archive file keeps its exact bytes.
    QCOMPARE(import.exitCode, 1);
    QVERIFY2(import.err.contains("read-only"), import.err.constData());
    QCOMPARE(fileBytes(path), before);
}

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestArchiveCli)
#include "tst_archivecli.moc"

void TestArchiveCli::downloadIsArchived_data()
{
    // mode picks how the archive is chosen; archived is the number of downloads expected in it.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("archived");
    // "default": no --archive, so the SQLite file in the empty data folder (or, on the
    // PostgreSQL row, VARNIX_ARCHIVE); "off": --no-archive; "down": a server that is not there.
    QTest::newRow("default") << QStringLiteral("default") << 1;
    // --archive points at the fresh location.
    QTest::newRow("option") << QStringLiteral("option") << 1;
    // --no-archive turns archiving off entirely.
    QTest::newRow("no-archive") << QStringLiteral("off") << 0;
    // A server that cannot be reached: the download is spooled instead.
    QTest::newRow("server down") << QStringLiteral("down") << 0;
}

void TestArchiveCli::downloadIsArchived()
{
    QFETCH(QString, mode);
    QFETCH(int, archived);
    // A simulated tester with 3 readings and serial SN-CLI-42.
    SimTester sim({QStringLiteral("--readings"), QStringLiteral("3"), QStringLiteral("--serial"),
                   QStringLiteral("SN-CLI-42")});
    QVERIFY2(sim.start(), qPrintable(sim.errorString()));
    const QString location = m_backends.freshLocationText();
    const QString out = m_backends.filePath(QStringLiteral("dl.trq"));
    QStringList arguments{"download", "--port", sim.device(), "--out", out, "--timeout", "500"};
    // The same environment cli() builds, kept as a list so the default row can add VARNIX_ARCHIVE.
    QStringList environment{
        QStringLiteral("XDG_DATA_HOME=") + m_backends.filePath(QStringLiteral("data")),
        QStringLiteral("XDG_CONFIG_HOME=") + m_backends.filePath(QStringLiteral("config")),
        QStringLiteral("HOME=") + m_backends.path(), QStringLiteral("VARNIX_ARCHIVE")};
    // On the PostgreSQL row the default archive comes from VARNIX_ARCHIVE, since the default file
    // is SQLite.
    if (mode == QLatin1String("default") && m_backends.postgres())
        environment << QStringLiteral("VARNIX_ARCHIVE=") + location;
    if (mode == QLatin1String("option"))
        arguments << "--archive" << location;
    if (mode == QLatin1String("off"))
        arguments << "--no-archive";
    // A socket folder that does not exist under the test folder.
    if (mode == QLatin1String("down"))
        arguments << "--archive"
                  << QStringLiteral("postgresql:///gone?host=") + m_backends.filePath("nosocket");
    // Called directly rather than through cli(), because the environment differs by row.
    const CliRun run = runCli(QStringLiteral(VARNIX_CLI), arguments, environment);
    // Archiving never changes the download's outcome or its file.
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const QByteArray downloaded = fileBytes(out);
    // The downloaded file must be the same in every mode.
    QCOMPARE(downloaded.size(), 26110);

    if (mode == QLatin1String("down")) {
        // The unreachable server is reported for later, and the spool holds exactly one entry.
        QVERIFY2(run.err.contains("later"), run.err.constData());
        QCOMPARE(QDir(m_backends.filePath(QStringLiteral("data/Varnix/spool")))
                     .entryList(QDir::Files)
                     .size(),
                 1);
        return;
    }
    // The SQLite default is named with a "sqlite:" scheme prefix on the data folder's file; every
    // other row lists the fresh location.
    const QString listed =
        mode == QLatin1String("default") && !m_backends.postgres()
            ? QStringLiteral("sqlite:") +
                  m_backends.filePath(QStringLiteral("data/Varnix/archive.sqlite"))
            : location;
    const CliRun list = cli({"archive", "list", "--json", "--archive", listed});
    // With nothing archived there is no default file, no spool entry, and the list either fails or
    // is empty.
    if (archived == 0) {
        QVERIFY(!QFile::exists(m_backends.filePath(QStringLiteral("data/Varnix/archive.sqlite"))));
        QVERIFY(!QFile::exists(m_backends.filePath(QStringLiteral("data/Varnix/spool"))) ||
                QDir(m_backends.filePath(QStringLiteral("data/Varnix/spool")))
                    .entryList(QDir::Files)
                    .isEmpty());
        QVERIFY(list.exitCode != 0 || QJsonDocument::fromJson(list.out).array().isEmpty());
        return;
    }
    QVERIFY2(list.exitCode == 0, list.err.constData());
    const QJsonArray rows = QJsonDocument::fromJson(list.out).array();
    // Exactly one download, from the simulator.
    QCOMPARE(rows.size(), 1);
    const QJsonObject row = rows.first().toObject();
    QCOMPARE(row.value("serial").toString(), QStringLiteral("SN-CLI-42"));
    QCOMPARE(row.value("source").toString(), QStringLiteral("download"));
    QCOMPARE(row.value("file").toString(), QStringLiteral("dl.trq"));
    const QString back = m_backends.filePath(QStringLiteral("back.trq"));
    // The listed ID is read back through get and compared with the downloaded bytes.
    const CliRun get = cli({"archive", "get", QString::number(row.value("id").toInteger()), "--out",
                            back, "--archive", listed});
    QVERIFY2(get.exitCode == 0, get.err.constData());
    QCOMPARE(fileBytes(back), downloaded);
}
