#include "archive.h"

#include "bulkrows.h"
#include "downloadrecord.h"
#include "schema.h"
#include "torqueimage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <openssl/sha.h>
#include <pwd.h>
#include <unistd.h>

using ArchiveSchema::Dialect;

namespace {

// Appends from every process and station wait on this lock of the PostgreSQL database; in SQLite
// an immediate transaction does the same.
constexpr qint64 kChainLock = 0x5661726e6978; // "Varnix"
constexpr int kBusyTimeoutMs = 60000;
constexpr int kVerifyPage = 500;

QString sqlError(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("unknown database error");
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QString sqlError(const QSqlQuery &query)
{
    return sqlError(query.lastError());
}

// True for SQLite's words for a file that is not (or no longer) a database.
bool damagedText(const QString &why)
{
    return why.contains(QLatin1String("not a database")) ||
           why.contains(QLatin1String("malformed"));
}

QDateTime parseTime(const QString &text)
{
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid())
        time = time.toUTC();
    return time;
}

// Text as bound: an empty text is stored as '' (NOT NULL columns), never as NULL.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QString nullableText(const QVariant &value)
{
    return value.isNull() ? QString() : value.toString();
}

// One row of `events` exactly as stored; the hash is computed over these texts.
struct RawEvent {
    qint64 seq = 0;
    QString eventId;
    QString kind;
    QString takenAt;
    QString station;
    QString login;
    QString corrects;
    QString reason;
    QString content;
    QString contentHash;
    QString previousHash;
    QString hash;
};

const QString kEventColumns = QStringLiteral(
    "seq, event_id, kind, taken_at, station, login, corrects, reason, content, content_hash, "
    "previous_hash, hash");

RawEvent rawEvent(const QSqlQuery &query)
{
    RawEvent e;
    e.seq = query.value(0).toLongLong();
    e.eventId = query.value(1).toString();
    e.kind = query.value(2).toString();
    e.takenAt = query.value(3).toString();
    e.station = query.value(4).toString();
    e.login = query.value(5).toString();
    e.corrects = nullableText(query.value(6));
    e.reason = query.value(7).toString();
    e.content = query.value(8).toString();
    e.contentHash = query.value(9).toString();
    e.previousHash = query.value(10).toString();
    e.hash = query.value(11).toString();
    return e;
}

QString eventHash(const RawEvent &e)
{
    const QJsonObject header{
        {QStringLiteral("seq"), e.seq},
        {QStringLiteral("event"), e.eventId},
        {QStringLiteral("kind"), e.kind},
        {QStringLiteral("taken_at"), e.takenAt},
        {QStringLiteral("station"), e.station},
        {QStringLiteral("login"), e.login},
        {QStringLiteral("corrects"), e.corrects},
        {QStringLiteral("reason"), e.reason},
        {QStringLiteral("content_sha256"), e.contentHash},
        {QStringLiteral("previous"), e.previousHash},
    };
    return ArchiveHash::sha256(ArchiveHash::canonicalJson(header));
}

StoredEvent storedEvent(const RawEvent &e)
{
    StoredEvent s;
    s.seq = e.seq;
    s.eventId = e.eventId;
    s.kind = e.kind;
    s.takenAt = parseTime(e.takenAt);
    s.station = e.station;
    s.login = e.login;
    s.corrects = e.corrects;
    s.reason = e.reason;
    s.content = QJsonDocument::fromJson(e.content.toUtf8()).object();
    s.contentHash = e.contentHash;
    s.previousHash = e.previousHash;
    s.hash = e.hash;
    return s;
}

bool isDownloadKind(const QString &kind)
{
    return kind == EventKind::kDownload || kind == EventKind::kImport;
}

const QString kSummaryColumns =
    QStringLiteral("id, event_id, taken_at, station, login, source, file_name, model, serial, "
                   "firmware, settings, main_unit, readings, missing, file_sha256");

DownloadSummary downloadSummary(const QSqlQuery &query)
{
    DownloadSummary s;
    s.id = query.value(0).toLongLong();
    s.eventId = query.value(1).toString();
    s.takenAt = parseTime(query.value(2).toString());
    s.station = query.value(3).toString();
    s.login = query.value(4).toString();
    s.source = query.value(5).toString();
    s.fileName = query.value(6).toString();
    s.model = query.value(7).toString();
    s.serial = query.value(8).toString();
    s.firmware = query.value(9).toString();
    s.settings = QJsonDocument::fromJson(query.value(10).toString().toUtf8()).object();
    s.mainUnit = query.value(11).toString();
    s.readings = query.value(12).toInt();
    s.missing = query.value(13).toInt();
    s.fileSha256 = query.value(14).toString();
    return s;
}

QString downloadName(const DownloadSummary &s)
{
    QStringList parts;
    if (!s.model.isEmpty())
        parts << QStringLiteral("model %1").arg(s.model);
    parts << QStringLiteral("serial %1")
                 .arg(s.serial.isEmpty() ? QStringLiteral("(none)") : s.serial);
    if (!s.fileName.isEmpty())
        parts << QStringLiteral("file \"%1\"").arg(s.fileName);
    parts << QStringLiteral("taken %1").arg(archiveTimeText(s.takenAt));
    return QStringLiteral("download %1 (%2)").arg(s.id).arg(parts.join(QStringLiteral(", ")));
}

QString subjectOf(const QString &kind, const QJsonObject &content)
{
    if (isDownloadKind(kind)) {
        QStringList parts{QStringLiteral("download %1").arg(content.value(u"id").toInteger())};
        for (const char *key : {"model", "serial", "file"}) {
            const QString value = content.value(QLatin1String(key)).toString();
            if (!value.isEmpty())
                parts << value;
        }
        return parts.join(QLatin1Char(' '));
    }
    for (const char *key : {"subject", "name", "tool", "check", "id", "event"}) {
        const QJsonValue value = content.value(QLatin1String(key));
        if (value.isString() && !value.toString().isEmpty())
            return QStringLiteral("%1 %2").arg(QLatin1String(key), value.toString());
        if (value.isDouble())
            return QStringLiteral("%1 %2").arg(QLatin1String(key)).arg(value.toDouble());
    }
    return {};
}

} // namespace

// ---- helpers shared with callers ----

QString ArchiveHash::sha256(const QByteArray &bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()),
           digest);
    return QString::fromLatin1(
        QByteArray::fromRawData(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

QByteArray ArchiveHash::canonicalJson(const QJsonObject &object)
{
    // QJsonObject keeps its keys sorted, nested objects too.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QString archiveStation()
{
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("(unknown)") : host;
}

QString archiveLogin()
{
    if (const passwd *pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name != nullptr)
        return QString::fromLocal8Bit(pw->pw_name);
    for (const char *name : {"LOGNAME", "USER"}) {
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            return value;
    }
    return QStringLiteral("uid %1").arg(geteuid());
}

QString archiveTimeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// ---- opening ----

Archive::Archive(const ArchiveLocation &location, const QString &connection)
    : m_location(location)
    , m_connection(connection)
{}

Archive::~Archive()
{
    {
        QSqlDatabase database = QSqlDatabase::database(m_connection, false);
        if (database.isOpen())
            database.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

QSqlDatabase Archive::db() const
{
    return QSqlDatabase::database(m_connection, false);
}

QString Archive::failure(const QString &what, const QString &why) const
{
    return QStringLiteral("Archive \"%1\": %2: %3.").arg(m_location.text(), what, why);
}

ArchiveOpen Archive::open(const ArchiveLocation &location)
{
    return openAtVersion(location, kSchemaVersion);
}

ArchiveOpen Archive::openAtVersion(const ArchiveLocation &location, int version)
{
    const QString connection =
        QStringLiteral("varnix-archive-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const bool sqlite = location.isSQLite();
    const QString driver = sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL");
    std::unique_ptr<Archive> archive(new Archive(location, connection));
    const auto refuse = [&](const QString &what, const QString &why) {
        return ArchiveOpen{nullptr, archive->failure(what, why)};
    };
    if (!QSqlDatabase::isDriverAvailable(driver))
        return refuse(QStringLiteral("cannot open it"),
                      sqlite ? QStringLiteral("the SQLite driver of Qt SQL is not installed "
                                              "(Debian package libqt6sql6-sqlite)")
                             : QStringLiteral("the PostgreSQL driver of Qt SQL is not installed "
                                              "(Debian package libqt6sql6-psql)"));
    QSqlDatabase database = QSqlDatabase::addDatabase(driver, connection);

    if (sqlite) {
        const QFileInfo info(location.path);
        if (info.exists()) {
            if (!info.isFile())
                return refuse(QStringLiteral("cannot open it"),
                              QStringLiteral("it is not a regular file"));
            QFile file(location.path);
            if (!file.open(QIODevice::ReadOnly))
                return refuse(QStringLiteral("cannot read it"), file.errorString());
            const QByteArray header = file.read(16);
            if (file.size() > 0 && header != QByteArray("SQLite format 3\0", 16))
                return refuse(QStringLiteral("cannot open it"),
                              QStringLiteral("the file is not an SQLite database (damaged?); it "
                                             "is left as it is"));
            archive->m_readOnly = !info.isWritable();
        } else if (!QDir().mkpath(info.absolutePath())) {
            return refuse(QStringLiteral("cannot create it"),
                          QStringLiteral("the folder \"%1\" cannot be made")
                              .arg(QDir::toNativeSeparators(info.absolutePath())));
        }
        if (archive->m_readOnly) {
            // A user who may not write the file cannot make its WAL index either; such a
            // reader takes the file as it stands.
            database.setDatabaseName(
                QUrl::fromLocalFile(location.path).toString(QUrl::FullyEncoded) +
                QStringLiteral("?immutable=1"));
            database.setConnectOptions(
                QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1")
                    .arg(kBusyTimeoutMs));
        } else {
            database.setDatabaseName(location.path);
            database.setConnectOptions(
                QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        }
    } else {
        if (!location.host.isEmpty())
            database.setHostName(location.host);
        if (location.port != -1)
            database.setPort(location.port);
        if (!location.database.isEmpty())
            database.setDatabaseName(location.database);
        if (!location.user.isEmpty())
            database.setUserName(location.user);
        database.setConnectOptions(location.libpqOptions());
    }
    if (!database.open())
        return refuse(QStringLiteral("cannot connect"), sqlError(database.lastError()));

    QSqlQuery query(database);
    if (sqlite) {
        if (!query.exec(QStringLiteral("PRAGMA foreign_keys = ON")))
            return refuse(QStringLiteral("cannot open it"), sqlError(query));
    } else if (!query.exec(QStringLiteral("SET client_min_messages = warning"))) {
        return refuse(QStringLiteral("cannot open it"), sqlError(query));
    }

    const Dialect dialect = sqlite ? Dialect::SQLite : Dialect::PostgreSQL;
    const bool write = !archive->m_readOnly;
    if (write) {
        if (const QString why = archive->beginAppend(); !why.isEmpty())
            return refuse(damagedText(why) ? QStringLiteral("the file is damaged and left as it "
                                                            "is")
                                           : QStringLiteral("cannot open it"),
                          why);
    }
    QString why;
    const int current = ArchiveSchema::currentVersion(database, dialect, &why);
    const auto giveUp = [&](const QString &what, const QString &reason) {
        if (write)
            archive->rollback();
        return refuse(what, reason);
    };
    if (current < 0)
        return giveUp(damagedText(why) ? QStringLiteral("the file is damaged and left as it is")
                                       : QStringLiteral("cannot read its schema"),
                      why);
    if (current > kSchemaVersion)
        return giveUp(QStringLiteral("cannot use it"),
                      QStringLiteral("it was written by a newer Varnix (schema version %1; this "
                                     "one knows versions up to %2); it is left as it is")
                          .arg(current)
                          .arg(kSchemaVersion));
    if (current < version) {
        if (!write)
            return refuse(QStringLiteral("cannot use it"),
                          current == 0 ? QStringLiteral("the file is read-only and holds no "
                                                        "archive")
                                       : QStringLiteral("the file is read-only and needs an "
                                                        "upgrade to schema version %1")
                                             .arg(version));
        if (const QString failed = ArchiveSchema::upgrade(database, dialect, current, version);
            !failed.isEmpty())
            return giveUp(QStringLiteral("cannot upgrade it"), failed);
    }
    if (write) {
        if (const QString failed = archive->commitAppend(); !failed.isEmpty())
            return refuse(QStringLiteral("cannot upgrade it"), failed);
    }
    archive->m_version = std::max(current, version);

    // WAL lets readers (a history window) go on while another process appends.
    if (sqlite && write && !query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        return refuse(QStringLiteral("cannot open it"), sqlError(query));
    if (sqlite && write && !query.exec(QStringLiteral("PRAGMA synchronous = NORMAL")))
        return refuse(QStringLiteral("cannot open it"), sqlError(query));
    return ArchiveOpen{std::move(archive), {}};
}

// ---- appending ----

QString Archive::beginAppend()
{
    QSqlQuery query(db());
    if (m_location.isSQLite()) {
        if (!query.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return sqlError(query);
        return {};
    }
    if (!query.exec(QStringLiteral("BEGIN")))
        return sqlError(query);
    query.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(?)"));
    query.addBindValue(kChainLock);
    if (!query.exec()) {
        const QString why = sqlError(query);
        rollback();
        return why;
    }
    return {};
}

QString Archive::commitAppend()
{
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("COMMIT"))) {
        const QString why = sqlError(query);
        rollback();
        return why;
    }
    return {};
}

void Archive::rollback()
{
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("ROLLBACK")))
        return; // nothing was open
}

namespace {

// The stored event with this id, if any.
std::optional<RawEvent> findEvent(QSqlDatabase database, const QString &eventId, QString *error)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT %1 FROM events WHERE event_id = ?").arg(kEventColumns));
    query.addBindValue(eventId);
    if (!query.exec()) {
        *error = sqlError(query);
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    return rawEvent(query);
}

// Sequence number and hash of the chain's head; seq 0 and the genesis hash when empty.
bool chainHead(QSqlDatabase database, qint64 *seq, QString *hash, QString *error)
{
    QSqlQuery query(database);
    if (!query.exec(QStringLiteral("SELECT seq, hash FROM events ORDER BY seq DESC LIMIT 1"))) {
        *error = sqlError(query);
        return false;
    }
    if (query.next()) {
        *seq = query.value(0).toLongLong();
        *hash = query.value(1).toString();
    } else {
        *seq = 0;
        *hash = ArchiveHash::kGenesis;
    }
    return true;
}

QStringList eventColumns()
{
    return kEventColumns.split(QStringLiteral(", "));
}

// Adds one event row in the order of kEventColumns, for a single event and for a batch alike; an
// empty `corrects` is stored as NULL.
QString addEventRow(BulkRows &events, const RawEvent &e)
{
    return events.add({e.seq, e.eventId, e.kind, e.takenAt, e.station, e.login,
                       e.corrects.isEmpty() ? BulkRows::Value() : BulkRows::Value(e.corrects),
                       e.reason, e.content, e.contentHash, e.previousHash, e.hash});
}

RawEvent headerOf(const QString &kind, const QString &eventId, const QDateTime &takenAt,
                  const QString &station, const QString &login)
{
    RawEvent e;
    e.kind = kind;
    e.eventId = eventId;
    e.takenAt = archiveTimeText(takenAt.isValid() ? takenAt : QDateTime::currentDateTimeUtc());
    e.station = station.isEmpty() ? archiveStation() : station;
    e.login = login.isEmpty() ? archiveLogin() : login;
    return e;
}

} // namespace

AppendResult Archive::appendEvent(const QString &kind, const QString &eventId,
                                  const QJsonObject &content, const QString &corrects,
                                  const QString &reason)
{
    EventInput input;
    input.kind = kind;
    input.eventId = eventId;
    input.content = content;
    input.corrects = corrects;
    input.reason = reason;
    return appendEvent(input);
}

AppendResult Archive::appendEvent(const EventInput &input)
{
    AppendResult result;
    const QString what =
        QStringLiteral("cannot store the %1 event %2").arg(input.kind, input.eventId);
    if (input.kind.trimmed().isEmpty() || isDownloadKind(input.kind)) {
        result.error = failure(what, input.kind.trimmed().isEmpty()
                                         ? QStringLiteral("the event has no kind")
                                         : QStringLiteral("downloads are archived with their "
                                                          "torque file"));
        return result;
    }
    if (input.eventId.trimmed().isEmpty()) {
        result.error = failure(what, QStringLiteral("the event has no id"));
        return result;
    }
    if (!input.corrects.isEmpty() && input.reason.trimmed().isEmpty()) {
        result.error = failure(what, QStringLiteral("a correction needs a reason"));
        return result;
    }
    if (m_readOnly) {
        result.error = failure(what, QStringLiteral("the file is read-only"));
        return result;
    }
    RawEvent e = headerOf(input.kind, input.eventId, input.takenAt, input.station, input.login);
    e.corrects = input.corrects;
    e.reason = input.reason;
    e.content = QString::fromUtf8(ArchiveHash::canonicalJson(input.content));
    e.contentHash = ArchiveHash::sha256(e.content.toUtf8());

    if (const QString why = beginAppend(); !why.isEmpty()) {
        result.error = failure(what, why);
        return result;
    }
    QString why;
    if (const std::optional<RawEvent> existing = findEvent(db(), e.eventId, &why)) {
        rollback();
        result.event = storedEvent(*existing);
        result.alreadyStored = true;
        return result;
    }
    if (why.isEmpty() && !e.corrects.isEmpty() && !findEvent(db(), e.corrects, &why) &&
        why.isEmpty())
        why = QStringLiteral("it corrects event %1, which is not archived").arg(e.corrects);
    if (why.isEmpty() && chainHead(db(), &e.seq, &e.previousHash, &why)) {
        ++e.seq;
        e.hash = eventHash(e);
        BulkRows events(db(), QStringLiteral("events"), eventColumns());
        why = addEventRow(events, e);
        if (why.isEmpty())
            why = events.flush();
        if (why.isEmpty())
            why = commitAppend();
    }
    if (!why.isEmpty()) {
        rollback();
        result.error = failure(what, why);
        return result;
    }
    result.event = storedEvent(e);
    return result;
}

AppendResult Archive::archiveDownload(const DownloadInput &input)
{
    return archiveDownloads({input}).first();
}

namespace {

constexpr int kLookupChunk = 200;

// The stored events among these ids, by id.
bool storedEvents(QSqlDatabase database, const QStringList &ids, QHash<QString, RawEvent> *found,
                  QString *error)
{
    for (qsizetype from = 0; from < ids.size(); from += kLookupChunk) {
        const QStringList chunk = ids.mid(from, kLookupChunk);
        const QStringList marks(chunk.size(), QStringLiteral("?"));
        QSqlQuery query(database);
        query.prepare(QStringLiteral("SELECT %1 FROM events WHERE event_id IN (%2)")
                          .arg(kEventColumns, marks.join(QStringLiteral(", "))));
        for (const QString &id : chunk)
            query.addBindValue(id);
        if (!query.exec()) {
            *error = sqlError(query);
            return false;
        }
        while (query.next()) {
            const RawEvent e = rawEvent(query);
            found->insert(e.eventId, e);
        }
    }
    return true;
}

// Which of these torque file hashes are archived already.
bool archivedFiles(QSqlDatabase database, const QStringList &hashes, QSet<QString> *found,
                   QString *error)
{
    for (qsizetype from = 0; from < hashes.size(); from += kLookupChunk) {
        const QStringList chunk = hashes.mid(from, kLookupChunk);
        const QStringList marks(chunk.size(), QStringLiteral("?"));
        QSqlQuery query(database);
        query.prepare(QStringLiteral("SELECT DISTINCT file_sha256 FROM downloads WHERE "
                                     "file_sha256 IN (%1)")
                          .arg(marks.join(QStringLiteral(", "))));
        for (const QString &hash : chunk)
            query.addBindValue(hash);
        if (!query.exec()) {
            *error = sqlError(query);
            return false;
        }
        while (query.next())
            found->insert(query.value(0).toString());
    }
    return true;
}

} // namespace

QList<AppendResult> Archive::archiveDownloads(const QList<DownloadInput> &inputs)
{
    QList<AppendResult> results(inputs.size());
    const auto failAll = [&](const QString &error) {
        for (AppendResult &r : results) {
            r = AppendResult{};
            r.error = error;
        }
        return results;
    };
    if (inputs.isEmpty())
        return results;
    const QString what = inputs.size() == 1
                             ? QStringLiteral("cannot store the download %1").arg(inputs[0].eventId)
                             : QStringLiteral("cannot store %1 downloads").arg(inputs.size());
    for (const DownloadInput &input : inputs) {
        if (input.eventId.trimmed().isEmpty())
            return failAll(failure(what, QStringLiteral("a download has no event id")));
        if (!isDownloadKind(input.source))
            return failAll(failure(what, QStringLiteral("\"%1\" is neither a download nor an "
                                                        "import")
                                             .arg(input.source)));
        if (input.torqueFile.size() < TorqueImage::kFileSize)
            return failAll(
                failure(what, QStringLiteral("%1 holds %2 bytes, a torque file has %3")
                                  .arg(input.fileName.isEmpty()
                                           ? QStringLiteral("the torque file")
                                           : QStringLiteral("\"%1\"").arg(input.fileName))
                                  .arg(input.torqueFile.size())
                                  .arg(TorqueImage::kFileSize)));
    }
    if (m_readOnly)
        return failAll(failure(what, QStringLiteral("the file is read-only")));

    // Everything but the lookups is worked out before the chain is locked.
    std::vector<DownloadRecord> records;
    records.reserve(inputs.size());
    QStringList ids;
    QStringList hashes;
    for (const DownloadInput &input : inputs) {
        std::optional<DownloadRecord> record = deriveDownload(input.torqueFile);
        if (!record)
            return failAll(
                failure(what, QStringLiteral("%1 is not a torque file")
                                  .arg(input.fileName.isEmpty()
                                           ? QStringLiteral("the download")
                                           : QStringLiteral("\"%1\"").arg(input.fileName))));
        ids << input.eventId;
        if (input.onlyNewContent)
            hashes << record->summary.fileSha256;
        records.push_back(std::move(*record));
    }

    if (const QString why = beginAppend(); !why.isEmpty())
        return failAll(failure(what, why));
    QString why;
    qint64 seq = 0;
    QString previous;
    qint64 nextId = 0;
    QHash<QString, RawEvent> stored;
    QSet<QString> archived;
    if (chainHead(db(), &seq, &previous, &why) && storedEvents(db(), ids, &stored, &why) &&
        archivedFiles(db(), hashes, &archived, &why)) {
        QSqlQuery query(db());
        if (query.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM downloads")) &&
            query.next())
            nextId = query.value(0).toLongLong() + 1;
        else
            why = sqlError(query);
    }

    BulkRows events(db(), QStringLiteral("events"), eventColumns());
    BulkRows downloads(
        db(), QStringLiteral("downloads"),
        (kSummaryColumns + QStringLiteral(", torque_file")).split(QStringLiteral(", ")));
    BulkRows readings(db(), QStringLiteral("readings"),
                      {QStringLiteral("download_id"), QStringLiteral("idx"),
                       QStringLiteral("torque"), QStringLiteral("value"), QStringLiteral("unit"),
                       QStringLiteral("reading_date"), QStringLiteral("reading_time")});
    QHash<QString, qsizetype> added; // event id -> index of the input that stored it
    for (qsizetype i = 0; i < inputs.size() && why.isEmpty(); ++i) {
        const DownloadInput &input = inputs[i];
        if (const auto it = stored.constFind(input.eventId); it != stored.cend()) {
            results[i].event = storedEvent(*it);
            results[i].alreadyStored = true;
            continue;
        }
        if (const auto it = added.constFind(input.eventId); it != added.cend()) {
            results[i].event = results[*it].event;
            results[i].alreadyStored = true;
            continue;
        }
        DownloadRecord &record = records[size_t(i)];
        DownloadSummary &s = record.summary;
        if (input.onlyNewContent && archived.contains(s.fileSha256)) {
            results[i].sameContent = true;
            continue;
        }
        RawEvent e =
            headerOf(input.source, input.eventId, input.takenAt, input.station, input.login);
        s.id = nextId++;
        s.eventId = e.eventId;
        s.takenAt = parseTime(e.takenAt);
        s.station = e.station;
        s.login = e.login;
        s.source = input.source;
        s.fileName = input.fileName;
        e.seq = ++seq;
        e.previousHash = previous;
        e.content = QString::fromUtf8(
            ArchiveHash::canonicalJson(downloadSummaryObject(record, s.fileSha256)));
        e.contentHash = ArchiveHash::sha256(downloadCanonicalContent(record, s.fileSha256));
        e.hash = eventHash(e);
        why = addEventRow(events, e);
        if (!why.isEmpty())
            break;
        const QString settings = QString::fromUtf8(ArchiveHash::canonicalJson(s.settings));
        why = downloads.add({s.id, s.eventId, e.takenAt, s.station, s.login, s.source, s.fileName,
                             s.model, s.serial, s.firmware, settings, s.mainUnit, s.readings,
                             s.missing, s.fileSha256, record.torqueFile});
        for (qsizetype r = 0; r < record.readings.size() && why.isEmpty(); ++r) {
            const ArchivedReading &reading = record.readings[r];
            why = readings.add({s.id, reading.index, reading.torque, reading.value, reading.unit,
                                reading.date, reading.time});
        }
        previous = e.hash;
        archived.insert(s.fileSha256);
        added.insert(input.eventId, i);
        results[i].event = storedEvent(e);
    }
    // In the order the references run.
    for (BulkRows *rows : {&events, &downloads, &readings}) {
        if (why.isEmpty())
            why = rows->flush();
    }
    if (why.isEmpty())
        why = commitAppend();
    if (!why.isEmpty()) {
        rollback();
        return failAll(failure(what, why));
    }
    return results;
}

// ---- reading ----

EventsRead Archive::events(const QString &kind) const
{
    EventsRead result;
    QSqlQuery query(db());
    query.prepare(kind.isEmpty()
                      ? QStringLiteral("SELECT %1 FROM events ORDER BY seq").arg(kEventColumns)
                      : QStringLiteral("SELECT %1 FROM events WHERE kind = ? ORDER BY seq")
                            .arg(kEventColumns));
    if (!kind.isEmpty())
        query.addBindValue(kind);
    if (!query.exec()) {
        result.error = failure(QStringLiteral("cannot read its events"), sqlError(query));
        return result;
    }
    while (query.next())
        result.events.append(storedEvent(rawEvent(query)));
    return result;
}

AppendResult Archive::event(const QString &eventId) const
{
    AppendResult result;
    QString why;
    if (const std::optional<RawEvent> e = findEvent(db(), eventId, &why))
        result.event = storedEvent(*e);
    else
        result.error = failure(QStringLiteral("cannot read event %1").arg(eventId),
                               why.isEmpty() ? QStringLiteral("it is not archived") : why);
    return result;
}

DownloadsRead Archive::downloads(const DownloadFilter &filter) const
{
    DownloadsRead result;
    QStringList where;
    QVariantList values;
    if (!filter.serial.isEmpty()) {
        where << QStringLiteral("serial = ?");
        values << filter.serial;
    }
    if (!filter.model.isEmpty()) {
        where << QStringLiteral("model = ?");
        values << filter.model;
    }
    if (filter.since.isValid()) {
        where << QStringLiteral("taken_at >= ?");
        values << archiveTimeText(filter.since);
    }
    if (filter.until.isValid()) {
        where << QStringLiteral("taken_at <= ?");
        values << archiveTimeText(filter.until);
    }
    QString sql = QStringLiteral("SELECT %1 FROM downloads").arg(kSummaryColumns);
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY taken_at DESC, id DESC");
    if (filter.limit > 0)
        sql += QStringLiteral(" LIMIT %1").arg(filter.limit);
    QSqlQuery query(db());
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec()) {
        result.error = failure(QStringLiteral("cannot list its downloads"), sqlError(query));
        return result;
    }
    while (query.next())
        result.downloads.append(downloadSummary(query));
    return result;
}

namespace {

// The typed rows of one download; `found` false when there is no such row.
bool readDownload(QSqlDatabase database, const QString &column, const QVariant &key,
                  DownloadRecord *record, bool *found, QString *error)
{
    QSqlQuery query(database);
    query.prepare(QStringLiteral("SELECT %1, torque_file FROM downloads WHERE %2 = ?")
                      .arg(kSummaryColumns, column));
    query.addBindValue(key);
    if (!query.exec()) {
        *error = sqlError(query);
        return false;
    }
    *found = query.next();
    if (!*found)
        return true;
    record->summary = downloadSummary(query);
    record->torqueFile = query.value(15).toByteArray();
    query.finish();

    QSqlQuery readings(database);
    readings.setForwardOnly(true);
    readings.prepare(QStringLiteral("SELECT idx, torque, value, unit, reading_date, reading_time "
                                    "FROM readings WHERE download_id = ? ORDER BY idx"));
    readings.addBindValue(record->summary.id);
    if (!readings.exec()) {
        *error = sqlError(readings);
        return false;
    }
    while (readings.next()) {
        ArchivedReading r;
        r.index = readings.value(0).toInt();
        r.torque = readings.value(1).toString();
        if (!readings.value(2).isNull())
            r.value = readings.value(2).toDouble();
        r.unit = readings.value(3).toString();
        r.date = readings.value(4).toString();
        r.time = readings.value(5).toString();
        record->readings.append(r);
    }
    return true;
}

} // namespace

DownloadRead Archive::download(qint64 id) const
{
    DownloadRead result;
    DownloadRecord record;
    bool found = false;
    QString why;
    if (!readDownload(db(), QStringLiteral("id"), id, &record, &found, &why)) {
        result.error = failure(QStringLiteral("cannot read download %1").arg(id), why);
        return result;
    }
    if (!found) {
        result.error = failure(QStringLiteral("cannot read download %1").arg(id),
                               QStringLiteral("there is no such download"));
        return result;
    }
    result.download = record.summary;
    result.readings = record.readings;
    result.torqueFile = record.torqueFile;
    return result;
}

std::optional<bool> Archive::holdsTorqueFile(const QByteArray &torqueFile, QString *error) const
{
    QSqlQuery query(db());
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM downloads WHERE file_sha256 = ?"));
    query.addBindValue(ArchiveHash::sha256(torqueFile.left(TorqueImage::kFileSize)));
    if (!query.exec() || !query.next()) {
        *error = failure(QStringLiteral("cannot look up a torque file"), sqlError(query));
        return std::nullopt;
    }
    return query.value(0).toLongLong() > 0;
}

TrendRead Archive::trend(const QString &serial) const
{
    TrendRead result;
    QSqlQuery query(db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT d.id, d.taken_at, d.main_unit, COUNT(r.value), AVG(r.value), MIN(r.value), "
        "MAX(r.value) FROM downloads d LEFT JOIN readings r ON r.download_id = d.id AND "
        "r.unit = d.main_unit AND r.value IS NOT NULL WHERE d.serial = ? "
        "GROUP BY d.id, d.taken_at, d.main_unit ORDER BY d.taken_at, d.id"));
    query.addBindValue(serial);
    if (!query.exec()) {
        result.error = failure(QStringLiteral("cannot read the trend of serial %1").arg(serial),
                               sqlError(query));
        return result;
    }
    while (query.next()) {
        TrendPoint p;
        p.downloadId = query.value(0).toLongLong();
        p.takenAt = parseTime(query.value(1).toString());
        p.unit = query.value(2).toString();
        p.count = query.value(3).toInt();
        if (p.count > 0) {
            p.mean = query.value(4).toDouble();
            p.min = query.value(5).toDouble();
            p.max = query.value(6).toDouble();
        }
        result.points.append(p);
    }
    return result;
}

TrailRead Archive::trail(const QDateTime &since) const
{
    TrailRead result;
    QSqlQuery query(db());
    query.setForwardOnly(true);
    query.prepare(since.isValid()
                      ? QStringLiteral("SELECT %1 FROM events WHERE taken_at >= ? ORDER BY seq")
                            .arg(kEventColumns)
                      : QStringLiteral("SELECT %1 FROM events ORDER BY seq").arg(kEventColumns));
    if (since.isValid())
        query.addBindValue(archiveTimeText(since));
    if (!query.exec()) {
        result.error = failure(QStringLiteral("cannot read its events"), sqlError(query));
        return result;
    }
    while (query.next()) {
        const StoredEvent e = storedEvent(rawEvent(query));
        TrailEntry t;
        t.seq = e.seq;
        t.takenAt = e.takenAt;
        t.station = e.station;
        t.login = e.login;
        t.kind = e.kind;
        t.subject = subjectOf(e.kind, e.content);
        t.corrects = e.corrects;
        t.reason = e.reason;
        t.eventId = e.eventId;
        t.hash = e.hash;
        result.entries.append(t);
    }
    return result;
}

// ---- verification ----

namespace {

// Keys whose values differ between two summaries, for the message.
QStringList differingKeys(const QJsonObject &stored, const QJsonObject &rebuilt)
{
    QStringList keys;
    QStringList all = stored.keys() + rebuilt.keys();
    all.removeDuplicates();
    all.sort();
    for (const QString &key : all) {
        if (stored.value(key) != rebuilt.value(key))
            keys << key;
    }
    return keys;
}

} // namespace

VerifyResult Archive::verify() const
{
    VerifyResult result;
    qint64 expected = 1;
    QString previousHash = ArchiveHash::kGenesis;
    const auto bad = [&](const RawEvent &e, const QString &problem) {
        result.ok = false;
        result.badSeq = e.seq;
        result.badEventId = e.eventId;
        result.problem = problem;
        return result;
    };
    for (;;) {
        QSqlQuery page(db());
        page.prepare(QStringLiteral("SELECT %1 FROM events WHERE seq >= ? ORDER BY seq LIMIT %2")
                         .arg(kEventColumns)
                         .arg(kVerifyPage));
        page.addBindValue(expected);
        if (!page.exec()) {
            result.error = failure(QStringLiteral("cannot read its events"), sqlError(page));
            return result;
        }
        QList<RawEvent> events;
        while (page.next())
            events.append(rawEvent(page));
        page.finish();
        if (events.isEmpty())
            break;
        for (const RawEvent &e : events) {
            QString name = QStringLiteral("event %1 (%2 %3)").arg(e.seq).arg(e.kind, e.eventId);
            if (e.seq != expected) {
                return bad(e, QStringLiteral("%1 follows event %2: %3 missing (deleted or "
                                             "moved)")
                                  .arg(name)
                                  .arg(expected - 1)
                                  .arg(e.seq - expected == 1
                                           ? QStringLiteral("event %1 is").arg(expected)
                                           : QStringLiteral("events %1 to %2 are")
                                                 .arg(expected)
                                                 .arg(e.seq - 1)));
            }
            QByteArray content = e.content.toUtf8();
            if (isDownloadKind(e.kind)) {
                DownloadRecord record;
                bool found = false;
                QString why;
                if (!readDownload(db(), QStringLiteral("event_id"), e.eventId, &record, &found,
                                  &why)) {
                    result.error =
                        failure(QStringLiteral("cannot read the download of %1").arg(name), why);
                    return result;
                }
                if (!found) {
                    const QJsonObject summary = QJsonDocument::fromJson(content).object();
                    return bad(e, QStringLiteral("%1: its download %2 (serial %3) is no longer "
                                                 "archived")
                                      .arg(name)
                                      .arg(summary.value(u"id").toInteger())
                                      .arg(summary.value(u"serial").toString()));
                }
                name = QStringLiteral("event %1 (%2)").arg(e.seq).arg(downloadName(record.summary));
                const QString fileSha256 = ArchiveHash::sha256(record.torqueFile);
                const QJsonObject rebuilt = downloadSummaryObject(record, fileSha256);
                const QByteArray rebuiltText = ArchiveHash::canonicalJson(rebuilt);
                if (rebuiltText != content) {
                    const QStringList keys =
                        differingKeys(QJsonDocument::fromJson(content).object(), rebuilt);
                    const bool file = keys.contains(QLatin1String("torque_file_sha256")) ||
                                      keys.contains(QLatin1String("torque_file_size"));
                    return bad(e, QStringLiteral("%1: %2 changed after it was archived")
                                      .arg(name, file ? QStringLiteral("its torque file was")
                                                      : QStringLiteral("its %1 %2")
                                                            .arg(keys.join(QStringLiteral(", ")),
                                                                 keys.size() == 1
                                                                     ? QStringLiteral("was")
                                                                     : QStringLiteral("were"))));
                }
                if (ArchiveHash::sha256(downloadCanonicalContent(record, fileSha256)) !=
                    e.contentHash)
                    return bad(e, QStringLiteral("%1: its readings were changed after it was "
                                                 "archived")
                                      .arg(name));
                if (record.summary.fileSha256 != fileSha256)
                    return bad(e, QStringLiteral("%1: the stored hash of its torque file was "
                                                 "changed")
                                      .arg(name));
            } else if (ArchiveHash::sha256(content) != e.contentHash) {
                return bad(
                    e,
                    QStringLiteral("%1: its content was changed after it was archived").arg(name));
            }
            if (eventHash(e) != e.hash)
                return bad(e, QStringLiteral("%1 does not match its hash: its time, station, "
                                             "login, kind, reason or position was changed")
                                  .arg(name));
            if (e.previousHash != previousHash)
                return bad(e, QStringLiteral("%1 does not follow event %2: an event was removed, "
                                             "inserted or reordered")
                                  .arg(name)
                                  .arg(e.seq - 1));
            previousHash = e.hash;
            ++expected;
            ++result.count;
        }
    }

    // A download whose event was removed with it leaves no gap when it was the last event, but
    // its typed row is still there.
    QSqlQuery orphans(db());
    if (!orphans.exec(
            QStringLiteral(
                "SELECT %1 FROM downloads d WHERE NOT EXISTS (SELECT 1 FROM events e WHERE "
                "e.event_id = d.event_id) ORDER BY d.id LIMIT 1")
                .arg(kSummaryColumns))) {
        result.error = failure(QStringLiteral("cannot read its downloads"), sqlError(orphans));
        return result;
    }
    if (orphans.next()) {
        const DownloadSummary s = downloadSummary(orphans);
        RawEvent e;
        e.eventId = s.eventId;
        return bad(e,
                   QStringLiteral("%1 has no event: its event was removed").arg(downloadName(s)));
    }
    result.ok = true;
    result.headHash = result.count > 0 ? previousHash : QString();
    return result;
}

QString Archive::recordVerification(const VerifyResult &result)
{
    const QString what = QStringLiteral("cannot keep the verification");
    if (m_version < 2)
        return failure(what, QStringLiteral("the schema is too old"));
    if (m_readOnly)
        return failure(what, QStringLiteral("the file is read-only"));
    QSqlQuery query(db());
    query.prepare(QStringLiteral("INSERT INTO verifications (verified_at, station, login, ok, "
                                 "events, head_hash, problem) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    query.addBindValue(archiveTimeText(QDateTime::currentDateTimeUtc()));
    query.addBindValue(archiveStation());
    query.addBindValue(archiveLogin());
    query.addBindValue(result.ok ? 1 : 0);
    query.addBindValue(result.count);
    query.addBindValue(textValue(result.headHash));
    query.addBindValue(textValue(result.ok ? QString() : result.problem + result.error));
    if (!query.exec())
        return failure(what, sqlError(query));
    return {};
}

std::optional<VerificationRecord> Archive::lastVerification(QString *error) const
{
    if (m_version < 2)
        return std::nullopt;
    QSqlQuery query(db());
    if (!query.exec(QStringLiteral("SELECT verified_at, station, login, ok, events, head_hash, "
                                   "problem FROM verifications ORDER BY verified_at DESC "
                                   "LIMIT 1"))) {
        *error = failure(QStringLiteral("cannot read the last verification"), sqlError(query));
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    VerificationRecord r;
    r.verifiedAt = parseTime(query.value(0).toString());
    r.station = query.value(1).toString();
    r.login = query.value(2).toString();
    r.ok = query.value(3).toInt() != 0;
    r.count = query.value(4).toLongLong();
    r.headHash = query.value(5).toString();
    r.problem = query.value(6).toString();
    return r;
}
