#include "passwordcommand.h"

#include "clioutput.h"
#include "servicepassword.h"

#include <QByteArray>
#include <QString>

#include <csignal>
#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// One line of input without its line end.
struct Line {
    QByteArray bytes;
    bool present = false; // false at the end of input
    bool tooLong = false; // more than kMaxBytes before the line end: the rest is not read
};

Line readLine(std::FILE *in)
{
    Line line;
    int c = 0;
    // One byte beyond the limit tells a long line from one of exactly kMaxBytes (and its '\r').
    while (line.bytes.size() <= ServicePassword::kMaxBytes + 1 && (c = std::fgetc(in)) != EOF &&
           c != '\n') {
        line.bytes.append(char(c));
        line.present = true;
    }
    if (line.bytes.endsWith('\r'))
        line.bytes.chop(1);
    line.tooLong = line.bytes.size() > ServicePassword::kMaxBytes;
    if (!line.present)
        line.present = c == '\n';
    return line;
}

// The terminal's settings while its echo is off, so that a signal can put them back.
volatile std::sig_atomic_t g_hidden = 0;
int g_terminal = -1;
termios g_saved{};
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restoreAndRaise(int signal)
{
    if (g_hidden)
        tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Echo off for as long as it lives; the terminal is restored on every way out, a signal
// (Ctrl-C, Ctrl-\, hang-up, SIGTERM) included.
class HiddenInput {
public:
    explicit HiddenInput(int fd)
    {
        if (tcgetattr(fd, &g_saved) != 0)
            return;
        g_terminal = fd;
        for (int signal : kSignals)
            std::signal(signal, restoreAndRaise);
        termios quiet = g_saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        g_hidden = 1;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    ~HiddenInput()
    {
        if (!g_hidden)
            return;
        tcsetattr(g_terminal, TCSAFLUSH, &g_saved);
        g_hidden = 0;
        for (int signal : kSignals)
            std::signal(signal, SIG_DFL);
    }
    HiddenInput(const HiddenInput &) = delete;
    HiddenInput &operator=(const HiddenInput &) = delete;
};

// Asks on stderr and reads one line with the terminal's echo switched off.
Line askHidden(std::FILE *in, const char *prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const HiddenInput hidden(fileno(in));
    return readLine(in);
}

// The password in `line`; nullopt, with the reason printed, when it cannot be one.
std::optional<QString> passwordIn(const Line &line)
{
    QString error;
    const std::optional<QString> password = ServicePassword::fromInput(
        line.tooLong ? line.bytes.left(ServicePassword::kMaxBytes + 1) : line.bytes, &error);
    if (!password)
        printError(error + QStringLiteral(" Nothing was changed."));
    return password;
}

} // namespace

int runServicePassword(std::FILE *in)
{
    Line first;
    Line second;
    if (isatty(fileno(in)) == 1) {
        first = askHidden(in, "New service password: ");
        if (first.present && !first.tooLong)
            second = askHidden(in, "Type it again: ");
        if (!first.tooLong && !second.present) {
            printError(QStringLiteral("No password was given; nothing was changed."));
            return kExitFailure;
        }
    } else {
        first = readLine(in);
        if (!first.tooLong)
            second = readLine(in);
        if (!first.present) {
            printError(QStringLiteral("No password on standard input; nothing was changed."));
            return kExitFailure;
        }
    }
    const std::optional<QString> password = passwordIn(first);
    if (!password)
        return kExitFailure;
    if (second.present && second.bytes != first.bytes) {
        printError(QStringLiteral("The two entries differ; nothing was changed."));
        return kExitFailure;
    }
    QString error;
    if (!ServicePassword::store(*password, &error)) {
        printError(error + QStringLiteral(" Nothing was changed."));
        return kExitFailure;
    }
    printError(QStringLiteral("The service password is stored in %1.")
                   .arg(ServicePassword::settingsFileName()));
    return kExitOk;
}
