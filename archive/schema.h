#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// The archive's schema, one entry per version, applied in turn. Internal to archive/.
//
// Each version lists the statements that take a database of the version before it to this one.
// A new version is added at the end; a released one never changes, since databases of every
// earlier version must still be upgraded by replaying the list from where they stand.
namespace ArchiveSchema {

enum class Dialect { SQLite, PostgreSQL };

// The statements of version `version` (1-based) for `dialect`.
QStringList migration(int version, Dialect dialect);

// The version the database stands at: 0 for an empty database. Sets `error` when it cannot be
// read. Must run inside the transaction that may upgrade it.
int currentVersion(QSqlDatabase &db, Dialect dialect, QString *error);

// Applies versions currentVersion()+1 .. target, recording each. Inside the caller's
// transaction; returns an empty string or the failing statement's error.
QString upgrade(QSqlDatabase &db, Dialect dialect, int from, int target);

} // namespace ArchiveSchema
