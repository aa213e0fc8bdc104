#include "analysiscommands.h"

#include "analysisreport.h"
#include "clioutput.h"
#include "displaytext.h"
#include "exportsheet.h"
#include "terminaltext.h"
#include "torquefile.h"
#include "userfiles.h"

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
        report =
            report || std::strcmp(argv[i], "report") == 0 || std::strcmp(argv[i], "check") == 0;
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

// Reads the value of --lower, --upper or --nominal; the usage message when it is not a number.
[[nodiscard]] QString parseLimit(const QCommandLineParser &parser, const QString &name,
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
    if (files.size() != 1)
        return QStringLiteral("%1 needs exactly one torque file.").arg(command);
    const QString out = parser.value(QStringLiteral("out"));
    if (command == QLatin1String("report") &&
        !out.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        return QStringLiteral("report needs --out ending in .pdf.");
    if (command == QLatin1String("export") &&
        !out.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive) &&
        !out.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        return QStringLiteral("export needs --out ending in .xlsx or .csv.");
    if (command == QLatin1String("export") &&
        out.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive) &&
        (parser.isSet(QStringLiteral("lower")) || parser.isSet(QStringLiteral("upper")) ||
         parser.isSet(QStringLiteral("nominal"))))
        return QStringLiteral("A CSV file holds the cells only: --lower, --upper and --nominal "
                              "go with a workbook (.xlsx).");
    Limits limits;
    QString problem;
    for (const auto &[name, value] : {std::pair{QStringLiteral("lower"), &limits.lower},
                                      std::pair{QStringLiteral("upper"), &limits.upper},
                                      std::pair{QStringLiteral("nominal"), &limits.nominal}}) {
        if (problem.isEmpty())
            problem = parseLimit(parser, name, *value);
    }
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
    // Checked by analysisUsageProblem() already.
    (void)parseLimit(parser, QStringLiteral("lower"), options.limits.lower);
    (void)parseLimit(parser, QStringLiteral("upper"), options.limits.upper);
    (void)parseLimit(parser, QStringLiteral("nominal"), options.limits.nominal);
    return options;
}

namespace {

QJsonValue jsonFigure(const std::optional<double> &figure)
{
    return figure ? QJsonValue(*figure) : QJsonValue(QJsonValue::Null);
}

QJsonValue jsonCount(const std::optional<int> &count)
{
    return count ? QJsonValue(*count) : QJsonValue(QJsonValue::Null);
}

QJsonArray jsonNumbers(const QList<int> &numbers)
{
    QJsonArray list;
    for (const int n : numbers)
        list.append(n);
    return list;
}

// The image of a torque file; says so when it holds more readings than are handled.
std::optional<TorqueImage> readImage(const QString &path)
{
    TorqueFileRead read = readTorqueFile(path);
    if (!read.image)
        printError(read.error);
    else if (read.image->readingsCapped())
        printError(cappedReadingsText(QStringLiteral("\"%1\"").arg(shownPath(path)),
                                      read.image->RecordCount));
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
                   .arg(terminalText(unitText(analysis.limitUnit).toLatin1())));
}

// Where the limits of the command line apply, as the report and the Analysis sheet name it.
QString limitSource(const TorqueImage &image, const Limits &limits)
{
    return limits.any()
               ? QStringLiteral("Given on the command line (%1)").arg(unitText(mainUnit(image)))
               : QStringLiteral("No limits");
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
        // Unit bytes come from a file: control bytes would act on a terminal.
        row(QStringLiteral("Unit"), terminalText(unitText(s.unit).toLatin1()));
        // Without limits their rows say nothing; the nominal only when one was given.
        for (const FigureRow &figure : figureRows(s))
            if (!figure.limitRow || (s.limits.any() && (figure.label != QLatin1String("Nominal") ||
                                                        s.limits.nominal.has_value())))
                row(figure.label, figure.text);
    }
    return text;
}

} // namespace

QByteArray statisticsJson(const Analysis &analysis)
{
    QJsonArray list;
    for (const UnitStatistics &s : analysis.units) {
        QJsonObject limits;
        limits.insert(QStringLiteral("lower"), jsonFigure(s.limits.lower));
        limits.insert(QStringLiteral("upper"), jsonFigure(s.limits.upper));
        limits.insert(QStringLiteral("nominal"), jsonFigure(s.limits.nominal));
        limits.insert(QStringLiteral("source"),
                      s.limits.any() ? QStringLiteral("command line") : QStringLiteral("none"));
        QJsonObject object;
        object.insert(QStringLiteral("unit"), shownText(s.unit));
        object.insert(QStringLiteral("count"), s.count);
        object.insert(QStringLiteral("missing"), s.missing);
        object.insert(QStringLiteral("missing_readings"), jsonNumbers(s.missingReadings));
        object.insert(QStringLiteral("unreadable"), s.unreadable);
        object.insert(QStringLiteral("unreadable_readings"), jsonNumbers(s.unreadableReadings));
        object.insert(QStringLiteral("min"), jsonFigure(s.min));
        object.insert(QStringLiteral("max"), jsonFigure(s.max));
        object.insert(QStringLiteral("range"), jsonFigure(s.range));
        object.insert(QStringLiteral("mean"), jsonFigure(s.mean));
        object.insert(QStringLiteral("stdev"), jsonFigure(s.stdev));
        object.insert(QStringLiteral("cv"), jsonFigure(s.cv));
        object.insert(QStringLiteral("limits"), limits);
        object.insert(QStringLiteral("below"), jsonCount(s.below));
        object.insert(QStringLiteral("within"), jsonCount(s.within));
        object.insert(QStringLiteral("above"), jsonCount(s.above));
        object.insert(QStringLiteral("cp"), jsonFigure(s.cp));
        object.insert(QStringLiteral("cpk"), jsonFigure(s.cpk));
        list.append(object);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

int runExport(const AnalysisOptions &options)
{
    const std::optional<TorqueImage> image = readImage(options.file);
    if (!image)
        return kExitFailure;
    const QList<SheetCell> cells = exportCells(*image);
    const bool csv = options.out.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive);
    QString error;
    if (csv) {
        error = writeCsv(options.out, cells);
    } else {
        const SheetAnalysis sheet{analyse(*image, options.limits),
                                  limitSource(*image, options.limits)};
        noteLimitUnit(sheet.analysis, options.limits);
        error = writeWorkbook(options.out, cells, &sheet);
    }
    if (!error.isEmpty()) {
        printError(error);
        return kExitFailure;
    }
    printError(QStringLiteral("%1 written to \"%2\".")
                   .arg(csv ? QStringLiteral("CSV file") : QStringLiteral("Workbook"),
                        shownPath(options.out)));
    return kExitOk;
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
                       .arg(shownPath(options.file)));
    if (!printOut(options.json ? statisticsJson(analysis) : statisticsTable(analysis).toUtf8()))
        return kExitFailure;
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
    content.limitSource = limitSource(*image, options.limits);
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
    printError(QStringLiteral("Report written to \"%1\".").arg(shownPath(options.out)));
    return kExitOk;
}
