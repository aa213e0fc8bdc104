#include "toolcommands.h"

#include "analysislimits.h"
#include "archive.h"
#include "commands.h"
#include "programsettings.h"
#include "toolcertificate.h"
#include "toolcheck.h"
#include "toolregister.h"
#include "torquefile.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>

const char *const kToolCommandsHelp =
    R"(  tool add ID --type I|II --class A..G --maximum M --unit U [--range-start S]
       [--tolerance PCT] [--interval DAYS] [--description TEXT]
                                        register a torque tool (tolerance: ISO 6789-1's
                                        permissible deviation unless one is typed)
  tool correct ID --reason TEXT [--type I|II] [--class A..G] [--maximum M] [--unit U]
       [--range-start S] [--tolerance PCT|standard] [--interval DAYS] [--description TEXT]
                                        store new values for a registered tool; its earlier
                                        values and checks stay in the archive
  tool list [--due] [--json]            list the tools with their last check and next due date
  tool show ID                          print a tool, its corrections and its checks
  check FILE.trq --tool ID [--points 20,60,100%|V1,V2,...] [--per-point N]
        [--temperature C] [--humidity PCT] [--operator NAME] [--out CERT.pdf] [--json]
        [--no-archive] [--sign "Full Name" --meaning checked|approved]
                                        check a tool against ISO 6789-1 with the readings
                                        of FILE.trq (exit 0 pass, 4 fail, 3 incomplete)
  tool and check take --archive URI as the archive commands do.
)";

namespace {

int usage(const QString &message)
{
    printError(message);
    printError(QStringLiteral("Try 'varnix-cli --help'."));
    return kExitUsage;
}

// Standard output, checked: a full disk or a closed pipe is a failure, not a quiet loss.
bool writeOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
        std::fflush(stdout) != 0) {
        printError(QStringLiteral("Cannot write to standard output."));
        return false;
    }
    return true;
}

QString jsonText(const QJsonValue &value)
{
    const QByteArray text = value.isArray()
                                ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented)
                                : QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented);
    return QString::fromUtf8(text);
}

// A number option; the usage message when it is given but not a number.
QString numberOption(const QCommandLineParser &parser, const QString &name,
                     std::optional<double> &out)
{
    if (!parser.isSet(name))
        return {};
    bool ok = false;
    const double value = parser.value(name).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return QStringLiteral("--%1 needs a number: \"%2\".").arg(name, parser.value(name));
    out = value;
    return {};
}

QString intOption(const QCommandLineParser &parser, const QString &name, int &out)
{
    if (!parser.isSet(name))
        return {};
    bool ok = false;
    const int value = parser.value(name).trimmed().toInt(&ok);
    if (!ok)
        return QStringLiteral("--%1 needs a whole number: \"%2\".").arg(name, parser.value(name));
    out = value;
    return {};
}

// The first option given that `command` does not take.
QString foreignOption(const QCommandLineParser &parser, const QString &command,
                      const QStringList &own)
{
    for (const QString &name : parser.optionNames())
        if (!own.contains(name))
            return QStringLiteral("%1 does not take --%2.").arg(command, name);
    return {};
}

struct OpenedRegister {
    std::unique_ptr<Archive> archive;
    int failure = 0; // exit code when the archive could not be opened
};

OpenedRegister openArchive(const QCommandLineParser &parser)
{
    OpenedRegister out;
    const ArchiveLocationParse location =
        chooseArchiveLocation(parser.value(QStringLiteral("archive")),
                              programSettings().value(kArchiveLocationKey).toString());
    if (!location.location) {
        printError(location.error);
        out.failure = parser.isSet(QStringLiteral("archive")) ? kExitUsage : kExitFailure;
        return out;
    }
    ArchiveOpen opened = Archive::open(*location.location);
    if (!opened.archive) {
        printError(opened.error);
        out.failure = kExitFailure;
        return out;
    }
    out.archive = std::move(opened.archive);
    return out;
}

struct ReadRegister {
    std::unique_ptr<Archive> archive;
    RegisterRead read;
    int failure = 0; // exit code when the archive could not be opened or read
};

// The archive in force and its register as it stands; the message on stderr when either fails.
ReadRegister readRegister(const QCommandLineParser &parser)
{
    ReadRegister out;
    OpenedRegister opened = openArchive(parser);
    if (!opened.archive) {
        out.failure = opened.failure;
        return out;
    }
    out.read = ToolRegister(*opened.archive).read();
    if (!out.read.error.isEmpty()) {
        printError(out.read.error);
        out.failure = kExitFailure;
        return out;
    }
    out.archive = std::move(opened.archive);
    return out;
}

QJsonObject toolListJson(const ToolState &state)
{
    const Tool &tool = state.tool;
    const PermissibleDeviation tolerance = toleranceOf(tool);
    QJsonObject object;
    object.insert(QStringLiteral("id"), tool.id);
    object.insert(QStringLiteral("description"), tool.description);
    object.insert(QStringLiteral("type"), toolTypeText(tool.type));
    object.insert(QStringLiteral("class"), toolClassText(tool.toolClass));
    object.insert(QStringLiteral("range_start"), tool.effectiveRangeStart());
    object.insert(QStringLiteral("maximum"), tool.maximum);
    object.insert(QStringLiteral("unit"), tool.unit);
    object.insert(QStringLiteral("tolerance"), tolerance.percent);
    object.insert(QStringLiteral("tolerance_source"), tolerance.source);
    object.insert(QStringLiteral("interval"), tool.intervalDays);
    if (state.lastCheck) {
        object.insert(QStringLiteral("last_check"), zonedIsoText(state.lastCheck->checked));
        object.insert(QStringLiteral("last_verdict"), checkVerdictText(state.lastCheck->verdict));
        object.insert(QStringLiteral("next_due"), state.lastCheck->nextDue.toString(Qt::ISODate));
    } else {
        object.insert(QStringLiteral("last_check"), QJsonValue::Null);
        object.insert(QStringLiteral("last_verdict"), QJsonValue::Null);
        object.insert(QStringLiteral("next_due"), QJsonValue::Null);
    }
    return object;
}

// The options that give a tool's values, for tool add and tool correct.
const QStringList kToolValueOptions = {"type",        "class",     "maximum",  "unit",
                                       "range-start", "tolerance", "interval", "description"};

// Sets the values given on the command line; the usage message when one does not read.
QString applyToolOptions(const QCommandLineParser &parser, Tool &tool)
{
    if (parser.isSet(QStringLiteral("type"))) {
        const auto type = toolTypeFrom(parser.value(QStringLiteral("type")));
        if (!type)
            return QStringLiteral("--type is I (indicating) or II (setting), not \"%1\".")
                .arg(parser.value(QStringLiteral("type")));
        tool.type = *type;
    }
    if (parser.isSet(QStringLiteral("class"))) {
        const auto klass = toolClassFrom(parser.value(QStringLiteral("class")));
        if (!klass)
            return QStringLiteral("--class is one of A to G, not \"%1\".")
                .arg(parser.value(QStringLiteral("class")));
        tool.toolClass = *klass;
    }
    std::optional<double> maximum;
    QString problem = numberOption(parser, QStringLiteral("maximum"), maximum);
    if (problem.isEmpty())
        problem = numberOption(parser, QStringLiteral("range-start"), tool.rangeStart);
    // "standard" drops a typed tolerance: the standard's value applies again.
    if (problem.isEmpty() &&
        parser.value(QStringLiteral("tolerance")).trimmed() == QLatin1String("standard"))
        tool.typedTolerance.reset();
    else if (problem.isEmpty())
        problem = numberOption(parser, QStringLiteral("tolerance"), tool.typedTolerance);
    if (problem.isEmpty())
        problem = intOption(parser, QStringLiteral("interval"), tool.intervalDays);
    if (!problem.isEmpty())
        return problem;
    if (maximum)
        tool.maximum = *maximum;
    if (parser.isSet(QStringLiteral("unit")))
        tool.unit = parser.value(QStringLiteral("unit"));
    if (parser.isSet(QStringLiteral("description")))
        tool.description = parser.value(QStringLiteral("description"));
    return {};
}

int toolAdd(const QCommandLineParser &parser, const QStringList &arguments)
{
    if (const QString problem = foreignOption(parser, QStringLiteral("tool add"),
                                              kToolValueOptions + QStringList{"archive"});
        !problem.isEmpty())
        return usage(problem);
    if (arguments.size() != 1)
        return usage(QStringLiteral("tool add needs exactly one tool id."));
    for (const char *required : {"type", "class", "maximum", "unit"})
        if (!parser.isSet(QLatin1String(required)))
            return usage(QStringLiteral("tool add needs --type I|II, --class A..G, --maximum M "
                                        "and --unit U."));
    Tool tool;
    tool.id = arguments.first();
    if (const QString problem = applyToolOptions(parser, tool); !problem.isEmpty())
        return usage(problem);
    if (const QString bad = toolProblem(tool); !bad.isEmpty()) {
        printError(bad);
        return kExitFailure;
    }

    OpenedRegister opened = openArchive(parser);
    if (!opened.archive)
        return opened.failure;
    ToolRegister reg(*opened.archive);
    const AppendResult added = reg.addTool(tool);
    if (!added.ok()) {
        printError(added.error);
        return kExitFailure;
    }
    const PermissibleDeviation tolerance = toleranceOf(tool);
    return writeOut(QStringLiteral("Tool %1 added: permissible deviation ±%2 % (%3).\n")
                        .arg(tool.id, checkNumber(tolerance.percent), tolerance.source))
               ? kExitOk
               : kExitFailure;
}

int toolCorrect(const QCommandLineParser &parser, const QStringList &arguments)
{
    if (const QString problem = foreignOption(parser, QStringLiteral("tool correct"),
                                              kToolValueOptions + QStringList{"reason", "archive"});
        !problem.isEmpty())
        return usage(problem);
    if (arguments.size() != 1)
        return usage(QStringLiteral("tool correct needs exactly one tool id."));
    if (parser.value(QStringLiteral("reason")).trimmed().isEmpty())
        return usage(QStringLiteral("tool correct needs --reason TEXT: why the values change."));
    if (std::none_of(kToolValueOptions.begin(), kToolValueOptions.end(),
                     [&](const QString &name) { return parser.isSet(name); }))
        return usage(QStringLiteral("tool correct needs at least one value to change (--%1).")
                         .arg(kToolValueOptions.join(QStringLiteral(", --"))));
    const ReadRegister opened = readRegister(parser);
    if (opened.failure != 0)
        return opened.failure;
    const ToolState *state = opened.read.tool(arguments.first());
    if (!state) {
        printError(QStringLiteral("Tool %1 is not in the register.").arg(arguments.first()));
        return kExitFailure;
    }
    Tool tool = state->tool;
    if (const QString problem = applyToolOptions(parser, tool); !problem.isEmpty())
        return usage(problem);
    const AppendResult corrected =
        ToolRegister(*opened.archive).correctTool(tool, parser.value(QStringLiteral("reason")));
    if (!corrected.ok()) {
        printError(corrected.error);
        return kExitFailure;
    }
    const PermissibleDeviation tolerance = toleranceOf(tool);
    return writeOut(QStringLiteral("Tool %1 corrected: %2 to %3 %4, permissible deviation ±%5 % "
                                   "(%6), checked every %7 days.\n")
                        .arg(tool.id, checkNumber(tool.effectiveRangeStart()),
                             checkNumber(tool.maximum), tool.unit, checkNumber(tolerance.percent),
                             tolerance.source)
                        .arg(tool.intervalDays))
               ? kExitOk
               : kExitFailure;
}

int toolList(const QCommandLineParser &parser, const QStringList &arguments)
{
    if (const QString problem =
            foreignOption(parser, QStringLiteral("tool list"), {"due", "json", "archive"});
        !problem.isEmpty())
        return usage(problem);
    if (!arguments.isEmpty())
        return usage(QStringLiteral("tool list takes no arguments."));
    const ReadRegister opened = readRegister(parser);
    if (opened.failure != 0)
        return opened.failure;
    const RegisterRead &read = opened.read;
    const QDate today = QDate::currentDate();
    const bool dueOnly = parser.isSet(QStringLiteral("due"));
    QJsonArray list;
    QString text;
    for (const ToolState &state : read.tools) {
        if (dueOnly && !state.due(today))
            continue;
        list.append(toolListJson(state));
        const Tool &tool = state.tool;
        const QString due = state.lastCheck ? state.lastCheck->nextDue.toString(Qt::ISODate)
                                            : QStringLiteral("never checked");
        text +=
            QStringLiteral("%1  type %2 class %3  %4-%5 %6  ±%7 %  every %8 days  last: %9  "
                           "next due: %10%11\n")
                .arg(tool.id, toolTypeText(tool.type), toolClassText(tool.toolClass),
                     checkNumber(tool.effectiveRangeStart()), checkNumber(tool.maximum), tool.unit,
                     checkNumber(toleranceOf(tool).percent))
                .arg(tool.intervalDays)
                .arg(state.lastCheck ? QStringLiteral("%1 %2").arg(
                                           state.lastCheck->checked.date().toString(Qt::ISODate),
                                           checkVerdictText(state.lastCheck->verdict))
                                     : QStringLiteral("none"),
                     due, state.due(today) ? QStringLiteral("  DUE") : QString());
    }
    if (parser.isSet(QStringLiteral("json")))
        return writeOut(jsonText(list)) ? kExitOk : kExitFailure;
    if (text.isEmpty())
        text = dueOnly ? QStringLiteral("No tool is due.\n")
                       : QStringLiteral("No tools in the register.\n");
    return writeOut(text) ? kExitOk : kExitFailure;
}

int toolShow(const QCommandLineParser &parser, const QStringList &arguments)
{
    if (const QString problem = foreignOption(parser, QStringLiteral("tool show"), {"archive"});
        !problem.isEmpty())
        return usage(problem);
    if (arguments.size() != 1)
        return usage(QStringLiteral("tool show needs exactly one tool id."));
    const ReadRegister opened = readRegister(parser);
    if (opened.failure != 0)
        return opened.failure;
    const RegisterRead &read = opened.read;
    const ToolState *state = read.tool(arguments.first());
    if (!state) {
        printError(QStringLiteral("Tool %1 is not in the register.").arg(arguments.first()));
        return kExitFailure;
    }
    const Tool &tool = state->tool;
    const PermissibleDeviation tolerance = toleranceOf(tool);
    QString text;
    text += QStringLiteral("Tool: %1\n").arg(tool.id);
    text += QStringLiteral("Description: %1\n").arg(tool.description);
    text += QStringLiteral("Type: %1  Class: %2\n")
                .arg(toolTypeText(tool.type), toolClassText(tool.toolClass));
    text += QStringLiteral("Range: %1 to %2 %3\n")
                .arg(checkNumber(tool.effectiveRangeStart()), checkNumber(tool.maximum), tool.unit);
    text += QStringLiteral("Permissible deviation: ±%1 % (%2)\n")
                .arg(checkNumber(tolerance.percent), tolerance.source);
    text += QStringLiteral("Check interval: %1 days\n").arg(tool.intervalDays);
    text += QStringLiteral("History:\n");
    for (const StoredEvent &event : state->history)
        text += event.corrects.isEmpty()
                    ? QStringLiteral("  %1 added by %2 at %3 (event %4)\n")
                          .arg(archiveTimeText(event.takenAt), event.login, event.station,
                               event.eventId)
                    : QStringLiteral("  %1 corrected by %2 at %3: %4 (event %5, corrects %6)\n")
                          .arg(archiveTimeText(event.takenAt), event.login, event.station,
                               event.reason, event.eventId, event.corrects);
    text += QStringLiteral("Checks:\n");
    bool any = false;
    for (const CheckRecord &check : read.checks) {
        if (check.toolId != tool.id)
            continue;
        any = true;
        text += QStringLiteral("  %1  %2  next due %3  (event %4, hash %5)\n")
                    .arg(zonedTimeText(check.checked), checkVerdictText(check.verdict),
                         check.nextDue.toString(Qt::ISODate), check.eventId,
                         check.hash.left(kShortHashLength));
        for (const CheckSignature &signature : check.signatures)
            text += QStringLiteral("    signed %1 by %2 (%3), %4\n")
                        .arg(signature.meaning, signature.fullName, signature.loginName,
                             zonedTimeText(signature.signedAt));
    }
    if (!any)
        text += QStringLiteral("  none\n");
    return writeOut(text) ? kExitOk : kExitFailure;
}

QString checkText(const CheckResult &check)
{
    const QString unit = check.tool.unit;
    QString text =
        QStringLiteral("Tool %1: permissible deviation ±%2 % (%3), unit %4\n")
            .arg(check.tool.id, checkNumber(check.tolerance.percent), check.tolerance.source, unit);
    for (qsizetype p = 0; p < check.points.size(); ++p) {
        const CheckPoint &point = check.points[p];
        text +=
            QStringLiteral("Point %1: set %2 %3\n").arg(p + 1).arg(checkNumber(point.set), unit);
        for (const CheckReading &reading : point.readings)
            text += QStringLiteral("  reading %1: %2 %3  %4 %  %5\n")
                        .arg(reading.number)
                        .arg(checkNumber(reading.value), unit,
                             (reading.deviation > 0 ? QStringLiteral("+") : QString()) +
                                 checkNumber(reading.deviation, 3),
                             reading.within ? QStringLiteral("within")
                                            : QStringLiteral("OUT OF TOLERANCE"));
        text +=
            QStringLiteral("  %1 of %2 readings, mean %3, largest deviation %4 %: %5\n")
                .arg(point.readings.size())
                .arg(point.asked)
                .arg(point.mean ? checkNumber(*point.mean) : QStringLiteral("-"),
                     point.maxDeviation ? checkNumber(*point.maxDeviation, 3) : QStringLiteral("-"),
                     checkVerdictText(point.verdict));
    }
    for (const QString &note : check.notes)
        text += note + QLatin1Char('\n');
    text += QStringLiteral("Verdict: %1\nNext due: %2\n")
                .arg(checkVerdictText(check.verdict), check.nextDue.toString(Qt::ISODate));
    return text;
}

int check(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList own = {"tool", "points", "per-point",  "temperature", "humidity", "operator",
                             "out",  "json",   "no-archive", "sign",        "meaning",  "archive"};
    if (const QString problem = foreignOption(parser, QStringLiteral("check"), own);
        !problem.isEmpty())
        return usage(problem);
    if (arguments.size() != 1)
        return usage(QStringLiteral("check needs exactly one torque file."));
    if (!parser.isSet(QStringLiteral("tool")))
        return usage(QStringLiteral("check needs --tool ID."));
    const bool store = !parser.isSet(QStringLiteral("no-archive"));
    const bool signing = parser.isSet(QStringLiteral("sign"));
    if (signing != parser.isSet(QStringLiteral("meaning")))
        return usage(QStringLiteral("--sign \"Full Name\" and --meaning checked|approved go "
                                    "together."));
    if (signing && !store)
        return usage(QStringLiteral("--sign signs the archived check: it cannot go with "
                                    "--no-archive."));
    if (signing && !signatureMeanings().contains(parser.value(QStringLiteral("meaning"))))
        return usage(QStringLiteral("--meaning is checked or approved, not \"%1\".")
                         .arg(parser.value(QStringLiteral("meaning"))));
    if (signing && parser.value(QStringLiteral("sign")).simplified().isEmpty())
        return usage(QStringLiteral("--sign needs the signer's full name."));
    const QString out = parser.value(QStringLiteral("out"));
    if (parser.isSet(QStringLiteral("out")) &&
        !out.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return usage(QStringLiteral("check writes its certificate as a PDF: --out must end in "
                                    ".pdf."));

    CheckSettings settings;
    if (parser.isSet(QStringLiteral("points")))
        if (const QString problem = parsePoints(parser.value(QStringLiteral("points")), &settings);
            !problem.isEmpty())
            return usage(problem);
    QString problem = intOption(parser, QStringLiteral("per-point"), settings.perPoint);
    if (problem.isEmpty())
        problem = numberOption(parser, QStringLiteral("temperature"), settings.temperature);
    if (problem.isEmpty())
        problem = numberOption(parser, QStringLiteral("humidity"), settings.humidity);
    if (!problem.isEmpty())
        return usage(problem);
    settings.operatorName = parser.value(QStringLiteral("operator"));
    settings.checked = QDateTime::currentDateTime();

    const QString file = arguments.first();
    const TorqueFileRead read = readTorqueFile(file);
    if (!read.image) {
        printError(read.error);
        return kExitFailure;
    }
    const ReadRegister opened = readRegister(parser);
    if (opened.failure != 0)
        return opened.failure;
    ToolRegister reg(*opened.archive);
    const RegisterRead &current = opened.read;
    const QString toolId = parser.value(QStringLiteral("tool"));
    const ToolState *state = current.tool(toolId);
    if (!state) {
        printError(QStringLiteral("Tool %1 is not in the register: add it with 'varnix-cli tool "
                                  "add'.")
                       .arg(toolId));
        return kExitFailure;
    }

    CertificateContent certificate;
    if (const QString bad = runCheck(state->tool, *read.image, settings, &certificate.check);
        !bad.isEmpty()) {
        printError(bad);
        return kExitFailure;
    }
    const CheckResult &result = certificate.check;

    QJsonObject json = checkJson(result);
    if (store) {
        CheckSource source;
        if (const QString error =
                reg.sourceOf(read.image->toFileBytes(), QFileInfo(file).fileName(), &source);
            !error.isEmpty()) {
            printError(error);
            return kExitFailure;
        }
        const AppendResult saved = reg.saveCheck(result, source);
        if (!saved.ok()) {
            printError(saved.error);
            return kExitFailure;
        }
        certificate.checkHash = saved.event->hash;
        json.insert(QStringLiteral("check_event"), saved.event->eventId);
        json.insert(QStringLiteral("hash"), saved.event->hash);
        if (signing) {
            const AppendResult signature =
                reg.sign(saved.event->eventId, parser.value(QStringLiteral("sign")),
                         parser.value(QStringLiteral("meaning")));
            if (!signature.ok()) {
                printError(signature.error);
                return kExitFailure;
            }
            const RegisterRead after = reg.read();
            if (const CheckRecord *record = after.check(saved.event->eventId))
                certificate.signatures = record->signatures;
            QJsonArray signatures;
            for (const CheckSignature &s : std::as_const(certificate.signatures)) {
                QJsonObject object;
                object.insert(QStringLiteral("full_name"), s.fullName);
                object.insert(QStringLiteral("login"), s.loginName);
                object.insert(QStringLiteral("meaning"), s.meaning);
                object.insert(QStringLiteral("signed_at"), zonedIsoText(s.signedAt));
                object.insert(QStringLiteral("check_hash"), s.checkHash);
                signatures.append(object);
            }
            json.insert(QStringLiteral("signatures"), signatures);
        }
    }
    if (!out.isEmpty()) {
        if (const QString error = writeCertificatePdf(out, certificate); !error.isEmpty()) {
            printError(store ? error + QStringLiteral(" The check itself is archived.") : error);
            return kExitFailure;
        }
    }
    const bool written = parser.isSet(QStringLiteral("json")) ? writeOut(jsonText(json))
                                                              : writeOut(checkText(result));
    if (!written)
        return kExitFailure;
    switch (result.verdict) {
    case CheckVerdict::Pass:
        return kExitOk;
    case CheckVerdict::Fail:
        return kExitCheckFailed;
    case CheckVerdict::Incomplete:
        break;
    }
    return kExitCheckIncomplete;
}

} // namespace

std::optional<int> runToolCommands(const QStringList &arguments)
{
    const bool first = arguments.size() > 1 && (arguments[1] == QLatin1String("tool") ||
                                                arguments[1] == QLatin1String("check"));
    QCommandLineParser parser;
    const auto valued = [&](const char *name, const char *valueName) {
        parser.addOption(
            QCommandLineOption(QLatin1String(name), QString(), QLatin1String(valueName)));
    };
    const auto flag = [&](const char *name) {
        parser.addOption(QCommandLineOption(QLatin1String(name), QString()));
    };
    for (const auto &[name, value] :
         std::initializer_list<std::pair<const char *, const char *>>{{"type", "TYPE"},
                                                                      {"class", "CLASS"},
                                                                      {"maximum", "M"},
                                                                      {"unit", "UNIT"},
                                                                      {"range-start", "S"},
                                                                      {"tolerance", "PCT"},
                                                                      {"interval", "DAYS"},
                                                                      {"description", "TEXT"},
                                                                      {"tool", "ID"},
                                                                      {"points", "POINTS"},
                                                                      {"per-point", "N"},
                                                                      {"temperature", "C"},
                                                                      {"humidity", "PCT"},
                                                                      {"operator", "NAME"},
                                                                      {"out", "FILE"},
                                                                      {"sign", "NAME"},
                                                                      {"meaning", "MEANING"},
                                                                      {"reason", "TEXT"},
                                                                      {"archive", "LOCATION"}})
        valued(name, value);
    for (const char *name : {"due", "json", "no-archive", "help", "h"})
        flag(name);
    if (!parser.parse(arguments)) {
        if (first)
            return usage(parser.errorText());
        return std::nullopt;
    }
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty() || (positional.first() != QLatin1String("tool") &&
                                 positional.first() != QLatin1String("check")))
        return std::nullopt;
    if (parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("h")))
        return writeOut(QString::fromUtf8(kToolCommandsHelp)) ? kExitOk : kExitFailure;
    if (positional.first() == QLatin1String("check"))
        return check(parser, positional.mid(1));
    positional.removeFirst();
    if (positional.isEmpty())
        return usage(QStringLiteral("tool needs add, correct, list or show."));
    const QString sub = positional.takeFirst();
    if (sub == QLatin1String("add"))
        return toolAdd(parser, positional);
    if (sub == QLatin1String("correct"))
        return toolCorrect(parser, positional);
    if (sub == QLatin1String("list"))
        return toolList(parser, positional);
    if (sub == QLatin1String("show"))
        return toolShow(parser, positional);
    return usage(
        QStringLiteral("Unknown tool command \"%1\": use add, correct, list or show.").arg(sub));
}
