#include "spool.h"

#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kFormat = QStringLiteral("varnix-spool-1");

QString shownFolder(const QString &folder)
{
    return QStringLiteral("\"%1\"").arg(shownPath(folder));
}

} // namespace

Spool::Spool(const QString &folder)
    : m_folder(folder)
{}

QString Spool::entryPath(const QString &eventId) const
{
    // Event ids are UUIDs; anything else is reduced to characters safe in a file name.
    QString name;
    for (const QChar c : eventId)
        name += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('-')
                    ? c
                    : QLatin1Char('_');
    return m_folder + QLatin1Char('/') + name + QStringLiteral(".json");
}

QString Spool::keep(const QString &eventId, const QJsonObject &entry)
{
    if (eventId.trimmed().isEmpty())
        return QStringLiteral("Cannot keep an entry without an event id in the spool.");
    if (!QDir().mkpath(m_folder))
        return QStringLiteral("Cannot keep the entry in the spool: the folder %1 cannot be made.")
            .arg(shownFolder(m_folder));
    const QString path = entryPath(eventId);
    if (const QString why =
            writeUserFile(path, QJsonDocument(entry).toJson(QJsonDocument::Indented));
        !why.isEmpty())
        return QStringLiteral("Cannot keep the entry in the spool \"%1\": %2.")
            .arg(shownPath(path), why);
    return {};
}

namespace {

// The fields every entry starts with. An empty time, station or login is filled in now.
QJsonObject entryHeader(const QString &type, const QString &eventId, const QDateTime &takenAt,
                        const QString &station, const QString &login)
{
    return QJsonObject{
        {QStringLiteral("format"), kFormat},
        {QStringLiteral("type"), type},
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("taken_at"),
         archiveTimeText(takenAt.isValid() ? takenAt : QDateTime::currentDateTimeUtc())},
        {QStringLiteral("station"), station.isEmpty() ? archiveStation() : station},
        {QStringLiteral("login"), login.isEmpty() ? archiveLogin() : login},
    };
}

} // namespace

QString Spool::keepDownload(const DownloadInput &input)
{
    QJsonObject entry = entryHeader(QStringLiteral("download"), input.eventId, input.takenAt,
                                    input.station, input.login);
    entry.insert(QStringLiteral("source"), input.source);
    entry.insert(QStringLiteral("file"), input.fileName);
    entry.insert(QStringLiteral("torque_file"), QString::fromLatin1(input.torqueFile.toBase64()));
    return keep(input.eventId, entry);
}

QString Spool::keepEvent(const EventInput &input)
{
    QJsonObject entry = entryHeader(QStringLiteral("event"), input.eventId, input.takenAt,
                                    input.station, input.login);
    entry.insert(QStringLiteral("kind"), input.kind);
    entry.insert(QStringLiteral("content"), input.content);
    entry.insert(QStringLiteral("corrects"), input.corrects);
    entry.insert(QStringLiteral("reason"), input.reason);
    return keep(input.eventId, entry);
}

namespace {

struct Entry {
    QString path;
    QString takenAt;
    QJsonObject object;
    QString error;
};

Entry readEntry(const QString &path)
{
    Entry entry;
    entry.path = path;
    QFile file;
    if (const QString why = openRegularFile(file, path); !why.isEmpty()) {
        entry.error = why;
        return entry;
    }
    QJsonParseError parse;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError || !document.isObject() ||
        document.object().value(u"format").toString() != kFormat) {
        entry.error = QStringLiteral("it is not a spool entry of this program");
        return entry;
    }
    entry.object = document.object();
    entry.takenAt = entry.object.value(u"taken_at").toString();
    return entry;
}

QList<Entry> readEntries(const QString &folder)
{
    QList<Entry> entries;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        entries.append(readEntry(dir.filePath(name)));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.takenAt < b.takenAt; });
    return entries;
}

} // namespace

QStringList Spool::entries() const
{
    QStringList paths;
    for (const Entry &entry : readEntries(m_folder))
        paths << entry.path;
    return paths;
}

Spool::SyncResult Spool::syncInto(Archive &archive)
{
    SyncResult result;
    const QList<Entry> entries = readEntries(m_folder);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries[i];
        if (!entry.error.isEmpty()) {
            result.errors << QStringLiteral("The spool entry \"%1\" cannot be read: %2; it is "
                                            "left in place.")
                                 .arg(shownPath(entry.path), entry.error);
            ++result.left;
            continue;
        }
        const QJsonObject &o = entry.object;
        const QDateTime takenAt = QDateTime::fromString(entry.takenAt, Qt::ISODateWithMs);
        AppendResult stored;
        if (o.value(u"type").toString() == QLatin1String("download")) {
            DownloadInput input;
            input.eventId = o.value(u"event_id").toString();
            input.source = o.value(u"source").toString();
            input.fileName = o.value(u"file").toString();
            input.torqueFile =
                QByteArray::fromBase64(o.value(u"torque_file").toString().toLatin1());
            input.takenAt = takenAt;
            input.station = o.value(u"station").toString();
            input.login = o.value(u"login").toString();
            stored = archive.archiveDownload(input);
        } else {
            EventInput input;
            input.eventId = o.value(u"event_id").toString();
            input.kind = o.value(u"kind").toString();
            input.content = o.value(u"content").toObject();
            input.corrects = o.value(u"corrects").toString();
            input.reason = o.value(u"reason").toString();
            input.takenAt = takenAt;
            input.station = o.value(u"station").toString();
            input.login = o.value(u"login").toString();
            stored = archive.appendEvent(input);
        }
        if (!stored.ok()) {
            result.errors << QStringLiteral("The spool entry \"%1\" was not archived: %2")
                                 .arg(shownPath(entry.path), stored.error);
            result.left += int(entries.size() - i);
            break;
        }
        if (stored.alreadyStored)
            ++result.alreadyStored;
        else
            ++result.stored;
        if (!QFile::remove(entry.path)) {
            result.errors << QStringLiteral("The spool entry \"%1\" was archived but cannot be "
                                            "removed; it will not be archived twice.")
                                 .arg(shownPath(entry.path));
            ++result.left;
        }
    }
    return result;
}

ArchiveOutcome archiveOrSpool(const ArchiveLocation &location, const DownloadInput &input,
                              Spool &spool)
{
    ArchiveOutcome outcome;
    QString why;
    ArchiveOpen opened = Archive::open(location);
    if (opened.archive) {
        const AppendResult stored = opened.archive->archiveDownload(input);
        if (stored.ok()) {
            outcome.archived = true;
            outcome.spoolSync = spool.syncInto(*opened.archive);
            return outcome;
        }
        why = stored.error;
    } else {
        why = opened.error;
    }
    if (const QString kept = spool.keepDownload(input); !kept.isEmpty()) {
        outcome.message = QStringLiteral("%1 %2").arg(why, kept);
        return outcome;
    }
    outcome.spooled = true;
    outcome.message = QStringLiteral("%1 The entry is kept in %2 and will be archived later.")
                          .arg(why, shownFolder(spool.folder()));
    return outcome;
}
