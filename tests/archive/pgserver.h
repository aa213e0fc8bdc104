#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A private PostgreSQL server for one test suite: initdb and pg_ctl from Debian's PostgreSQL bin
// folder on a temporary folder, listening only on a Unix socket in that folder (no TCP), with
// trust authentication for the role "varnix". When the tests run as root the server runs as the
// system user postgres (initdb refuses root). stop() or the destructor shuts it down.
class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // Creates the cluster on the first call and starts the server; false with errorString().
    bool start();
    bool stop();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }

    // The folder of the server's socket.
    QString socketFolder() const;
    // A new, empty database; its archive location text ("postgresql:///NAME?host=...&user=...")
    // or an empty string with errorString().
    QString createDatabase(const QString &name);
    QString locationOf(const QString &database) const;
    // Runs psql on `database` with one SQL command; false with errorString() on failure.
    bool psql(const QString &database, const QString &sql, QString *output = nullptr);
    // Debian's folder of the server programs, e.g. /usr/lib/postgresql/15/bin; empty when none.
    static QString binFolder();

private:
    bool run(const QString &program, const QStringList &arguments, QString *output = nullptr,
             bool asServerUser = true);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_bin;
    bool m_created = false;
    bool m_running = false;
    QString m_error;
};
