#include "archivecommands.h"

#include "archive.h"
#include "clioutput.h"
#include "commands.h"
#include "displaytext.h"
#include "downloadinput.h"
#include "exportsheet.h"
#include "programsettings.h"
#include "spool.h"
#include "statistics.h"
#include "terminaltext.h"
#include "torquefile.h"
#include "userfiles.h"

#include <QCommandLineParser>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTimeZone>
#include <QUuid>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int kImportBatch = 100;

int printed(const QString &text)
{
    return printOut(text) ? kExitOk : kExitFailure;
}

QString json(const QJsonValue &value)
{
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

QString localTime(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A DATE of --since or --until: YYYY-MM-DD (the whole local day) or an ISO 8601 date and time.
std::optional<QDateTime> parseDate(const QString &text, bool endOfDay)
{
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (date.isValid() && text.size() == 10)
        return endOfDay ? QDateTime(date, QTime(23, 59, 59, 999)) : QDateTime(date, QTime(0, 0));
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (time.isValid())
        return time;
    return std::nullopt;
}

struct Context {
    QCommandLineParser parser;
    QStringList arguments; // after "archive": the sub-command and its arguments
    std::optional<ArchiveLocation> location;
};

int usage(const QString &message)
{
    printError(message);
    printError(QStringLiteral("Try 'varnix-cli --help'."));
    return kExitUsage;
}

// Opens the archive in force; the message on stderr when it cannot.
std::unique_ptr<Archive> openArchive(const Context &context)
{
    ArchiveOpen opened = Archive::open(*context.location);
    if (!opened.archive)
        printError(opened.error);
    return std::move(opened.archive);
}

// Whether a read failed: a download's read has no download, the others carry an error.
bool readFailed(const DownloadRead &read)
{
    return !read.download;
}

template <typename Read> bool readFailed(const Read &read)
{
    return !read.error.isEmpty();
}

// One read of the archive in force, `query(archive)`; nullopt, with the message on stderr, when
// the archive does not open or the read fails.
template <typename Query>
auto readArchive(const Context &context, Query query)
    -> std::optional<decltype(query(std::declval<Archive &>()))>
{
    const std::unique_ptr<Archive> archive = openArchive(context);
    if (!archive)
        return std::nullopt;
    auto read = query(*archive);
    if (readFailed(read)) {
        printError(read.error);
        return std::nullopt;
    }
    return read;
}

// A JSON array of `items`, one `toJson(item)` each, on stdout.
template <typename Item, typename ToJson>
int printedJsonList(const QList<Item> &items, ToJson toJson)
{
    QJsonArray list;
    for (const Item &item : items)
        list.append(toJson(item));
    return printed(json(list));
}

QJsonObject downloadJson(const DownloadSummary &d)
{
    return QJsonObject{
        {QStringLiteral("id"), d.id},
        {QStringLiteral("event"), d.eventId},
        {QStringLiteral("taken_at"), archiveTimeText(d.takenAt)},
        {QStringLiteral("station"), d.station},
        {QStringLiteral("operator"), d.login},
        {QStringLiteral("source"), d.source},
        {QStringLiteral("file"), d.fileName},
        {QStringLiteral("model"), d.model},
        {QStringLiteral("serial"), d.serial},
        {QStringLiteral("firmware"), d.firmware},
        {QStringLiteral("readings"), d.readings},
        {QStringLiteral("missing"), d.missing},
    };
}

QJsonValue optionalJson(const std::optional<double> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Columns padded to their widest cell.
QString table(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    QString text;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        text += line.trimmed() + QLatin1Char('\n');
    }
    return text;
}

std::optional<qint64> downloadId(const QString &text)
{
    bool ok = false;
    const qint64 id = text.toLongLong(&ok);
    if (!ok || id < 1)
        return std::nullopt;
    return id;
}

int runList(const Context &context)
{
    DownloadFilter filter;
    filter.serial = context.parser.value(QStringLiteral("serial"));
    filter.model = context.parser.value(QStringLiteral("model"));
    for (const char *name : {"since", "until"}) {
        const QString option = QLatin1String(name);
        if (!context.parser.isSet(option))
            continue;
        const std::optional<QDateTime> time =
            parseDate(context.parser.value(option), option == QLatin1String("until"));
        if (!time)
            return usage(QStringLiteral("--%1 needs a date (YYYY-MM-DD) or an ISO 8601 time: "
                                        "\"%2\".")
                             .arg(option, context.parser.value(option)));
        (option == QLatin1String("since") ? filter.since : filter.until) = *time;
    }
    const std::optional<DownloadsRead> read =
        readArchive(context, [&](Archive &archive) { return archive.downloads(filter); });
    if (!read)
        return kExitFailure;
    if (context.parser.isSet(QStringLiteral("json")))
        return printedJsonList(read->downloads, downloadJson);
    QList<QStringList> rows{
        {QStringLiteral("ID"), QStringLiteral("Taken"), QStringLiteral("Station"),
         QStringLiteral("Model"), QStringLiteral("Serial"), QStringLiteral("Readings"),
         QStringLiteral("Missing"), QStringLiteral("Source"), QStringLiteral("File")}};
    for (const DownloadSummary &d : read->downloads)
        rows.append({QString::number(d.id), localTime(d.takenAt), withoutControls(d.station),
                     withoutControls(d.model), withoutControls(d.serial),
                     QString::number(d.readings), QString::number(d.missing), d.source,
                     withoutControls(d.fileName)});
    return printed(table(rows));
}

int runShowDownload(const Context &context, qint64 id)
{
    const std::optional<DownloadRead> read =
        readArchive(context, [&](Archive &archive) { return archive.download(id); });
    if (!read)
        return kExitFailure;
    const DownloadSummary &d = *read->download;
    const std::optional<TorqueImage> image = TorqueImage::fromFileBytes(read->torqueFile);
    QString text = QStringLiteral("Download %1 (%2), taken %3 on %4 by %5\nEvent: %6\n")
                       .arg(d.id)
                       .arg(d.source, localTime(d.takenAt), withoutControls(d.station),
                            withoutControls(d.login), d.eventId);
    if (!d.fileName.isEmpty())
        text += QStringLiteral("File: %1\n").arg(withoutControls(d.fileName));
    text += QStringLiteral("Readings: %1, missing: %2\n\n").arg(d.readings).arg(d.missing);
    if (image)
        text += imageText(*image);
    return printed(text);
}

int runGet(const Context &context, qint64 id)
{
    const QString out = context.parser.value(QStringLiteral("out"));
    const bool trq = out.endsWith(QLatin1String(".trq"), Qt::CaseInsensitive);
    const bool csv = out.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    if (!trq && !csv && !out.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        return usage(QStringLiteral("archive get needs --out ending in .trq, .xlsx or .csv."));
    const std::optional<DownloadRead> read =
        readArchive(context, [&](Archive &archive) { return archive.download(id); });
    if (!read)
        return kExitFailure;
    QString error;
    if (trq) {
        error = torqueFileTargetProblem(out);
        if (error.isEmpty()) {
            if (const QString why = writeUserFile(out, read->torqueFile); !why.isEmpty())
                error = QStringLiteral("Cannot save \"%1\": %2.").arg(shownPath(out), why);
        }
    } else {
        const std::optional<TorqueImage> image = TorqueImage::fromFileBytes(read->torqueFile);
        const QList<SheetCell> cells = exportCells(*image);
        error = csv ? writeCsv(out, cells) : writeWorkbook(out, cells);
    }
    if (!error.isEmpty()) {
        printError(error);
        return kExitFailure;
    }
    return kExitOk;
}

// Every file a PATH of `archive import` names: the file itself, or a folder's *.trq files at
// any depth, in name order.
QStringList importFiles(const QString &path, QStringList *refusals)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        *refusals << QStringLiteral("\"%1\": No such file or directory.").arg(shownPath(path));
        return {};
    }
    if (!info.isDir())
        return {path};
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        if (file.endsWith(QLatin1String(".trq"), Qt::CaseInsensitive))
            files << file;
    }
    files.sort();
    return files;
}

int runImport(const Context &context, const QStringList &paths)
{
    QStringList refusals;
    QStringList files;
    for (const QString &path : paths)
        files += importFiles(path, &refusals);
    const std::unique_ptr<Archive> archive = openArchive(context);
    if (!archive)
        return kExitFailure;

    const bool progress = isatty(fileno(stderr)) == 1 && !files.isEmpty();
    int imported = 0;
    int already = 0;
    QList<DownloadInput> batch;
    const auto flush = [&]() {
        if (batch.isEmpty())
            return true;
        const QList<AppendResult> results = archive->archiveDownloads(batch);
        for (const AppendResult &result : results) {
            if (!result.ok()) {
                printError(result.error);
                return false;
            }
            if (result.sameContent || result.alreadyStored)
                ++already;
            else
                ++imported;
        }
        batch.clear();
        return true;
    };
    for (qsizetype i = 0; i < files.size(); ++i) {
        if (progress)
            std::fprintf(stderr, "\rImporting %lld of %lld", static_cast<long long>(i + 1),
                         static_cast<long long>(files.size()));
        const TorqueFileRead read = readTorqueFile(files[i]);
        if (!read.image) {
            refusals << read.error;
            continue;
        }
        DownloadInput input;
        input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        input.source = EventKind::kImport;
        input.fileName = QFileInfo(files[i]).fileName();
        input.torqueFile = read.image->toFileBytes();
        input.onlyNewContent = true;
        batch.append(input);
        if (batch.size() >= kImportBatch && !flush()) {
            if (progress)
                std::fputc('\n', stderr);
            return kExitFailure;
        }
    }
    const bool flushed = flush();
    if (progress)
        std::fputc('\n', stderr);
    if (!flushed)
        return kExitFailure;
    for (const QString &refusal : std::as_const(refusals))
        printError(refusal);
    if (!printOut(QStringLiteral("%1 imported, %2 already archived, %3 refused\n")
                      .arg(imported)
                      .arg(already)
                      .arg(refusals.size())))
        return kExitFailure;
    return refusals.isEmpty() ? kExitOk : kExitPartial;
}

int runSync(const Context &context)
{
    const std::unique_ptr<Archive> archive = openArchive(context);
    if (!archive)
        return kExitFailure;
    Spool spool;
    const Spool::SyncResult synced = spool.syncInto(*archive);
    for (const QString &error : synced.errors)
        printError(error);
    if (!printOut(QStringLiteral("%1 archived from the spool, %2 archived before, %3 waiting\n")
                      .arg(synced.stored)
                      .arg(synced.alreadyStored)
                      .arg(synced.left)))
        return kExitFailure;
    return synced.errors.isEmpty() ? kExitOk : kExitFailure;
}

int runTrend(const Context &context)
{
    const QString serial = context.parser.value(QStringLiteral("serial"));
    const std::optional<TrendRead> read =
        readArchive(context, [&](Archive &archive) { return archive.trend(serial); });
    if (!read)
        return kExitFailure;
    if (context.parser.isSet(QStringLiteral("json")))
        return printedJsonList(read->points, [](const TrendPoint &p) {
            return QJsonObject{{QStringLiteral("id"), p.downloadId},
                               {QStringLiteral("taken_at"), archiveTimeText(p.takenAt)},
                               {QStringLiteral("unit"), p.unit},
                               {QStringLiteral("count"), p.count},
                               {QStringLiteral("mean"), optionalJson(p.mean)},
                               {QStringLiteral("min"), optionalJson(p.min)},
                               {QStringLiteral("max"), optionalJson(p.max)}};
        });
    if (read->points.isEmpty()) {
        printError(QStringLiteral("No download of serial number \"%1\" is archived.")
                       .arg(withoutControls(serial)));
        return kExitOk;
    }
    QList<QStringList> rows{{QStringLiteral("ID"), QStringLiteral("Taken"), QStringLiteral("Unit"),
                             QStringLiteral("Count"), QStringLiteral("Mean"), QStringLiteral("Min"),
                             QStringLiteral("Max")}};
    for (const TrendPoint &p : read->points) {
        // Minimum and maximum with the decimals they were written with, the mean with two more.
        int decimals = 0;
        for (const std::optional<double> &value : {p.min, p.max}) {
            if (!value)
                continue;
            const QString text = QString::number(*value, 'f', QLocale::FloatingPointShortest);
            const qsizetype point = text.indexOf(QLatin1Char('.'));
            if (point >= 0)
                decimals = std::max(decimals, int(text.size() - point - 1));
        }
        rows.append({QString::number(p.downloadId), localTime(p.takenAt), withoutControls(p.unit),
                     QString::number(p.count), figureText(p.mean, decimals + 2),
                     figureText(p.min, decimals), figureText(p.max, decimals)});
    }
    return printed(table(rows));
}

int runVerify(const Context &context)
{
    const std::unique_ptr<Archive> archive = openArchive(context);
    if (!archive)
        return kExitFailure;
    const VerifyResult result = archive->verify();
    if (!result.error.isEmpty()) {
        printError(result.error);
        return kExitFailure;
    }
    // Kept for the history window; an archive that cannot take it (read-only) is still verified.
    (void)archive->recordVerification(result);
    QString text;
    if (context.parser.isSet(QStringLiteral("json"))) {
        QJsonObject object{{QStringLiteral("ok"), result.ok},
                           {QStringLiteral("events"), result.count}};
        if (result.ok) {
            object.insert(QStringLiteral("head"), result.headHash);
        } else {
            object.insert(QStringLiteral("seq"), result.badSeq);
            object.insert(QStringLiteral("event"), result.badEventId);
            object.insert(QStringLiteral("problem"), result.problem);
        }
        text = json(object);
    } else if (result.ok) {
        text = QStringLiteral("%1 events verified; head hash %2\n")
                   .arg(result.count)
                   .arg(result.headHash.isEmpty() ? QStringLiteral("(none)") : result.headHash);
    }
    if (!result.ok)
        printError(QStringLiteral("Verification failed after %1 matching events: %2")
                       .arg(result.count)
                       .arg(withoutControls(result.problem)));
    if (!text.isEmpty() && !printOut(text))
        return kExitFailure;
    return result.ok ? kExitOk : kExitFailure;
}

// One CSV field: always quoted; a leading character a spreadsheet would take for a formula is
// kept as text by a leading apostrophe.
QString csvField(const QString &text)
{
    QString field = text;
    field.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (!field.isEmpty() && QStringLiteral("=+-@\t\r").contains(field.front()))
        field.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + field + QLatin1Char('"');
}

int runTrail(const Context &context)
{
    QDateTime since;
    if (context.parser.isSet(QStringLiteral("since"))) {
        const std::optional<QDateTime> time =
            parseDate(context.parser.value(QStringLiteral("since")), false);
        if (!time)
            return usage(QStringLiteral("--since needs a date (YYYY-MM-DD) or an ISO 8601 time: "
                                        "\"%1\".")
                             .arg(context.parser.value(QStringLiteral("since"))));
        since = *time;
    }
    const std::optional<TrailRead> read =
        readArchive(context, [&](Archive &archive) { return archive.trail(since); });
    if (!read)
        return kExitFailure;
    if (context.parser.isSet(QStringLiteral("json")))
        return printedJsonList(read->entries, [](const TrailEntry &t) {
            return QJsonObject{{QStringLiteral("seq"), t.seq},
                               {QStringLiteral("taken_at"), archiveTimeText(t.takenAt)},
                               {QStringLiteral("station"), t.station},
                               {QStringLiteral("operator"), t.login},
                               {QStringLiteral("kind"), t.kind},
                               {QStringLiteral("subject"), t.subject},
                               {QStringLiteral("corrects"), t.corrects},
                               {QStringLiteral("reason"), t.reason},
                               {QStringLiteral("event"), t.eventId},
                               {QStringLiteral("hash"), t.hash}};
        });
    const QStringList titles{QStringLiteral("Seq"),      QStringLiteral("Taken"),
                             QStringLiteral("Station"),  QStringLiteral("Operator"),
                             QStringLiteral("Kind"),     QStringLiteral("Subject"),
                             QStringLiteral("Corrects"), QStringLiteral("Reason"),
                             QStringLiteral("Event"),    QStringLiteral("Hash")};
    if (context.parser.isSet(QStringLiteral("csv"))) {
        QStringList lines;
        QStringList header;
        for (const QString &title : titles)
            header << csvField(title);
        lines << header.join(QLatin1Char(','));
        for (const TrailEntry &t : read->entries) {
            QStringList fields;
            for (const QString &value :
                 {QString::number(t.seq), archiveTimeText(t.takenAt), t.station, t.login, t.kind,
                  t.subject, t.corrects, t.reason, t.eventId, t.hash})
                fields << csvField(value);
            lines << fields.join(QLatin1Char(','));
        }
        return printed(lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    }
    QList<QStringList> rows{
        {titles[0], titles[1], titles[2], titles[3], titles[4], titles[5], titles[9]}};
    for (const TrailEntry &t : read->entries) {
        QString subject = withoutControls(t.subject);
        if (!t.corrects.isEmpty())
            subject += QStringLiteral(" (corrects %1: %2)")
                           .arg(withoutControls(t.corrects), withoutControls(t.reason));
        rows.append({QString::number(t.seq), localTime(t.takenAt), withoutControls(t.station),
                     withoutControls(t.login), t.kind, subject, t.hash.left(16)});
    }
    return printed(table(rows));
}

} // namespace

void archiveFinishedDownload(const DownloadArchiving &archiving, const QByteArray &torqueFile,
                             const QString &fileName)
{
    if (!archiving.enabled)
        return;
    const QSettings settings = programSettings();
    if (archiving.location.isEmpty() && !settings.value(kArchiveEnabledKey, true).toBool())
        return;
    const DownloadInput input = finishedDownloadInput(torqueFile, fileName);
    Spool spool;
    const ArchiveLocationParse location =
        chooseArchiveLocation(archiving.location, settings.value(kArchiveLocationKey).toString());
    if (!location.location) {
        // A location that does not parse loses nothing either: the entry waits in the spool.
        const QString kept = spool.keepDownload(input);
        printError(kept.isEmpty() ? QStringLiteral("%1 The download is kept in \"%2\" and will "
                                                   "be archived later.")
                                        .arg(location.error, shownPath(spool.folder()))
                                  : QStringLiteral("%1 %2").arg(location.error, kept));
        return;
    }
    const ArchiveOutcome outcome = archiveOrSpool(*location.location, input, spool);
    if (!outcome.archived)
        printError(outcome.message);
    for (const QString &error : outcome.spoolSync.errors)
        printError(error);
}

QString archiveCommandsHelp()
{
    return QStringLiteral(
        R"(  archive list [--serial S] [--model M] [--since DATE] [--until DATE] [--json]
                                        the archived downloads, newest first
  archive show ID                       one archived download with its readings
  archive get ID --out FILE             the download as .trq (byte for byte), .xlsx or .csv
  archive import PATH...                archive torque files and folders of *.trq files
  archive sync                          archive what waits in the spool
  archive trend --serial S [--json]     mean, min and max per download of one tester
  archive verify [--json]               check the hash chain of every archived event
  archive trail [--since DATE] [--json|--csv]
                                        every archived event: time, station, operator, kind
  Every archive command takes --archive URI (sqlite:PATH or postgresql://HOST/DATABASE);
  otherwise VARNIX_ARCHIVE, then the settings, then the data folder's archive.sqlite.)");
}

bool isArchiveCommand(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == QLatin1String("--archive")) {
            ++i;
            continue;
        }
        if (argument.startsWith(QLatin1Char('-')))
            continue;
        return argument == QLatin1String("archive");
    }
    return false;
}

int runArchiveCommand(const QStringList &arguments)
{
    Context context;
    QCommandLineParser &parser = context.parser;
    parser.addOptions({
        {QStringLiteral("archive"), QStringLiteral("Archive location."), QStringLiteral("URI")},
        {QStringLiteral("serial"), QStringLiteral("Serial number."), QStringLiteral("S")},
        {QStringLiteral("model"), QStringLiteral("Model."), QStringLiteral("M")},
        {QStringLiteral("since"), QStringLiteral("From this date."), QStringLiteral("DATE")},
        {QStringLiteral("until"), QStringLiteral("Up to this date."), QStringLiteral("DATE")},
        {QStringLiteral("out"), QStringLiteral("File to write."), QStringLiteral("FILE")},
        {QStringLiteral("json"), QStringLiteral("Print JSON.")},
        {QStringLiteral("csv"), QStringLiteral("Print CSV.")},
    });
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    context.arguments = parser.positionalArguments().mid(1);
    if (context.arguments.isEmpty())
        return usage(QStringLiteral("archive needs a command: list, show, get, import, sync, "
                                    "trend, verify or trail."));
    const QString command = context.arguments.first();
    const QStringList rest = context.arguments.mid(1);

    // Which options each command takes; anything else is a usage error.
    const QHash<QString, QStringList> accepted{
        {QStringLiteral("list"),
         {QStringLiteral("serial"), QStringLiteral("model"), QStringLiteral("since"),
          QStringLiteral("until"), QStringLiteral("json")}},
        {QStringLiteral("show"), {}},
        {QStringLiteral("get"), {QStringLiteral("out")}},
        {QStringLiteral("import"), {}},
        {QStringLiteral("sync"), {}},
        {QStringLiteral("trend"), {QStringLiteral("serial"), QStringLiteral("json")}},
        {QStringLiteral("verify"), {QStringLiteral("json")}},
        {QStringLiteral("trail"),
         {QStringLiteral("since"), QStringLiteral("json"), QStringLiteral("csv")}},
    };
    if (!accepted.contains(command))
        return usage(QStringLiteral("Unknown archive command \"%1\": use list, show, get, "
                                    "import, sync, trend, verify or trail.")
                         .arg(command));
    for (const QString &name : parser.optionNames()) {
        if (name != QLatin1String("archive") && !accepted[command].contains(name))
            return usage(QStringLiteral("archive %1 does not take --%2.").arg(command, name));
    }
    if (parser.isSet(QStringLiteral("json")) && parser.isSet(QStringLiteral("csv")))
        return usage(QStringLiteral("archive trail prints either --json or --csv."));

    const bool takesId = command == QLatin1String("show") || command == QLatin1String("get");
    std::optional<qint64> id;
    if (takesId) {
        if (rest.size() != 1)
            return usage(QStringLiteral("archive %1 needs one download ID.").arg(command));
        id = downloadId(rest.first());
        if (!id)
            return usage(QStringLiteral("\"%1\" is not a download ID (a number from archive "
                                        "list).")
                             .arg(rest.first()));
    } else if (command == QLatin1String("import")) {
        if (rest.isEmpty())
            return usage(QStringLiteral("archive import needs at least one file or folder."));
    } else if (!rest.isEmpty()) {
        return usage(
            QStringLiteral("archive %1 takes no argument: \"%2\".").arg(command, rest.first()));
    }
    if (command == QLatin1String("get") && !parser.isSet(QStringLiteral("out")))
        return usage(QStringLiteral("archive get needs --out FILE (.trq, .xlsx or .csv)."));
    if (command == QLatin1String("trend") && parser.value(QStringLiteral("serial")).isEmpty())
        return usage(QStringLiteral("archive trend needs --serial S."));

    const QString option = parser.value(QStringLiteral("archive"));
    if (parser.isSet(QStringLiteral("archive")) && option.trimmed().isEmpty())
        return usage(QStringLiteral("--archive needs a location (sqlite:PATH or "
                                    "postgresql://HOST/DATABASE)."));
    QSettings settings = programSettings();
    const ArchiveLocationParse location =
        chooseArchiveLocation(option, settings.value(kArchiveLocationKey).toString());
    if (!location.location) {
        printError(location.error);
        return parser.isSet(QStringLiteral("archive")) ? kExitUsage : kExitFailure;
    }
    context.location = location.location;

    if (command == QLatin1String("list"))
        return runList(context);
    if (command == QLatin1String("show"))
        return runShowDownload(context, *id);
    if (command == QLatin1String("get"))
        return runGet(context, *id);
    if (command == QLatin1String("import"))
        return runImport(context, rest);
    if (command == QLatin1String("sync"))
        return runSync(context);
    if (command == QLatin1String("trend"))
        return runTrend(context);
    if (command == QLatin1String("verify"))
        return runVerify(context);
    return runTrail(context);
}
