#include "commands.h"

#include "comports.h"
#include "displaytext.h"
#include "download.h"
#include "portcommands.h"
#include "serialcommport.h"
#include "session.h"
#include "terminaltext.h"
#include "torquefile.h"
#include "userfiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

#include <optional>

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

bool stderrIsTerminal()
{
    return isatty(fileno(stderr)) == 1;
}

void warnCapped(const TorqueImage &image, const QString &holder)
{
    if (image.readingsCapped())
        printError(cappedReadingsText(holder, image.RecordCount));
}

} // namespace

namespace {

// Lines of a shared outcome text, as stderr shows them.
QString asLines(QString text)
{
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

// "Reading 3 of 25, 4 s" on one line of a terminal, redrawn in place as the download goes on
// and every second while it waits.
class TerminalProgress {
public:
    TerminalProgress()
    {
        m_clock.start();
        m_tick.setInterval(1000);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { draw(); });
    }
    void start(int total)
    {
        m_total = total;
        m_tick.start();
        draw();
    }
    void fetched(int n)
    {
        m_done = n;
        draw();
    }
    void end()
    {
        if (!m_tick.isActive())
            return;
        m_tick.stop();
        draw();
        std::fputc('\n', stderr);
    }

private:
    void draw()
    {
        const QByteArray line = QStringLiteral("Reading %1 of %2, %3 s")
                                    .arg(m_done)
                                    .arg(m_total)
                                    .arg(m_clock.elapsed() / 1000)
                                    .toUtf8();
        // Blanks wipe what a longer line left behind.
        std::fprintf(stderr, "\r%s   ", line.constData());
        std::fflush(stderr);
    }

    QElapsedTimer m_clock;
    QTimer m_tick;
    int m_total = 0;
    int m_done = 0;
};

} // namespace

int runDownload(const DownloadOptions &options)
{
    // An output that can never be written is refused before the tester is asked for anything.
    if (const QString problem = torqueFileTargetProblem(options.out); !problem.isEmpty()) {
        printError(problem);
        return kExitFailure;
    }
    const QString portArgument =
        isAutoPort(options.port) ? findTesterPort(options.timeoutMs) : options.port;
    if (portArgument.isEmpty())
        return kExitFailure;

    Session session(std::make_unique<SerialCommPort>());
    session.setIntervals(Session::kPollInterval, options.timeoutMs);
    // A COM name goes through the same mapping as the window's port menu.
    if (const int n = comPortNumber(portArgument); n >= 1 && n <= 6)
        session.selectPort(n);
    else
        session.selectPort(deviceForPortArgument(portArgument));

    Download download(session);
    Download::Hooks hooks;
    std::optional<TerminalProgress> progress;
    if (stderrIsTerminal()) {
        progress.emplace();
        hooks.dumped = [&](const TorqueImage &image) {
            if (image.heldReadings() > 0)
                progress->start(image.heldReadings());
        };
        hooks.fetched = [&](int n, int, bool) {
            progress->fetched(n);
        };
        hooks.showing = [&] {
            progress->end();
        };
    }
    const DownloadOutcome outcome = download.run(hooks);
    if (progress)
        progress->end();
    if (!outcome.dumped) {
        for (const QString &message : outcome.messages())
            printError(asLines(message));
        if (const QString hint = otherPortsHint(deviceForPortArgument(portArgument));
            !hint.isEmpty())
            printError(hint);
        return kExitFailure;
    }

    if (const QString error = writeTorqueFile(options.out, session.torqueImage());
        !error.isEmpty()) {
        printError(readingsNotSaved(error));
        // The archive still gets what arrived, so the readings are not lost with the file.
        if (options.archive)
            options.archive(outcome.imageBytes, QString());
        return kExitFailure;
    }
    const QString name = QDir::toNativeSeparators(options.out);
    printError(QStringLiteral("%1 of %2 readings written to \"%3\"%4.")
                   .arg(outcome.held - outcome.missing.size())
                   .arg(outcome.held)
                   .arg(name)
                   .arg(outcome.missing.isEmpty()
                            ? QString()
                            : QStringLiteral(", %1 missing").arg(outcome.missing.size())));
    for (const QString &message : outcome.messages())
        printError(asLines(message));
    if (!outcome.missing.isEmpty())
        printError(
            QStringLiteral("The torque file \"%1\" was written with those rows empty.").arg(name));
    if (options.archive)
        options.archive(outcome.imageBytes, QFileInfo(options.out).fileName());
    return outcome.complete() ? kExitOk : kExitPartial;
}

int runShow(const QString &path)
{
    const TorqueFileRead read = readTorqueFile(path);
    if (!read.image) {
        printError(read.error);
        return kExitFailure;
    }
    if (!printOut(imageText(*read.image)))
        return kExitFailure;
    warnCapped(*read.image, QStringLiteral("\"%1\"").arg(shownPath(path)));
    return kExitOk;
}
