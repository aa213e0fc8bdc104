#pragma once

#include <QList>
#include <QString>

#include <utility>

#include <optional>

// Where an archive lives, parsed from its location text:
//   sqlite:PATH                              an SQLite file (created when missing)
//   postgresql://[user@]host[:port]/db       a PostgreSQL database (postgres:// too)
//   postgresql:///db?host=/socket/folder     the same through a Unix socket folder
// Other query parameters of a PostgreSQL URI (sslmode=require, service=plant ...) go to libpq
// unchanged. A password is refused: libpq's ~/.pgpass, PGPASSFILE or service file supply it.
struct ArchiveLocation {
    enum class Kind { SQLite, PostgreSQL };
    Kind kind = Kind::SQLite;
    QString path;     // SQLite: the database file
    QString host;     // PostgreSQL: host name or socket folder; empty: libpq's default
    int port = -1;    // PostgreSQL: -1 for libpq's default
    QString database; // PostgreSQL: database name; empty: libpq's default
    QString user;     // PostgreSQL: role; empty: libpq's default (the login name)
    QList<std::pair<QString, QString>> parameters; // PostgreSQL: further libpq keywords

    // The location as a message names it; parseArchiveLocation() reads it back.
    QString text() const;
    // PostgreSQL: `parameters` as libpq's "key='value' ..." connection options, with
    // connect_timeout (kDefaultConnectTimeoutSeconds) and application_name (varnix) added
    // unless the URI sets them.
    QString libpqOptions() const;
    static constexpr int kDefaultConnectTimeoutSeconds = 10;
    bool isSQLite() const { return kind == Kind::SQLite; }
};

struct ArchiveLocationParse {
    std::optional<ArchiveLocation> location;
    QString error; // names the text and what is wrong with it
};

// Parses a location text. A plain path (no scheme) is taken as an SQLite file.
ArchiveLocationParse parseArchiveLocation(const QString &text);

// The folder of the program's own data: $XDG_DATA_HOME/Varnix (QStandardPaths' data location of
// the program "Varnix", whatever the running executable calls itself).
QString archiveDataFolder();
// The default archive: archiveDataFolder()/archive.sqlite.
ArchiveLocation defaultArchiveLocation();
// Entries that could not be archived wait here: archiveDataFolder()/spool.
QString defaultSpoolFolder();

// Keys of the program's settings the window and varnix-cli read and hand down: archiving on
// or off (default on) and the location text (default: the data folder's archive.sqlite).
inline const QString kArchiveEnabledKey = QStringLiteral("archive/enabled");
inline const QString kArchiveLocationKey = QStringLiteral("archive/location");

// The location in force: `option` (--archive) when given, else $VARNIX_ARCHIVE when set, else
// `setting` (the program's settings) when not empty, else the default file.
ArchiveLocationParse chooseArchiveLocation(const QString &option, const QString &setting);
