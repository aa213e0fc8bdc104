#include "schema.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace ArchiveSchema {

namespace {

struct Types {
    const char *integer; // 64-bit integer
    const char *real;    // double
    const char *blob;
};

Types types(Dialect dialect)
{
    if (dialect == Dialect::PostgreSQL)
        return {"BIGINT", "DOUBLE PRECISION", "BYTEA"};
    return {"INTEGER", "REAL", "BLOB"};
}

} // namespace

QStringList migration(int version, Dialect dialect)
{
    const Types t = types(dialect);
    const auto sql = [&](const char *text) {
        return QString::fromLatin1(text)
            .replace(QLatin1String("$INT"), QLatin1String(t.integer))
            .replace(QLatin1String("$REAL"), QLatin1String(t.real))
            .replace(QLatin1String("$BLOB"), QLatin1String(t.blob));
    };
    switch (version) {
    case 1:
        return {
            sql("CREATE TABLE schema_version (version $INT NOT NULL PRIMARY KEY, "
                "applied_at TEXT NOT NULL)"),
            // The chain. content: canonical JSON of the event's own data (for a download its
            // summary; its readings and torque file live in the typed tables below).
            sql("CREATE TABLE events (seq $INT NOT NULL PRIMARY KEY, "
                "event_id TEXT NOT NULL UNIQUE, kind TEXT NOT NULL, taken_at TEXT NOT NULL, "
                "station TEXT NOT NULL, login TEXT NOT NULL, corrects TEXT, "
                "reason TEXT NOT NULL, content TEXT NOT NULL, content_hash TEXT NOT NULL, "
                "previous_hash TEXT NOT NULL, hash TEXT NOT NULL)"),
            sql("CREATE INDEX events_kind ON events (kind, seq)"),
            sql("CREATE INDEX events_taken ON events (taken_at)"),
            sql("CREATE TABLE downloads (id $INT NOT NULL PRIMARY KEY, "
                "event_id TEXT NOT NULL UNIQUE, taken_at TEXT NOT NULL, station TEXT NOT NULL, "
                "login TEXT NOT NULL, source TEXT NOT NULL, file_name TEXT NOT NULL, "
                "model TEXT NOT NULL, serial TEXT NOT NULL, firmware TEXT NOT NULL, "
                "settings TEXT NOT NULL, main_unit TEXT NOT NULL, readings $INT NOT NULL, "
                "missing $INT NOT NULL, file_sha256 TEXT NOT NULL, torque_file $BLOB NOT NULL)"),
            sql("CREATE INDEX downloads_serial ON downloads (serial, taken_at)"),
            sql("CREATE INDEX downloads_taken ON downloads (taken_at)"),
            sql("CREATE INDEX downloads_file ON downloads (file_sha256)"),
            sql("CREATE TABLE readings (download_id $INT NOT NULL REFERENCES downloads (id), "
                "idx $INT NOT NULL, torque TEXT NOT NULL, value $REAL, unit TEXT NOT NULL, "
                "reading_date TEXT NOT NULL, reading_time TEXT NOT NULL, "
                "PRIMARY KEY (download_id, idx))"),
        };
    case 2:
        return {
            // The list by model is an index look-up too.
            sql("CREATE INDEX downloads_model ON downloads (model, taken_at)"),
            // Outcomes of verifications, for the history window; added to, never changed.
            sql("CREATE TABLE verifications (verified_at TEXT NOT NULL, station TEXT NOT NULL, "
                "login TEXT NOT NULL, ok $INT NOT NULL, events $INT NOT NULL, "
                "head_hash TEXT NOT NULL, problem TEXT NOT NULL)"),
            sql("CREATE INDEX verifications_time ON verifications (verified_at)"),
        };
    default:
        return {};
    }
}

int currentVersion(QSqlDatabase &db, Dialect dialect, QString *error)
{
    QSqlQuery query(db);
    const QString exists =
        dialect == Dialect::SQLite
            ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                             "name = 'schema_version'")
            : QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE "
                             "table_schema = current_schema() AND table_name = 'schema_version'");
    if (!query.exec(exists) || !query.next()) {
        *error = query.lastError().text();
        return -1;
    }
    if (query.value(0).toInt() == 0)
        return 0;
    if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")) || !query.next()) {
        *error = query.lastError().text();
        return -1;
    }
    return query.value(0).toInt();
}

QString upgrade(QSqlDatabase &db, Dialect dialect, int from, int target)
{
    QSqlQuery query(db);
    for (int version = from + 1; version <= target; ++version) {
        for (const QString &statement : migration(version, dialect)) {
            if (!query.exec(statement))
                return QStringLiteral("upgrading to version %1 failed: %2")
                    .arg(version)
                    .arg(query.lastError().text());
        }
        query.prepare(
            QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)"));
        query.addBindValue(version);
        query.addBindValue(
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
        if (!query.exec())
            return QStringLiteral("recording version %1 failed: %2")
                .arg(version)
                .arg(query.lastError().text());
    }
    return {};
}

} // namespace ArchiveSchema
