// varnix-sim: a simulated torque tester on a pseudo-terminal, for tests, demos and benchmarks.

#include "ptyline.h"
#include "simoptions.h"
#include "tester.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

int signalPipe[2] = {-1, -1};

void onStopSignal(int)
{
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
    errno = saved;
}

bool installStopHandlers()
{
    if (::pipe(signalPipe) != 0)
        return false;
    for (int fd : signalPipe) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

// Every line is flushed at once: the test reads them while the exchange is running.
void announce(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnix-sim"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VARNIX_VERSION));
    const auto options = parseSimOptions(QCoreApplication::arguments());
    if (!options)
        return 2;

    if (!installStopHandlers()) {
        std::perror("varnix-sim: pipe");
        return 1;
    }
    // A simulator whose test died must not live on.
    const pid_t parent = getppid();
#ifdef __linux__
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif

    Tester tester(*options);
    PtyLine line(options->delivery, options->pieceSize, options->link);
    const QString device = line.open();
    if (device.isEmpty()) {
        std::fprintf(stderr, "varnix-sim: cannot open a pseudo-terminal: %s\n",
                     qPrintable(line.errorString()));
        return 1;
    }
    announce("DEVICE " + device.toLocal8Bit());

    QByteArray received;
    int status = 0;
    while (getppid() == parent) {
        pollfd fds[2] = {{signalPipe[0], POLLIN, 0}, {line.masterFd(), POLLIN, 0}};
        if (line.wantsWrite())
            fds[1].events |= POLLOUT;
        const nfds_t count = line.isOpen() ? 2 : 1;
        const int due = line.msUntilDue();
        const int timeout = due < 0 ? 500 : std::min(due, 500);
        if (::poll(fds, count, timeout) < 0 && errno != EINTR) {
            std::perror("varnix-sim: poll");
            status = 1;
            break;
        }
        if (fds[0].revents & POLLIN)
            break;

        if (line.isOpen() && (fds[1].revents & POLLIN)) {
            received += line.read();
            qsizetype end;
            while ((end = received.indexOf('\r')) >= 0) {
                const QByteArray command = received.left(end + 1);
                received.remove(0, end + 1);
                announce("CMD " + command.toHex());
                if (const auto reply = tester.answer(command))
                    line.send(*reply);
            }
        }

        if (line.service()) {
            received.clear();
            if (!options->reopen) {
                line.closeLine();
                continue;
            }
            const QString again = line.reopen();
            if (again.isEmpty()) {
                std::fprintf(stderr, "varnix-sim: cannot open a new pseudo-terminal: %s\n",
                             qPrintable(line.errorString()));
                status = 1;
                break;
            }
            announce("DEVICE " + again.toLocal8Bit());
        }
    }
    line.closeLine();
    return status;
}
