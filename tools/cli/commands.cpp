#include "commands.h"

#include "comports.h"
#include "displaytext.h"
#include "download.h"
#include "exportsheet.h"
#include "portcommands.h"
#include "serialcommport.h"
#include "session.h"
#include "terminaltext.h"
#include "torquefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <unistd.h>

void printError(const QString &message)
{
    const QByteArray line = "varnix-cli: " + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}

namespace {

void printOut(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

bool stderrIsTerminal()
{
    return isatty(fileno(stderr)) == 1;
}

// Refuses an output that can never be written, before the tester is asked for anything; the
// probe leaves no file behind.
QString outputProblem(const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    if (QFileInfo(path).isDir())
        return QStringLiteral("Cannot save \"%1\": it is a folder.").arg(name);
    QSaveFile probe(path);
    if (!probe.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot save \"%1\": %2.").arg(name, probe.errorString());
    probe.cancelWriting();
    return {};
}

void warnCapped(const TorqueImage &image, const QString &holder)
{
    if (image.readingsCapped())
        printError(cappedReadingsText(holder, image.RecordCount));
}

} // namespace

int runDownload(const DownloadOptions &options)
{
    if (const QString problem = outputProblem(options.out); !problem.isEmpty()) {
        printError(problem);
        return kExitFailure;
    }
    const QString portArgument =
        isAutoPort(options.port) ? findTesterPort(options.timeoutMs) : options.port;
    if (portArgument.isEmpty())
        return kExitFailure;

    auto port = std::make_unique<SerialCommPort>();
    SerialCommPort *serial = port.get();
    Session session(std::move(port));
    session.setIntervals(Session::kPollInterval, options.timeoutMs);
    // A COM name goes through the same mapping as the window's port menu.
    if (const int n = comPortNumber(portArgument); n >= 1 && n <= 6)
        session.setMyComPort(qint16(n));
    else
        serial->setDevice(deviceForPortArgument(portArgument));

    Download download(session);
    if (!download.DumpSystem()) {
        printError(download.outcome().dumpError);
        if (const QString hint = otherPortsHint(deviceForPortArgument(portArgument));
            !hint.isEmpty())
            printError(hint);
        return kExitFailure;
    }
    const TorqueImage &image = session.torqueImage();
    warnCapped(image, QStringLiteral("The tester"));

    const bool showProgress = stderrIsTerminal();
    if (showProgress)
        QObject::connect(&session, &Session::readingFetched, [](int n, int total, bool) {
            std::fprintf(stderr, "\rReading %d of %d", n, total);
        });
    download.FetchAllRecords();
    if (showProgress && image.heldReadings() > 0)
        std::fputc('\n', stderr);
    download.fetchFirstAgain();

    if (const QString error = writeTorqueFile(options.out, image); !error.isEmpty()) {
        printError(error);
        return kExitFailure;
    }
    const DownloadOutcome &outcome = download.outcome();
    if (!outcome.missing.isEmpty()) {
        printError(missingReadingsText(outcome.missing, outcome.held));
        printError(QStringLiteral("The torque file \"%1\" was written with those rows empty. %2")
                       .arg(QDir::toNativeSeparators(options.out), outcome.fetchError)
                       .trimmed());
        return kExitPartial;
    }
    return kExitOk;
}

int runShow(const QString &path)
{
    const TorqueFileRead read = readTorqueFile(path);
    if (!read.image) {
        printError(read.error);
        return kExitFailure;
    }
    printOut(imageText(*read.image));
    warnCapped(*read.image, QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(path)));
    return kExitOk;
}

int runExport(const QString &path, const QString &out)
{
    const TorqueFileRead read = readTorqueFile(path);
    if (!read.image) {
        printError(read.error);
        return kExitFailure;
    }
    const QList<SheetCell> cells = exportCells(*read.image);
    const QString error = out.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                              ? writeCsv(out, cells)
                              : writeWorkbook(out, cells);
    if (!error.isEmpty()) {
        printError(error);
        return kExitFailure;
    }
    warnCapped(*read.image, QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(path)));
    return kExitOk;
}
