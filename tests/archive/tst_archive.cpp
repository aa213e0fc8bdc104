// The archive against both back ends: every test runs once on an SQLite file and once on a
// private PostgreSQL server (global rows "sqlite" and "postgresql").

#include "archive.h"
#include "archivebackends.h"
#include "archivetestdata.h"
#include "downloadrecord.h"
#include "spool.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include <sys/stat.h>

class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void restoresTorqueFileByteForByte_data();
    void restoresTorqueFileByteForByte();
    void listsByFilter();
    void retriesStoreNothingTwice();
    void batchSkipsItsOwnRepeats();
    void canonicalContentIsQtsJson_data();
    void canonicalContentIsQtsJson();
    void eventsOfOtherKinds();
    void refusesBadAppends_data();
    void refusesBadAppends();
    void trendOfSerial();
    void verifyFindsTampering_data();
    void verifyFindsTampering();
    void appendsFromTwoProcesses_data();
    void appendsFromTwoProcesses();
    void spoolWhileUnreachableThenSyncOnce();
    void upgradesVersion1();
    void refusesNewerSchema();
    void damagedSqliteFileIsLeftAlone_data();
    void damagedSqliteFileIsLeftAlone();
    void refusedLogin();

private:
    bool postgres() const { return m_backends.postgres(); }
    std::unique_ptr<Archive> openFresh(ArchiveLocation *location = nullptr);
    // A connection of its own to the archive's database, for editing it behind its back.
    QSqlDatabase rawConnection(const ArchiveLocation &location);
    AppendResult storeImage(Archive &archive, const TorqueImage &image,
                            const QString &file = QStringLiteral("a.trq"));

    ArchiveBackends m_backends;
    QStringList m_rawConnections;
};

void TestArchive::initTestCase_data()
{
    ArchiveBackends::addRows();
}

void TestArchive::initTestCase()
{
    QVERIFY2(m_backends.start(ArchiveBackends::Home::Own), qPrintable(m_backends.errorString()));
}

void TestArchive::cleanupTestCase()
{
    QVERIFY2(m_backends.stop(), qPrintable(m_backends.errorString()));
}

void TestArchive::init()
{
    QVERIFY2(m_backends.beginTest(), qPrintable(m_backends.errorString()));
}

void TestArchive::cleanup()
{
    for (const QString &name : std::as_const(m_rawConnections)) {
        QSqlDatabase::database(name, false).close();
        QSqlDatabase::removeDatabase(name);
    }
    m_rawConnections.clear();
}

std::unique_ptr<Archive> TestArchive::openFresh(ArchiveLocation *location)
{
    const ArchiveLocation fresh = m_backends.freshLocation();
    if (location)
        *location = fresh;
    ArchiveOpen opened = Archive::open(fresh);
    if (!opened.archive)
        qWarning("%s", qPrintable(opened.error));
    return std::move(opened.archive);
}

QSqlDatabase TestArchive::rawConnection(const ArchiveLocation &location)
{
    const QString name = QStringLiteral("raw-%1").arg(m_rawConnections.size());
    m_rawConnections << name;
    QSqlDatabase db;
    if (location.isSQLite()) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(location.path);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(location.host);
        db.setDatabaseName(location.database);
        db.setUserName(location.user);
    }
    if (!db.open())
        qWarning("%s", qPrintable(db.lastError().text()));
    return db;
}

AppendResult TestArchive::storeImage(Archive &archive, const TorqueImage &image,
                                     const QString &file)
{
    DownloadInput input;
    input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    input.source = EventKind::kDownload;
    input.fileName = file;
    input.torqueFile = image.toFileBytes();
    return archive.archiveDownload(input);
}

void TestArchive::restoresTorqueFileByteForByte_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("readings");
    QTest::addColumn<int>("missing");

    QTest::newRow("five readings") << archiveTestImage("SN-1", "TM-5").toFileBytes() << 5 << 0;
    QTest::newRow("one did not arrive")
        << archiveTestImage("SN-2", "TM-5", 12, 4).toFileBytes() << 12 << 1;
    QTest::newRow("two hundred") << archiveTestImage("SN-3", "TM", 200).toFileBytes() << 200 << 0;
    QTest::newRow("no readings") << archiveTestImage("SN-4", "TM", 0).toFileBytes() << 0 << 0;
    TorqueImage capped = archiveTestImage("SN-5", "TM", 200);
    capped.RecordCount = 255;
    QTest::newRow("count beyond 200") << capped.toFileBytes() << 200 << 0;
    // Every byte value in the identity, the settings and a reading, NULs included.
    TorqueImage odd = archiveTestImage("S\xB5N\x01\x7F", "M\xFF\x80\x00X", 2);
    odd.storeRecord(2, QByteArray("0002 12\xB5\x00.5 lbf\xE9  \x1B[31m", 24));
    odd.Reserved = -2;
    QByteArray oddBytes = odd.toFileBytes();
    QTest::newRow("every byte value") << oddBytes << 2 << 0;
}

void TestArchive::restoresTorqueFileByteForByte()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, readings);
    QFETCH(int, missing);
    const std::unique_ptr<Archive> archive = openFresh();
    QVERIFY(archive);
    const AppendResult stored = storeImage(*archive, *TorqueImage::fromFileBytes(bytes));
    QVERIFY2(stored.ok(), qPrintable(stored.error));

    const DownloadsRead list = archive->downloads();
    QVERIFY2(list.error.isEmpty(), qPrintable(list.error));
    QCOMPARE(list.downloads.size(), 1);
    const DownloadRead read = archive->download(list.downloads[0].id);
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.torqueFile, bytes);
    QCOMPARE(read.download->readings, readings);
    QCOMPARE(read.download->missing, missing);
    QCOMPARE(read.readings.size(), readings);
    QCOMPARE(read.download->eventId, stored.event->eventId);
    QCOMPARE(read.download->fileSha256, ArchiveHash::sha256(bytes));
    const VerifyResult verified = archive->verify();
    QVERIFY2(verified.ok, qPrintable(verified.problem + verified.error));
    QCOMPARE(verified.count, 1);
    QCOMPARE(verified.headHash, stored.event->hash);
}

void TestArchive::listsByFilter()
{
    const std::unique_ptr<Archive> archive = openFresh();
    QVERIFY(archive);
    const QDateTime day = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    struct Row {
        QByteArray serial;
        QByteArray model;
        int days;
    };
    const QList<Row> rows{
        {"SN-A", "TM-1", 0}, {"SN-B", "TM-1", 1}, {"SN-A", "TM-2", 2}, {"SN-A", "TM-1", 3}};
    for (const Row &row : rows) {
        DownloadInput input;
        input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        input.source = EventKind::kImport;
        input.torqueFile = archiveTestImage(row.serial, row.model).toFileBytes();
        input.takenAt = day.addDays(row.days);
        input.station = QStringLiteral("bench-2");
        input.login = QStringLiteral("ines");
        QVERIFY(archive->archiveDownload(input).ok());
    }
    const auto serials = [&](const DownloadFilter &filter) {
        QStringList out;
        for (const DownloadSummary &d : archive->downloads(filter).downloads)
            out << QStringLiteral("%1/%2/%3").arg(d.serial, d.model).arg(d.takenAt.date().day());
        return out;
    };
    QCOMPARE(serials({}),
             QStringList({"SN-A/TM-1/4", "SN-A/TM-2/3", "SN-B/TM-1/2", "SN-A/TM-1/1"}));
    DownloadFilter bySerial;
    bySerial.serial = QStringLiteral("SN-A");
    QCOMPARE(serials(bySerial), QStringList({"SN-A/TM-1/4", "SN-A/TM-2/3", "SN-A/TM-1/1"}));
    DownloadFilter byModelAndDates;
    byModelAndDates.model = QStringLiteral("TM-1");
    byModelAndDates.since = day.addDays(1);
    byModelAndDates.until = day.addDays(3);
    QCOMPARE(serials(byModelAndDates), QStringList({"SN-A/TM-1/4", "SN-B/TM-1/2"}));
    DownloadFilter newest;
    newest.limit = 1;
    QCOMPARE(serials(newest), QStringList({"SN-A/TM-1/4"}));

    const DownloadSummary first = archive->downloads().downloads.last();
    QCOMPARE(first.station, QStringLiteral("bench-2"));
    QCOMPARE(first.login, QStringLiteral("ines"));
    QCOMPARE(first.source, EventKind::kImport);
    QCOMPARE(first.takenAt, day);
    QCOMPARE(first.firmware, QStringLiteral("V2"));
    QCOMPARE(first.mainUnit, QStringLiteral("N-m"));
    QCOMPARE(first.settings.value(u"gngLower").toInt(), -3);
    QCOMPARE(first.settings.value(u"mode").toString(), QStringLiteral("PEAK"));
}

void TestArchive::retriesStoreNothingTwice()
{
    const std::unique_ptr<Archive> archive = openFresh();
    QVERIFY(archive);
    DownloadInput input;
    input.eventId = QStringLiteral("7c0e4f0a-0000-4000-8000-000000000001");
    input.source = EventKind::kDownload;
    input.torqueFile = archiveTestImage("SN-R", "TM").toFileBytes();
    const AppendResult first = archive->archiveDownload(input);
    QVERIFY2(first.ok(), qPrintable(first.error));
    QVERIFY(!first.alreadyStored);
    const AppendResult again = archive->archiveDownload(input);
    QVERIFY2(again.ok(), qPrintable(again.error));
    QVERIFY(again.alreadyStored);
    QCOMPARE(again.event->hash, first.event->hash);

    const AppendResult tool =
        archive->appendEvent(EventKind::kTool, QStringLiteral("tool-1"), {{"tool", "W-1"}});
    QVERIFY(tool.ok());
    const AppendResult toolAgain =
        archive->appendEvent(EventKind::kTool, QStringLiteral("tool-1"), {{"tool", "W-1"}});
    QVERIFY(toolAgain.alreadyStored);
    QCOMPARE(archive->events().events.size(), 2);
    QCOMPARE(archive->downloads().downloads.size(), 1);
}

// One import batch that repeats a file and an event id within itself stores each once.
void TestArchive::batchSkipsItsOwnRepeats()
{
    const std::unique_ptr<Archive> archive = openFresh();
    QVERIFY(archive);
    const auto input = [](const QString &id, const TorqueImage &image, bool onlyNew) {
        DownloadInput in;
        in.eventId = id;
        in.source = EventKind::kImport;
        in.fileName = id + QStringLiteral(".trq");
        in.torqueFile = image.toFileBytes();
        in.onlyNewContent = onlyNew;
        return in;
    };
    const TorqueImage a = archiveTestImage("SN-A", "TM", 200);
    const TorqueImage b = archiveTestImage("SN-B", "TM", 3);
    const QList<AppendResult> results = archive->archiveDownloads({
        input(QStringLiteral("a1"), a, true),
        input(QStringLiteral("a2"), a, true), // same bytes as a1
        input(QStringLiteral("b1"), b, true),
        input(QStringLiteral("b1"), b, false), // same event as b1
        input(QStringLiteral("a3"), a, false), // same bytes, kept: not asked to skip
    });
    QCOMPARE(results.size(), 5);
    for (const AppendResult &r : results)
        QVERIFY2(r.ok(), qPrintable(r.error));
    QVERIFY(results[0].event && !results[0].alreadyStored);
    QVERIFY(results[1].sameContent && !results[1].event);
    QVERIFY(results[2].event && !results[2].alreadyStored);
    QVERIFY(results[3].alreadyStored);
    QCOMPARE(results[3].event->hash, results[2].event->hash);
    QVERIFY(results[4].event && !results[4].alreadyStored);
    QCOMPARE(results[4].event->previousHash, results[2].event->hash);
    QCOMPARE(archive->downloads().downloads.size(), 3);

    const QList<AppendResult> again = archive->archiveDownloads(
        {input(QStringLiteral("a4"), a, true), input(QStringLiteral("b1"), b, true)});
    QVERIFY(again[0].sameContent);
    QVERIFY(again[1].alreadyStored);
    QCOMPARE(archive->events().events.size(), 3);
    const VerifyResult verified = archive->verify();
    QVERIFY2(verified.ok, qPrintable(verified.problem + verified.error));
    QCOMPARE(verified.count, 3);
}

// The content hash covers the download written as compact JSON with sorted keys; the archive
// writes the readings' part itself and must give Qt's bytes exactly, or verify() of what an
// earlier version stored would fail.
void TestArchive::canonicalContentIsQtsJson_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<double>>("values");

    QString latin1;
    for (int c = 1; c < 256; ++c)
        latin1 += QChar(c);
    QTest::newRow("every ASCII character") << latin1.left(127) << QList<double>{1};
    QTest::newRow("every Latin-1 character") << latin1 << QList<double>{1};
    QTest::newRow("escapes") << QStringLiteral("a\"b\\c\td\ne\x01\x1f\x7f/") << QList<double>{12.5};
    QTest::newRow("empty text") << QString() << QList<double>{};
    QTest::newRow("numbers") << QStringLiteral("12.34")
                             << QList<double>{0.0,
                                              -0.0,
                                              12.34,
                                              -0.001233,
                                              1e-7,
                                              0.1,
                                              1.0 / 3,
                                              99999999.0,
                                              -9999999.0,
                                              123456.5,
                                              9007199254740991.0,
                                              9007199254740992.0,
                                              1e21,
                                              -1e300,
                                              5e-324,
                                              std::numeric_limits<double>::infinity(),
                                              std::numeric_limits<double>::quiet_NaN()};
}

void TestArchive::canonicalContentIsQtsJson()
{
    QFETCH(QString, text);
    QFETCH(QList<double>, values);
    DownloadRecord record = *deriveDownload(archiveTestImage("SN-J", "TM", 3).toFileBytes());
    record.summary.serial = text;
    record.readings.clear();
    for (qsizetype n = 0; n <= values.size(); ++n) {
        ArchivedReading r;
        r.index = int(n + 1);
        r.torque = text;
        if (n < values.size())
            r.value = values[n];
        r.unit = text + QStringLiteral(" u");
        r.date = QStringLiteral("24/05/01");
        r.time = text.left(3);
        record.readings.append(r);
    }
    const QString hash = QString(64, QLatin1Char('a'));
    QJsonObject expected = downloadSummaryObject(record, hash);
    QJsonArray rows;
    for (const ArchivedReading &r : std::as_const(record.readings))
        rows.append(QJsonArray{r.index, r.torque,
                               r.value ? QJsonValue(*r.value) : QJsonValue(QJsonValue::Null),
                               r.unit, r.date, r.time});
    expected.insert(QStringLiteral("rows"), rows);
    QCOMPARE(downloadCanonicalContent(record, hash),
             QJsonDocument(expected).toJson(QJsonDocument::Compact));
}

void TestArchive::eventsOfOtherKinds()
{
    const std::unique_ptr<Archive> archive = openFresh();
    QVERIFY(archive);
    const QJsonObject tool{{"tool", "W-7"}, {"nominal", 25.5}, {"unit", "N-m"}};
    const AppendResult added = archive->appendEvent(EventKind::kTool, QStringLiteral("t-1"), tool);
    QVERIFY2(added.ok(), qPrintable(added.error));
    QVERIFY(storeImage(*archive, archiveTestImage("SN-E", "TM")).ok());
    const AppendResult corrected = archive->appendEvent(
        EventKind::kToolCorrection, QStringLiteral("t-2"), {{"tool", "W-7"}, {"nominal", 26}},
        QStringLiteral("t-1"), QStringLiteral("wrong nominal on the label"));
    QVERIFY2(corrected.ok(), qPrintable(corrected.error));

    const EventsRead tools = archive->events(EventKind::kTool);
    QCOMPARE(tools.events.size(), 1);
    QCOMPARE(tools.events[0].content, tool);
    QCOMPARE(tools.events[0].seq, 1);
    QCOMPARE(tools.events[0].station, archiveStation());
    QCOMPARE(tools.events[0].login, archiveLogin());
    QCOMPARE(tools.events[0].previousHash, ArchiveHash::kGenesis);
    const EventsRead all = archive->events();
    QCOMPARE(all.events.size(), 3);
    QCOMPARE(all.events[1].kind, EventKind::kDownload);
    QCOMPARE(all.events[1].previousHash, all.events[0].hash);
    QCOMPARE(all.events[2].corrects, QStringLiteral("t-1"));
    QCOMPARE(all.events[2].reason, QStringLiteral("wrong nominal on the label"));
    QCOMPARE(all.events[2].previousHash, all.events[1].hash);
    QCOMPARE(archive->event(QStringLiteral("t-2")).event->hash, corrected.event->hash);

    const TrailRead trail = archive->trail();
    QCOMPARE(trail.entries.size(), 3);
    QCOMPARE(trail.entries[0].subject, QStringLiteral("tool W-7"));
    QVERIFY2(trail.entries[1].subject.contains(QLatin1String("SN-E")),
             qPrintable(trail.entries[1].subject));
    QCOMPARE(archive->trail(QDateTime::currentDateTimeUtc().addDays(1)).entries.size(), 0);

    const VerifyResult verified = archive->verify();
    QVERIFY2(verified.ok, qPrintable(verified.problem + verified.error));
    QCOMPARE(verified.count, 3);
    QCOMPARE(verified.headHash, corrected.event->hash);
    QVERIFY(archive->recordVerification(verified).isEmpty());
    QString error;
    const std::optional<VerificationRecord> last = archive->lastVerification(&error);
    QVERIFY2(last, qPrintable(error));
    QVERIFY(last->ok);
    QCOMPARE(last->headHash, verified.headHash);
}

void TestArchive::refusesBadAppends_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("eventId");
    QTest::addColumn<QString>("corrects");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("message");

    QTest::newRow("no kind") << ""
                             << "e-1"
                             << ""
                             << ""
                             << "has no kind";
    QTest::newRow("download without file") << "download"
                                           << "e-1"
                                           << ""
                                           << ""
                                           << "archived with their torque file";
    QTest::newRow("no id") << "tool"
                           << ""
                           << ""
                           << ""
                           << "has no id";
    QTest::newRow("correction without reason") << "tool-correction"
                                               << "e-2"
                                               << "e-0"
                                               << ""
                                               << "needs a reason";
    QTest::newRow("corrects nothing") << "tool-correction"
                                      << "e-2"
                                      << "nope"
                                      << "typo"
                                      << "corrects event nope, which is not archived";
}

void TestArchive::refusesBadAppends()
{
    QFETCH(QString, kind);
    QFETCH(QString, eventId);
    QFETCH(QString, corrects);
    QFETCH(QString, reason);
    QFETCH(QString, message);
    const std::unique_ptr<Archive> archive = openFresh();
    QVERIFY(archive);
    QVERIFY(archive->appendEvent(EventKind::kTool, QStringLiteral("e-0"), {}).ok());
    const AppendResult result = archive->appendEvent(kind, eventId, {}, corrects, reason);
    QVERIFY(!result.ok());
    QVERIFY2(result.error.contains(message), qPrintable(result.error));
    QVERIFY2(result.error.contains(archive->location().text()), qPrintable(result.error));
    QCOMPARE(archive->events().events.size(), 1);

    DownloadInput shortFile;
    shortFile.eventId = QStringLiteral("d-1");
    shortFile.source = EventKind::kImport;
    shortFile.fileName = QStringLiteral("short.trq");
    shortFile.torqueFile = QByteArray(100, 'x');
    const AppendResult refused = archive->archiveDownload(shortFile);
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error.contains(QLatin1String("\"short.trq\" holds 100 bytes")),
             qPrintable(refused.error));
    QVERIFY(archive->verify().ok);
}

void TestArchive::trendOfSerial()
{
    const std::unique_ptr<Archive> archive = openFresh();
    QVERIFY(archive);
    TorqueImage first = archiveTestImage("SN-T", "TM", 3);       // 10.1 10.2 10.3
    TorqueImage second = archiveTestImage("SN-T", "TM", 4, 2);   // 10.1 - 10.3 10.4
    second.storeRecord(3, "0003   xx.xxN-m    24/05/01 123003"); // unreadable
    second.storeRecord(4, "0004   99.00lbf-in 24/05/01 123004"); // another unit
    QVERIFY(storeImage(*archive, first).ok());
    QVERIFY(storeImage(*archive, archiveTestImage("SN-OTHER", "TM", 3)).ok());
    QVERIFY(storeImage(*archive, second).ok());
    const TrendRead trend = archive->trend(QStringLiteral("SN-T"));
    QVERIFY2(trend.error.isEmpty(), qPrintable(trend.error));
    QCOMPARE(trend.points.size(), 2);
    QCOMPARE(trend.points[0].unit, QStringLiteral("N-m"));
    QCOMPARE(trend.points[0].count, 3);
    QCOMPARE(*trend.points[0].mean, 10.2);
    QCOMPARE(*trend.points[0].min, 10.1);
    QCOMPARE(*trend.points[0].max, 10.3);
    QCOMPARE(trend.points[1].count, 1);
    QCOMPARE(*trend.points[1].max, 10.1);

    const DownloadRead read = archive->download(trend.points[1].downloadId);
    QCOMPARE(read.readings.size(), 4);
    QCOMPARE(read.readings[1].torque, QString());
    QVERIFY(!read.readings[1].value);
    QCOMPARE(read.readings[2].torque, QStringLiteral("xx.xx"));
    QVERIFY(!read.readings[2].value);
    QCOMPARE(read.readings[3].unit, QStringLiteral("lbf-in"));
    QCOMPARE(*read.readings[3].value, 99.0);
    QCOMPARE(read.readings[3].date, QStringLiteral("24/05/01"));
    QCOMPARE(read.readings[3].time, QStringLiteral("123004"));
    QCOMPARE(read.download->missing, 1);
}

void TestArchive::verifyFindsTampering_data()
{
    // Edits made behind the program's back on an archive of: 1 tool, 2 download SN-V1,
    // 3 download SN-V2, 4 tool correction. What verify must name.
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<qint64>("badSeq");
    QTest::addColumn<QString>("named");

    QTest::newRow("reading text")
        << QStringList{"UPDATE readings SET torque = '10.90' WHERE idx = 3 AND download_id = 2"}
        << qint64(3) << "serial SN-V2";
    QTest::newRow("reading value")
        << QStringList{"UPDATE readings SET value = 10.9 WHERE idx = 3 AND download_id = 1"}
        << qint64(2) << "serial SN-V1";
    QTest::newRow("reading text and value")
        << QStringList{"UPDATE readings SET torque = '12.00', value = 12 WHERE idx = 1 AND "
                       "download_id = 2"}
        << qint64(3) << "readings were changed";
    QTest::newRow("torque file byte")
        << QStringList{"TORQUE_FILE_BYTE 2"} << qint64(3) << "torque file was changed";
    QTest::newRow("serial column")
        << QStringList{"UPDATE downloads SET serial = 'SN-X' WHERE id = 1"} << qint64(2)
        << "its serial was";
    QTest::newRow("tool tolerance")
        << QStringList{"UPDATE events SET content = REPLACE(content, '0.06', '0.6') WHERE seq = 1"}
        << qint64(1) << "content was changed";
    QTest::newRow("station") << QStringList{"UPDATE events SET station = 'elsewhere' WHERE seq = 4"}
                             << qint64(4) << "does not match its hash";
    QTest::newRow("event deleted")
        << QStringList{"DELETE FROM events WHERE seq = 1"} << qint64(2) << "event 1 is missing";
    QTest::newRow("last event deleted")
        << QStringList{"DELETE FROM events WHERE seq = 4"} << qint64(0) << "";
    QTest::newRow("download event and rows deleted")
        << QStringList{"DELETE FROM readings WHERE download_id = 1",
                       "DELETE FROM downloads WHERE id = 1", "DELETE FROM events WHERE seq = 2"}
        << qint64(3) << "event 2 is missing";
    QTest::newRow("download rows deleted")
        << QStringList{"DELETE FROM readings WHERE download_id = 2",
                       "DELETE FROM downloads WHERE id = 2"}
        << qint64(3) << "is no longer archived";
    QTest::newRow("download event deleted at the head")
        << QStringList{"DELETE FROM events WHERE seq = 4", "DELETE FROM events WHERE seq = 3"}
        << qint64(0) << "has no event";
    QTest::newRow("two events swapped") << QStringList{"UPDATE events SET seq = 100 WHERE seq = 2",
                                                       "UPDATE events SET seq = 2 WHERE seq = 3",
                                                       "UPDATE events SET seq = 3 WHERE seq = 100"}
                                        << qint64(2) << "serial SN-V2";
    QTest::newRow("chain rewritten from an event on")
        << QStringList{"UPDATE events SET previous_hash = hash WHERE seq = 3"} << qint64(3)
        << "does not match its hash";
}

void TestArchive::verifyFindsTampering()
{
    QFETCH(QStringList, statements);
    QFETCH(qint64, badSeq);
    QFETCH(QString, named);
    ArchiveLocation location;
    std::unique_ptr<Archive> archive = openFresh(&location);
    QVERIFY(archive);
    QVERIFY(archive
                ->appendEvent(EventKind::kTool, QStringLiteral("tool-1"),
                              {{"tool", "W-1"}, {"tolerance", 0.06}})
                .ok());
    QVERIFY(storeImage(*archive, archiveTestImage("SN-V1", "TM", 5)).ok());
    QVERIFY(storeImage(*archive, archiveTestImage("SN-V2", "TM", 5)).ok());
    QVERIFY(archive
                ->appendEvent(EventKind::kToolCorrection, QStringLiteral("tool-2"),
                              {{"tool", "W-1"}, {"tolerance", 0.04}}, QStringLiteral("tool-1"),
                              QStringLiteral("typo"))
                .ok());
    const VerifyResult before = archive->verify();
    QVERIFY2(before.ok, qPrintable(before.problem + before.error));
    QCOMPARE(before.count, 4);
    archive.reset();

    QSqlDatabase raw = rawConnection(location);
    QVERIFY(raw.isOpen());
    for (const QString &statement : statements) {
        QSqlQuery query(raw);
        if (statement.startsWith(QLatin1String("TORQUE_FILE_BYTE"))) {
            const int id = statement.section(QLatin1Char(' '), 1).toInt();
            QVERIFY(query.exec(
                QStringLiteral("SELECT torque_file FROM downloads WHERE id = %1").arg(id)));
            QVERIFY(query.next());
            QByteArray bytes = query.value(0).toByteArray();
            bytes[400] = char(bytes[400] ^ 0x01);
            query.finish();
            query.prepare(QStringLiteral("UPDATE downloads SET torque_file = ? WHERE id = ?"));
            query.addBindValue(bytes);
            query.addBindValue(id);
        } else {
            query.prepare(statement);
        }
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
        QVERIFY(query.numRowsAffected() > 0);
    }

    ArchiveOpen reopened = Archive::open(location);
    QVERIFY2(reopened.archive, qPrintable(reopened.error));
    const VerifyResult after = reopened.archive->verify();
    QVERIFY2(after.error.isEmpty(), qPrintable(after.error));
    if (badSeq == 0 && named.isEmpty()) {
        // Dropping the newest event leaves a chain that verifies; it is found by comparing the
        // head hash with one kept elsewhere.
        QVERIFY(after.ok);
        QCOMPARE(after.count, 3);
        QVERIFY(after.headHash != before.headHash);
        return;
    }
    QVERIFY(!after.ok);
    QCOMPARE(after.badSeq, badSeq);
    QVERIFY2(after.problem.contains(named), qPrintable(after.problem));
}

void TestArchive::appendsFromTwoProcesses_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("each");
    QTest::newRow("50 downloads each") << "downloads" << 50;
    QTest::newRow("100 events each") << "events" << 100;
}

void TestArchive::appendsFromTwoProcesses()
{
    QFETCH(QString, what);
    QFETCH(int, each);
    const ArchiveLocation location = m_backends.freshLocation();
    {
        // The archive exists before both start, as it would on a desk in use.
        ArchiveOpen opened = Archive::open(location);
        QVERIFY2(opened.archive, qPrintable(opened.error));
    }
    QProcess a;
    QProcess b;
    a.start(QStringLiteral(VARNIX_ARCHIVE_APPENDER),
            {location.text(), QString::number(each), QStringLiteral("SN-A"), what});
    b.start(QStringLiteral(VARNIX_ARCHIVE_APPENDER),
            {location.text(), QString::number(each), QStringLiteral("SN-B"), what});
    QVERIFY(a.waitForFinished(300000));
    QVERIFY(b.waitForFinished(300000));
    QVERIFY2(a.exitCode() == 0, a.readAllStandardError().constData());
    QVERIFY2(b.exitCode() == 0, b.readAllStandardError().constData());

    ArchiveOpen opened = Archive::open(location);
    QVERIFY2(opened.archive, qPrintable(opened.error));
    const EventsRead events = opened.archive->events();
    QCOMPARE(events.events.size(), 2 * each);
    QSet<QString> ids;
    for (const StoredEvent &e : events.events)
        ids.insert(e.eventId);
    QCOMPARE(ids.size(), 2 * each);
    if (what == QLatin1String("downloads")) {
        DownloadFilter filter;
        filter.serial = QStringLiteral("SN-A");
        QCOMPARE(opened.archive->downloads(filter).downloads.size(), each);
        filter.serial = QStringLiteral("SN-B");
        QCOMPARE(opened.archive->downloads(filter).downloads.size(), each);
    }
    const VerifyResult verified = opened.archive->verify();
    QVERIFY2(verified.ok, qPrintable(verified.problem + verified.error));
    QCOMPARE(verified.count, 2 * each);
}

void TestArchive::spoolWhileUnreachableThenSyncOnce()
{
    ArchiveLocation location = m_backends.freshLocation();
    if (!postgres()) {
        // A file where the archive's folder should be makes the archive unreachable.
        const QString blocker = m_backends.filePath(QStringLiteral("blocked"));
        QVERIFY(writeBytes(blocker, "not a folder"));
        location.path = blocker + QStringLiteral("/archive.sqlite");
    }
    Spool spool(m_backends.filePath(QStringLiteral("spool")));
    const auto input = [](const QByteArray &serial) {
        DownloadInput in;
        in.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        in.source = EventKind::kDownload;
        in.fileName = QString::fromLatin1(serial) + QStringLiteral(".trq");
        in.torqueFile = archiveTestImage(serial, "TM").toFileBytes();
        return in;
    };
    const DownloadInput before = input("SN-S1");
    QVERIFY(archiveOrSpool(location, before, spool).archived || !postgres());
    if (postgres())
        QVERIFY2(m_backends.stop(), qPrintable(m_backends.errorString()));

    const DownloadInput during = input("SN-S2");
    const ArchiveOutcome spooled = archiveOrSpool(location, during, spool);
    QVERIFY(!spooled.archived);
    QVERIFY(spooled.spooled);
    QVERIFY2(spooled.message.contains(location.text()), qPrintable(spooled.message));
    QVERIFY2(spooled.message.contains(QLatin1String("kept in")), qPrintable(spooled.message));
    QCOMPARE(spool.entries().size(), postgres() ? 1 : 2);
    const QDateTime takenAt = QDateTime::currentDateTimeUtc();

    if (postgres()) {
        QVERIFY2(m_backends.start(), qPrintable(m_backends.errorString()));
    } else {
        QVERIFY(QFile::remove(m_backends.filePath(QStringLiteral("blocked"))));
    }
    ArchiveOpen opened = Archive::open(location);
    QVERIFY2(opened.archive, qPrintable(opened.error));
    const Spool::SyncResult synced = spool.syncInto(*opened.archive);
    QVERIFY2(synced.errors.isEmpty(), qPrintable(synced.errors.join(u'\n')));
    QCOMPARE(synced.stored, postgres() ? 1 : 2);
    QCOMPARE(synced.left, 0);
    QVERIFY(spool.entries().isEmpty());
    const Spool::SyncResult again = spool.syncInto(*opened.archive);
    QCOMPARE(again.stored, 0);
    QCOMPARE(again.alreadyStored, 0);

    const DownloadsRead list = opened.archive->downloads();
    QCOMPARE(list.downloads.size(), 2);
    QCOMPARE(list.downloads[0].serial, QStringLiteral("SN-S2"));
    // The entry keeps the time it was taken, not the time it was synchronised.
    QVERIFY(list.downloads[0].takenAt <= takenAt);
    QCOMPARE(opened.archive->download(list.downloads[0].id).torqueFile, during.torqueFile);

    // An entry archived earlier but still in the spool (a sync that stopped before removing it)
    // is not stored twice.
    QVERIFY(spool.keepDownload(during).isEmpty());
    const Spool::SyncResult stale = spool.syncInto(*opened.archive);
    QCOMPARE(stale.stored, 0);
    QCOMPARE(stale.alreadyStored, 1);
    QVERIFY(spool.entries().isEmpty());
    QCOMPARE(opened.archive->events().events.size(), 2);
    QVERIFY(opened.archive->verify().ok);
}

void TestArchive::upgradesVersion1()
{
    // A version-1 archive made by this suite's own appender, then opened by this program.
    ArchiveLocation location = m_backends.freshLocation();
    {
        QProcess appender;
        appender.start(QStringLiteral(VARNIX_ARCHIVE_APPENDER),
                       {location.text(), QStringLiteral("3"), QStringLiteral("SN-V"),
                        QStringLiteral("downloads"), QStringLiteral("1")});
        QVERIFY(appender.waitForFinished(60000));
        QVERIFY2(appender.exitCode() == 0, appender.readAllStandardError().constData());
    }
    const auto check = [this](const ArchiveLocation &at, int downloads) {
        ArchiveOpen opened = Archive::open(at);
        QVERIFY2(opened.archive, qPrintable(opened.error));
        QCOMPARE(opened.archive->schemaVersion(), Archive::kSchemaVersion);
        QCOMPARE(opened.archive->downloads().downloads.size(), downloads);
        const VerifyResult verified = opened.archive->verify();
        QVERIFY2(verified.ok, qPrintable(verified.problem + verified.error));
        QVERIFY(opened.archive->recordVerification(verified).isEmpty());
        QVERIFY(storeImage(*opened.archive, archiveTestImage("SN-NEW", "TM")).ok());
        QVERIFY(opened.archive->verify().ok);
    };
    {
        ArchiveOpen v1 = Archive::openAtVersion(location, 1);
        QVERIFY2(v1.archive, qPrintable(v1.error));
        QCOMPARE(v1.archive->schemaVersion(), 1);
    }
    check(location, 3);

    if (!postgres()) {
        // The version-1 file kept beside the suite.
        const QString copy = m_backends.filePath(QStringLiteral("v1.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(VARNIX_ARCHIVE_V1_FIXTURE), copy));
        QVERIFY(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner));
        ArchiveLocation fixture;
        fixture.path = copy;
        check(fixture, 2);
        ArchiveOpen again = Archive::open(fixture);
        QVERIFY(again.archive);
        const DownloadsRead list = again.archive->downloads();
        QCOMPARE(list.downloads.last().serial, QStringLiteral("SN-V1A"));
    }
}

void TestArchive::refusesNewerSchema()
{
    ArchiveLocation location;
    QVERIFY(openFresh(&location));
    {
        QSqlDatabase raw = rawConnection(location);
        QSqlQuery query(raw);
        QVERIFY2(query.exec(QStringLiteral("INSERT INTO schema_version (version, applied_at) "
                                           "VALUES (9, 'later')")),
                 qPrintable(query.lastError().text()));
    }
    const ArchiveOpen opened = Archive::open(location);
    QVERIFY(!opened.archive);
    QVERIFY2(opened.error.contains(QLatin1String("newer Varnix (schema version 9")),
             qPrintable(opened.error));
    QVERIFY2(opened.error.contains(location.text()), qPrintable(opened.error));
}

void TestArchive::damagedSqliteFileIsLeftAlone_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("not a database") << QByteArray("PK\x03\x04 a workbook, not an archive");
    QByteArray header("SQLite format 3\0", 16);
    QTest::newRow("header, then noise") << header + QByteArray(4080, '\xA5');
}

void TestArchive::damagedSqliteFileIsLeftAlone()
{
    if (postgres())
        QSKIP("an SQLite file");
    QFETCH(QByteArray, bytes);
    const QString path = m_backends.filePath(QStringLiteral("archive.sqlite"));
    QVERIFY(writeBytes(path, bytes));
    ArchiveLocation location;
    location.path = path;
    const ArchiveOpen opened = Archive::open(location);
    QVERIFY(!opened.archive);
    QVERIFY2(opened.error.contains(path), qPrintable(opened.error));
    QVERIFY2(opened.error.contains(QLatin1String("left as it is")), qPrintable(opened.error));

    Spool spool(m_backends.filePath(QStringLiteral("spool")));
    DownloadInput input;
    input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    input.source = EventKind::kDownload;
    input.torqueFile = archiveTestImage("SN-D", "TM").toFileBytes();
    const ArchiveOutcome outcome = archiveOrSpool(location, input, spool);
    QVERIFY(outcome.spooled);
    QCOMPARE(fileBytes(path), bytes);
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
}

void TestArchive::refusedLogin()
{
    if (!postgres())
        QSKIP("a server login");
    ArchiveLocation location = m_backends.freshLocation();
    location.user = QStringLiteral("nobody_here");
    const ArchiveOpen opened = Archive::open(location);
    QVERIFY(!opened.archive);
    QVERIFY2(opened.error.contains(QLatin1String("cannot connect")), qPrintable(opened.error));
    QVERIFY2(opened.error.contains(QLatin1String("nobody_here")), qPrintable(opened.error));

    location = m_backends.freshLocation();
    location.database = QStringLiteral("no_such_database");
    const ArchiveOpen missing = Archive::open(location);
    QVERIFY(!missing.archive);
    QVERIFY2(missing.error.contains(QLatin1String("no_such_database")), qPrintable(missing.error));
}

QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
