// varnix-cli: download, show and export torque files without the window.

#include "analysiscommands.h"
#include "archivecommands.h"
#include "commands.h"
#include "comports.h"
#include "passwordcommand.h"
#include "portcommands.h"
#include "toolcommands.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QMap>

#include <csignal>
#include <cstdio>

namespace {

const QString kCommands = QStringLiteral(R"(Commands:
  download --port PORT --out FILE.trq [--archive URI | --no-archive]
                                        read the tester on PORT into a torque file and keep
                                        the download in the archive
  show FILE.trq                         print identity, settings and readings
  export FILE.trq --out OUT [--lower L] [--upper U] [--nominal N]
                                        write the readings as OUT.xlsx (with the sheet
                                        Analysis, judged against the limits given) or OUT.csv
  stats FILE.trq [--lower L] [--upper U] [--nominal N] [--json]
                                        print the statistics of the readings
  report FILE.trq --out REPORT.pdf [OPTIONS]
                                        write the analysis report as a PDF; OPTIONS:
                                        --lower L, --upper U, --nominal N, --operator NAME,
                                        --tool ID, --note TEXT
  service-password                      set the password of the service window (asks twice,
                                        or reads it from standard input)
  ports                                 list the serial ports and where COM1..COM6 lead
%ARCHIVE%

PORT is COM1..COM6, mapped as in the window (VARNIX_COMn, otherwise COMn is /dev/ttyS<n-1>),
a device path such as /dev/ttyUSB0, or auto: every COM port and every serial port of the
computer is asked "DUMP SYS" and the one where the tester answers is used.

Each command takes only the options shown with it.

Exit codes: 0 done; 1 failed (nothing written, or an output could not be written); 2 usage
error; 3 (download) file written but some readings did not arrive.)");

// The options each command takes; any other is a usage error.
const QMap<QString, QStringList> kCommandOptions = {
    {QStringLiteral("download"), {"port", "out", "timeout", "archive", "no-archive"}},
    {QStringLiteral("show"), {}},
    {QStringLiteral("export"), {"out", "lower", "upper", "nominal"}},
    {QStringLiteral("stats"), {"lower", "upper", "nominal", "json"}},
    {QStringLiteral("report"), {"out", "lower", "upper", "nominal", "operator", "tool", "note"}},
    {QStringLiteral("ports"), {}},
    {QStringLiteral("service-password"), {}},
};

// Why `command` cannot take the options given: the first one that is not its own.
QString foreignOption(const QCommandLineParser &parser, const QString &command)
{
    const QStringList own = kCommandOptions.value(command);
    for (const QString &name : parser.optionNames()) {
        if (own.contains(name))
            continue;
        const QString shown =
            (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        if (own.isEmpty())
            return QStringLiteral("%1 takes no arguments or options: %2 is not one of its own.")
                .arg(command, shown);
        return QStringLiteral("%1 takes --%2 only, not %3.")
            .arg(command, own.join(QStringLiteral(", --")), shown);
    }
    return {};
}

int usageError(const QString &message)
{
    printError(message);
    printError(QStringLiteral("Try 'varnix-cli --help'."));
    return kExitUsage;
}

// Runs a command whose options are its own.
int runCommand(const QCommandLineParser &parser, const QString &command, const QStringList &files)
{
    const auto value = [&](const char *name) {
        return parser.value(QLatin1String(name));
    };
    if (command == QLatin1String("download")) {
        if (!files.isEmpty())
            return usageError(QStringLiteral("download takes no file argument: \"%1\"; use --out.")
                                  .arg(files.first()));
        if (!parser.isSet(QStringLiteral("port")) || !parser.isSet(QStringLiteral("out")))
            return usageError(QStringLiteral("download needs --port PORT and --out FILE.trq."));
        DownloadOptions options;
        options.port = value("port");
        options.out = value("out");
        if (options.out.isEmpty())
            return usageError(QStringLiteral("download needs a file name after --out."));
        if (!options.out.endsWith(QLatin1String(".trq"), Qt::CaseInsensitive))
            return usageError(QStringLiteral("download writes a torque file: --out must end in "
                                             ".trq (use export for .xlsx or .csv)."));
        if (deviceForPortArgument(options.port).isEmpty())
            return usageError(QStringLiteral("\"%1\" is not a port: use COM1..COM6, a device "
                                             "path or auto.")
                                  .arg(options.port));
        bool ok = false;
        options.timeoutMs = value("timeout").toInt(&ok);
        if (!ok || options.timeoutMs < 1)
            return usageError(QStringLiteral("--timeout needs a number of milliseconds above 0."));
        if (parser.isSet(QStringLiteral("archive")) && parser.isSet(QStringLiteral("no-archive")))
            return usageError(
                QStringLiteral("download takes --archive or --no-archive, not both."));
        DownloadArchiving archiving;
        archiving.enabled = !parser.isSet(QStringLiteral("no-archive"));
        archiving.location = value("archive");
        options.archive = [archiving](const QByteArray &torqueFile, const QString &fileName) {
            archiveFinishedDownload(archiving, torqueFile, fileName);
        };
        return runDownload(options);
    }
    if (command == QLatin1String("ports") || command == QLatin1String("service-password")) {
        if (!files.isEmpty())
            return usageError(QStringLiteral("%1 takes no arguments or options.").arg(command));
        return command == QLatin1String("ports") ? runPorts() : runServicePassword();
    }
    if (command == QLatin1String("show")) {
        if (files.size() != 1)
            return usageError(QStringLiteral("show needs exactly one torque file."));
        return runShow(files.first());
    }
    if (const QString problem = analysisUsageProblem(parser, command, files); !problem.isEmpty())
        return usageError(problem);
    const AnalysisOptions options = analysisOptions(parser, files.first());
    if (command == QLatin1String("export"))
        return runExport(options);
    return command == QLatin1String("report") ? runReport(options) : runStats(options);
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef SIGXFSZ
    // A file size limit then fails the write with "File too large" and is reported like any
    // other write error, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const std::unique_ptr<QCoreApplication> app = createCliApplication(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnix-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNIX_VERSION));
    if (isArchiveCommand(QCoreApplication::arguments()))
        return checkedExit(runArchiveCommand(QCoreApplication::arguments()));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral(
            "Downloads, shows and exports the readings of a digital torque tester.\n\n") +
        QString(kCommands).replace(QLatin1String("%ARCHIVE%"),
                                   archiveCommandsHelp() + QLatin1Char('\n') +
                                       QStringLiteral("  ") +
                                       QString::fromUtf8(kToolCommandsHelp).trimmed()));
    // Our own help option: the parser's would also offer --help-all, which has nothing more.
    const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Show this help and exit."));
    parser.addOption(helpOption);
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("command"),
        QStringLiteral("download, show, export, stats, report, ports or service-password"));
    // The command's own options are known to the parser from the start, so that the command
    // may come before or after them; which ones a command accepts is checked below.
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("COM1..COM6, a device path or auto."),
                                        QStringLiteral("PORT"));
    const QCommandLineOption outOption(
        QStringLiteral("out"),
        QStringLiteral("File to write (download: .trq; export: .xlsx or .csv; report: .pdf)."),
        QStringLiteral("FILE"));
    QCommandLineOption timeoutOption(
        QStringLiteral("timeout"),
        QStringLiteral(
            "download: how long to wait for each reply of the tester, in ms (default 2000)."),
        QStringLiteral("MS"), QStringLiteral("2000"));
    parser.addOptions({portOption, outOption, timeoutOption});
    const QCommandLineOption archiveOption(
        QStringLiteral("archive"),
        QStringLiteral("download: the archive to keep the download in (sqlite:PATH or a "
                       "postgresql:// URI)."),
        QStringLiteral("URI"));
    const QCommandLineOption noArchiveOption(QStringLiteral("no-archive"),
                                             QStringLiteral("download: do not archive it."));
    parser.addOptions({archiveOption, noArchiveOption});
    const QCommandLineOption lowerOption(QStringLiteral("lower"),
                                         QStringLiteral("export, stats, report: lower limit."),
                                         QStringLiteral("L"));
    const QCommandLineOption upperOption(QStringLiteral("upper"),
                                         QStringLiteral("export, stats, report: upper limit."),
                                         QStringLiteral("U"));
    const QCommandLineOption nominalOption(QStringLiteral("nominal"),
                                           QStringLiteral("export, stats, report: nominal value."),
                                           QStringLiteral("N"));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
                                        QStringLiteral("stats: print JSON."));
    const QCommandLineOption operatorOption(
        QStringLiteral("operator"), QStringLiteral("report: operator."), QStringLiteral("NAME"));
    const QCommandLineOption toolOption(QStringLiteral("tool"), QStringLiteral("report: tool id."),
                                        QStringLiteral("ID"));
    const QCommandLineOption noteOption(QStringLiteral("note"), QStringLiteral("report: a note."),
                                        QStringLiteral("TEXT"));
    parser.addOptions({lowerOption, upperOption, nominalOption, jsonOption, operatorOption,
                       toolOption, noteOption});

    if (const std::optional<int> code = runToolCommands(QCoreApplication::arguments()))
        return *code;
    if (!parser.parse(QCoreApplication::arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (parser.isSet(helpOption))
        parser.showHelp(kExitOk);

    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return usageError(
            QStringLiteral("No command given: use download, show, export, stats, report, "
                           "ports or service-password."));
    const QString command = arguments.first();
    const QStringList files = arguments.mid(1);
    if (!kCommandOptions.contains(command))
        return usageError(
            QStringLiteral("Unknown command \"%1\": use download, show, export, stats, report, "
                           "ports or service-password.")
                .arg(command));
    if (const QString problem = foreignOption(parser, command); !problem.isEmpty())
        return usageError(problem);
    return checkedExit(runCommand(parser, command, files));
}
