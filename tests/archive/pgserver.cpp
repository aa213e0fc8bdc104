#include "pgserver.h"

#include <QDir>
#include <QProcess>
#include <QVersionNumber>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kRole = QStringLiteral("varnix");

bool asRoot()
{
    return geteuid() == 0;
}

} // namespace

PgServer::PgServer()
    : m_bin(binFolder())
{}

PgServer::~PgServer()
{
    if (m_running)
        stop();
}

QString PgServer::binFolder()
{
    const QDir root(QStringLiteral("/usr/lib/postgresql"));
    QString best;
    QVersionNumber bestVersion;
    for (const QString &name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVersionNumber version = QVersionNumber::fromString(name);
        if (QFile::exists(root.filePath(name + QStringLiteral("/bin/pg_ctl"))) &&
            version > bestVersion) {
            bestVersion = version;
            best = root.filePath(name + QStringLiteral("/bin"));
        }
    }
    return best;
}

QString PgServer::socketFolder() const
{
    return m_dir ? m_dir->path() + QStringLiteral("/socket") : QString();
}

bool PgServer::run(const QString &program, const QStringList &arguments, QString *output,
                   bool asServerUser)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("PGTZ"), QStringLiteral("UTC"));
    // The server's own settings come from the command line only.
    for (const char *name : {"PGHOST", "PGPORT", "PGDATABASE", "PGUSER", "PGSERVICE",
                             "PGSERVICEFILE", "PGPASSFILE", "PGOPTIONS"})
        env.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = m_bin + QLatin1Char('/') + program;
    if (asRoot() && asServerUser)
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), QStringLiteral("postgres"),
                                  QStringLiteral("--"), path} +
                          arguments);
    else
        process.start(path, arguments);
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        m_error = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    const QString text = QString::fromLocal8Bit(process.readAll());
    if (output)
        *output = text;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QStringLiteral("%1 %2 failed: %3").arg(program, arguments.join(u' '), text);
        return false;
    }
    return true;
}

bool PgServer::start()
{
    if (m_running)
        return true;
    if (m_bin.isEmpty()) {
        m_error = QStringLiteral("no PostgreSQL server under /usr/lib/postgresql (Debian package "
                                 "postgresql)");
        return false;
    }
    if (!m_created) {
        m_dir =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/varnix-pg-XXXXXX"));
        if (!m_dir->isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString data = m_dir->path() + QStringLiteral("/data");
        if (!QDir().mkpath(data) || !QDir().mkpath(socketFolder())) {
            m_error = QStringLiteral("cannot make the server's folders");
            return false;
        }
        if (asRoot()) {
            const passwd *pg = getpwnam("postgres");
            if (pg == nullptr) {
                m_error = QStringLiteral("there is no system user postgres");
                return false;
            }
            // The server user must reach its folders; the socket folder is open to the tests.
            if (chmod(QFile::encodeName(m_dir->path()).constData(), 0755) != 0 ||
                chown(QFile::encodeName(data).constData(), pg->pw_uid, pg->pw_gid) != 0 ||
                chown(QFile::encodeName(socketFolder()).constData(), pg->pw_uid, pg->pw_gid) != 0 ||
                chmod(QFile::encodeName(data).constData(), 0700) != 0 ||
                chmod(QFile::encodeName(socketFolder()).constData(), 0777) != 0) {
                m_error = QStringLiteral("cannot hand the server's folders to postgres");
                return false;
            }
        }
        if (!run(QStringLiteral("initdb"),
                 {QStringLiteral("-D"), data, QStringLiteral("-U"), kRole, QStringLiteral("-A"),
                  QStringLiteral("trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                  QStringLiteral("--no-sync")}))
            return false;
        m_created = true;
    }
    const QString options =
        QStringLiteral("-c listen_addresses='' -c unix_socket_directories='%1' -c fsync=off "
                       "-c max_connections=40")
            .arg(socketFolder());
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"), QStringLiteral("-l"),
              socketFolder() + QStringLiteral("/server.log"), QStringLiteral("-o"), options,
              QStringLiteral("-w"), QStringLiteral("start")}))
        return false;
    m_running = true;
    return true;
}

bool PgServer::stop()
{
    if (!m_running)
        return true;
    if (!run(QStringLiteral("pg_ctl"),
             {QStringLiteral("-D"), m_dir->path() + QStringLiteral("/data"), QStringLiteral("-m"),
              QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")}))
        return false;
    m_running = false;
    return true;
}

QString PgServer::locationOf(const QString &database) const
{
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(database, socketFolder(), kRole);
}

bool PgServer::psql(const QString &database, const QString &sql, QString *output)
{
    return run(QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-At"), QStringLiteral("-h"),
                socketFolder(), QStringLiteral("-U"), kRole, QStringLiteral("-d"), database,
                QStringLiteral("-c"), sql},
               output, false);
}

QString PgServer::createDatabase(const QString &name)
{
    if (!psql(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE \"%1\"").arg(name)))
        return {};
    return locationOf(name);
}
