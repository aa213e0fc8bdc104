#include "archivelocation.h"

#include <QDir>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

namespace {

QString quotedOption(const QString &key, const QString &value)
{
    QString escaped = value;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("%1='%2'").arg(key, escaped);
}

ArchiveLocationParse refused(const QString &text, const QString &why)
{
    // A password never reaches a message.
    if (why.contains(QLatin1String("password"))) {
        const QUrl url(text);
        return {std::nullopt,
                QStringLiteral("The archive location \"%1\" cannot be used: %2.")
                    .arg(url.toDisplayString(QUrl::RemovePassword | QUrl::RemoveQuery), why)};
    }
    return {std::nullopt,
            QStringLiteral("The archive location \"%1\" cannot be used: %2.").arg(text, why)};
}

ArchiveLocationParse parsePostgres(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return refused(text, QStringLiteral("it is not a valid URI (%1)").arg(url.errorString()));
    if (!url.password().isEmpty())
        return refused(text, QStringLiteral("it holds a password; Varnix never keeps database "
                                            "passwords, put it in ~/.pgpass instead"));
    ArchiveLocation location;
    location.kind = ArchiveLocation::Kind::PostgreSQL;
    location.host = url.host();
    location.user = url.userName();
    if (url.port() != -1)
        location.port = url.port();
    QString path = url.path();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    if (path.contains(QLatin1Char('/')))
        return refused(text, QStringLiteral("the database name \"%1\" holds a \"/\"").arg(path));
    location.database = path;

    const QUrlQuery query(url);
    for (const auto &[key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (key == QLatin1String("host")) {
            location.host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            location.port = value.toInt(&ok);
            if (!ok || location.port < 1 || location.port > 65535)
                return refused(text, QStringLiteral("the port \"%1\" is not a number from 1 "
                                                    "to 65535")
                                         .arg(value));
        } else if (key == QLatin1String("dbname")) {
            location.database = value;
        } else if (key == QLatin1String("user")) {
            location.user = value;
        } else if (key == QLatin1String("password")) {
            return refused(text, QStringLiteral("it holds a password; Varnix never keeps "
                                                "database passwords, put it in ~/.pgpass "
                                                "instead"));
        } else if (key.isEmpty() || !std::all_of(key.begin(), key.end(), [](QChar c) {
                       return c.isLetterOrNumber() || c == QLatin1Char('_');
                   })) {
            return refused(text, QStringLiteral("\"%1\" is not a connection parameter").arg(key));
        } else {
            location.parameters.append({key, value});
        }
    }
    return {location, {}};
}

} // namespace

QString ArchiveLocation::text() const
{
    if (kind == Kind::SQLite)
        return QStringLiteral("sqlite:") + QDir::toNativeSeparators(path);
    // A socket folder goes into the query, and the user and port with it, since an authority
    // of a user without a host does not read back.
    const bool socket = host.startsWith(QLatin1Char('/'));
    QString authority;
    QUrlQuery query;
    if (socket) {
        query.addQueryItem(QStringLiteral("host"), host);
        if (port != -1)
            query.addQueryItem(QStringLiteral("port"), QString::number(port));
        if (!user.isEmpty())
            query.addQueryItem(QStringLiteral("user"), user);
    } else {
        if (!user.isEmpty())
            authority = QString::fromUtf8(QUrl::toPercentEncoding(user)) + QLatin1Char('@');
        authority += host;
        if (port != -1)
            authority += QLatin1Char(':') + QString::number(port);
    }
    for (const auto &[key, value] : parameters)
        query.addQueryItem(key, value);
    QString result = QStringLiteral("postgresql://%1/%2")
                         .arg(authority, QString::fromUtf8(QUrl::toPercentEncoding(database)));
    if (!query.isEmpty())
        result += QLatin1Char('?') + query.toString(QUrl::PrettyDecoded);
    return result;
}

QString ArchiveLocation::libpqOptions() const
{
    QStringList options;
    bool timeout = false;
    bool application = false;
    for (const auto &[key, value] : parameters) {
        options << quotedOption(key, value);
        timeout = timeout || key == QLatin1String("connect_timeout");
        application = application || key == QLatin1String("application_name");
    }
    // An unreachable server fails within seconds instead of holding the window for as long as
    // the network takes to give up.
    if (!timeout)
        options << quotedOption(QStringLiteral("connect_timeout"),
                                QString::number(kDefaultConnectTimeoutSeconds));
    if (!application)
        options << quotedOption(QStringLiteral("application_name"), QStringLiteral("varnix"));
    return options.join(QLatin1Char(' '));
}

ArchiveLocationParse parseArchiveLocation(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return refused(text, QStringLiteral("it is empty"));
    if (trimmed.startsWith(QLatin1String("postgresql://")) ||
        trimmed.startsWith(QLatin1String("postgres://")))
        return parsePostgres(trimmed);
    if (trimmed.startsWith(QLatin1String("sqlite:"))) {
        QString path = trimmed.mid(7);
        // sqlite:///abs/path is accepted as well as sqlite:/abs/path.
        if (path.startsWith(QLatin1String("///")))
            path.remove(0, 2);
        if (path.isEmpty())
            return refused(text, QStringLiteral("no file is named after \"sqlite:\""));
        ArchiveLocation location;
        location.path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
        return {location, {}};
    }
    // A scheme (letters before "://" or a short word before ":") that is not ours.
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    if (colon > 1) {
        const QString scheme = trimmed.left(colon);
        if (std::all_of(scheme.begin(), scheme.end(), [](QChar c) {
                return c.isLetterOrNumber() || c == QLatin1Char('+') || c == QLatin1Char('-') ||
                       c == QLatin1Char('.');
            }))
            return refused(text, QStringLiteral("\"%1\" is not a known scheme; use sqlite:PATH or "
                                                "postgresql://HOST/DATABASE")
                                     .arg(scheme));
    }
    ArchiveLocation location;
    location.path = QDir::cleanPath(QDir::current().absoluteFilePath(trimmed));
    return {location, {}};
}

QString archiveDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Varnix");
}

ArchiveLocation defaultArchiveLocation()
{
    ArchiveLocation location;
    location.path = archiveDataFolder() + QStringLiteral("/archive.sqlite");
    return location;
}

QString defaultSpoolFolder()
{
    return archiveDataFolder() + QStringLiteral("/spool");
}

ArchiveLocationParse chooseArchiveLocation(const QString &option, const QString &setting)
{
    if (!option.isEmpty())
        return parseArchiveLocation(option);
    if (qEnvironmentVariableIsSet("VARNIX_ARCHIVE"))
        return parseArchiveLocation(qEnvironmentVariable("VARNIX_ARCHIVE"));
    if (!setting.trimmed().isEmpty())
        return parseArchiveLocation(setting);
    return {defaultArchiveLocation(), {}};
}
