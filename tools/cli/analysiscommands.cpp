#include "analysiscommands.h"

#include "analysisreport.h"
#include "commands.h"
#include "displaytext.h"
#include "torquefile.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

QtMessageHandler g_qtHandler = nullptr;

// Qt's notice that it chose a runtime folder itself says nothing the user can act on.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (!message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        g_qtHandler(type, context, message);
}

} // namespace

std::unique_ptr<QCoreApplication> createCliApplication(int &argc, char **argv)
{
    bool report = false;
    for (int i = 1; i < argc; ++i)
        report = report || std::strcmp(argv[i], "report") == 0;
    if (!report)
        return std::make_unique<QCoreApplication>(argc, argv);
    // The report draws on the platform that needs no display, whatever DISPLAY says; one set
    // explicitly is used as asked.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_qtHandler = qInstallMessageHandler(quietHandler);
    return std::make_unique<QGuiApplication>(argc, argv);
}

namespace {

// Reads the value of --lower or --upper; the usage message when it is not a number.
QString parseLimit(const QCommandLineParser &parser, const QString &name,
                   std::optional<double> &out)
{
    if (!parser.isSet(name))
        return {};
    const QString text = parser.value(name);
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return QStringLiteral("--%1 needs a number: \"%2\".").arg(name, text);
    out = value;
    return {};
}

} // namespace

QString analysisUsageProblem(const QCommandLineParser &parser, const QString &command,
                             const QStringList &files)
{
    const bool report = command == QLatin1String("report");
    if (files.size() != 1)
        return QStringLiteral("%1 needs exactly one torque file.").arg(command);
    const QStringList reportOnly = {QStringLiteral("out"), QStringLiteral("operator"),
                                    QStringLiteral("tool"), QStringLiteral("note")};
    bool foreign = parser.isSet(QStringLiteral("port")) || parser.isSet(QStringLiteral("timeout"));
    if (report)
        foreign = foreign || parser.isSet(QStringLiteral("json"));
    else
        foreign = foreign || std::any_of(reportOnly.begin(), reportOnly.end(),
                                         [&](const QString &name) { return parser.isSet(name); });
    if (foreign)
        return report ? QStringLiteral("report needs --out REPORT.pdf and takes --lower, --upper, "
                                       "--operator, --tool and --note only.")
                      : QStringLiteral("stats takes --lower, --upper and --json only.");
    if (report && !parser.isSet(QStringLiteral("out")))
        return QStringLiteral("report needs --out REPORT.pdf.");
    Limits limits;
    QString problem = parseLimit(parser, QStringLiteral("lower"), limits.lower);
    if (problem.isEmpty())
        problem = parseLimit(parser, QStringLiteral("upper"), limits.upper);
    if (problem.isEmpty())
        problem = limitsProblem(limits);
    return problem;
}

AnalysisOptions analysisOptions(const QCommandLineParser &parser, const QString &file)
{
    AnalysisOptions options;
    options.file = file;
    options.json = parser.isSet(QStringLiteral("json"));
    options.out = parser.value(QStringLiteral("out"));
    options.operatorName = parser.value(QStringLiteral("operator"));
    options.toolId = parser.value(QStringLiteral("tool"));
    options.note = parser.value(QStringLiteral("note"));
    parseLimit(parser, QStringLiteral("lower"), options.limits.lower);
    parseLimit(parser, QStringLiteral("upper"), options.limits.upper);
    return options;
}

namespace {

void printOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QJsonValue jsonFigure(const std::optional<double> &figure)
{
    return figure ? QJsonValue(*figure) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonCount(const std::optional<int> &count)
{
    return count ? QJsonValue(*count) : QJsonValue(QJsonValue::Null);
}

std::optional<TorqueImage> readImage(const QString &path)
{
    TorqueFileRead read = readTorqueFile(path);
    if (!read.image)
        printError(read.error);
    return read.image;
}

// Says which unit the limits judged when the readings are in more than one.
void noteLimitUnit(const Analysis &analysis, const Limits &limits)
{
    if (!limits.any() || analysis.units.size() < 2)
        return;
    printError(QStringLiteral("The readings are in %1 units; the limits apply to the readings in "
                              "%2 only.")
                   .arg(analysis.units.size())
                   .arg(unitText(analysis.limitUnit)));
}

QString statisticsTable(const Analysis &analysis)
{
    QString text;
    for (const UnitStatistics &s : analysis.units) {
        const auto row = [&](const QString &label, const QString &value) {
            text += label.leftJustified(22) + value + QLatin1Char('\n');
        };
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        // Unit bytes come from a file: control bytes are shown as "?" on a terminal.
        QString unit = unitText(s.unit);
        for (QChar &c : unit)
            if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0))
                c = QLatin1Char('?');
        row(QStringLiteral("Unit"), unit);
        // Without limits their rows say nothing; the command line takes no nominal.
        for (const FigureRow &figure : figureRows(s))
            if (!figure.limitRow || (s.limits.any() && figure.label != QLatin1String("Nominal")))
                row(figure.label, figure.text);
    }
    return text;
}

} // namespace

QByteArray statisticsJson(const Analysis &analysis)
{
    QJsonArray list;
    for (const UnitStatistics &s : analysis.units) {
        QJsonObject object;
        object.insert(QStringLiteral("unit"), shownText(s.unit));
        object.insert(QStringLiteral("count"), s.count);
        object.insert(QStringLiteral("missing"), s.missing);
        object.insert(QStringLiteral("unreadable"), s.unreadable);
        object.insert(QStringLiteral("min"), jsonFigure(s.min));
        object.insert(QStringLiteral("max"), jsonFigure(s.max));
        object.insert(QStringLiteral("range"), jsonFigure(s.range));
        object.insert(QStringLiteral("mean"), jsonFigure(s.mean));
        object.insert(QStringLiteral("stdev"), jsonFigure(s.stdev));
        object.insert(QStringLiteral("cv"), jsonFigure(s.cv));
        object.insert(QStringLiteral("below"), jsonCount(s.below));
        object.insert(QStringLiteral("within"), jsonCount(s.within));
        object.insert(QStringLiteral("above"), jsonCount(s.above));
        object.insert(QStringLiteral("cp"), jsonFigure(s.cp));
        object.insert(QStringLiteral("cpk"), jsonFigure(s.cpk));
        list.append(object);
    }
    const QJsonDocument document =
        list.size() == 1 ? QJsonDocument(list.first().toObject()) : QJsonDocument(list);
    return document.toJson(QJsonDocument::Indented);
}

int runStats(const AnalysisOptions &options)
{
    const std::optional<TorqueImage> image = readImage(options.file);
    if (!image)
        return kExitFailure;
    const Analysis analysis = analyse(*image, options.limits);
    noteLimitUnit(analysis, options.limits);
    if (analysis.readings.isEmpty())
        printError(QStringLiteral("\"%1\" holds no readings: every figure is not defined.")
                       .arg(QDir::toNativeSeparators(options.file)));
    printOut(options.json ? statisticsJson(analysis) : statisticsTable(analysis).toUtf8());
    return kExitOk;
}

int runReport(const AnalysisOptions &options)
{
    const std::optional<TorqueImage> image = readImage(options.file);
    if (!image)
        return kExitFailure;
    ReportContent content;
    content.image = *image;
    content.limits = options.limits;
    content.limitSource =
        options.limits.any()
            ? QStringLiteral("Given on the command line (%1)").arg(unitText(mainUnit(*image)))
            : QStringLiteral("No limits");
    content.operatorName = options.operatorName;
    content.toolId = options.toolId;
    content.note = options.note;
    content.created = QDateTime::currentDateTime();
    content.source = QDir::toNativeSeparators(QFileInfo(options.file).absoluteFilePath());
    noteLimitUnit(analyse(*image, options.limits), options.limits);
    if (const QString error = writeReportPdf(options.out, content); !error.isEmpty()) {
        printError(error);
        return kExitFailure;
    }
    return kExitOk;
}
