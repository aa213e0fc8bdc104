#include "passwordcommand.h"

#include "commands.h"
#include "servicepassword.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <termios.h>
#include <unistd.h>

namespace {

// One line without its line end; nullopt at the end of input.
std::optional<QByteArray> readLine(std::FILE *in)
{
    QByteArray line;
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n')
        line.append(char(c));
    if (c == EOF && line.isEmpty())
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Asks on stderr and reads one line with the terminal's echo switched off.
std::optional<QByteArray> askHidden(std::FILE *in, const char *prompt)
{
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    const int fd = fileno(in);
    termios saved{};
    const bool canHide = tcgetattr(fd, &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        quiet.c_lflag &= tcflag_t(~ECHO);
        quiet.c_lflag |= ECHONL;
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    const std::optional<QByteArray> line = readLine(in);
    if (canHide)
        tcsetattr(fd, TCSAFLUSH, &saved);
    return line;
}

} // namespace

int runServicePassword(std::FILE *in)
{
    std::optional<QByteArray> first;
    std::optional<QByteArray> second;
    if (isatty(fileno(in)) == 1) {
        first = askHidden(in, "New service password: ");
        if (first)
            second = askHidden(in, "Type it again: ");
        if (!second) {
            printError(QStringLiteral("No password was given; nothing was changed."));
            return kExitFailure;
        }
    } else {
        first = readLine(in);
        second = readLine(in);
        if (!first) {
            printError(QStringLiteral("No password on standard input; nothing was changed."));
            return kExitFailure;
        }
    }
    if (second && *second != *first) {
        printError(QStringLiteral("The two entries differ; nothing was changed."));
        return kExitFailure;
    }
    QString error;
    if (!ServicePassword::store(QString::fromUtf8(*first), &error)) {
        printError(error + QStringLiteral(" Nothing was changed."));
        return kExitFailure;
    }
    printError(QStringLiteral("The service password is stored in %1.")
                   .arg(ServicePassword::settingsFileName()));
    return kExitOk;
}
