#include "clioutput.h"

#include <cerrno>
#include <cstdio>

namespace {

bool g_outFailed = false;
bool g_errFailed = false;

// Writes all of `bytes` to `stream` and flushes it; the system's reason when that failed.
QString writeAll(std::FILE *stream, QByteArrayView bytes)
{
    errno = 0;
    const size_t written = std::fwrite(bytes.data(), 1, size_t(bytes.size()), stream);
    if (written == size_t(bytes.size()) && std::fflush(stream) == 0)
        return {};
    const int error = errno;
    std::clearerr(stream);
    return error != 0 ? qt_error_string(error) : QStringLiteral("write error");
}

void writeErr(QByteArrayView bytes)
{
    if (!writeAll(stderr, bytes).isEmpty())
        g_errFailed = true;
}

} // namespace

bool printOut(const QByteArray &text)
{
    const QString why = writeAll(stdout, text);
    if (why.isEmpty())
        return true;
    g_outFailed = true;
    printError(QStringLiteral("Cannot write to the standard output: %1.").arg(why));
    return false;
}

bool printOut(const QString &text)
{
    return printOut(text.toUtf8());
}

void printError(const QString &message)
{
    QString text = message;
    for (QChar &c : text) {
        const char16_t u = c.unicode();
        if (u != '\n' && (u < 0x20 || (u >= 0x7F && u < 0xA0)))
            c = QChar::ReplacementCharacter;
    }
    writeErr(QByteArray("varnix-cli: " + text.toUtf8() + '\n'));
}

void printProgress(const QString &text)
{
    writeErr(text.toUtf8());
}

int checkedExit(int code)
{
    // Text a command left in the buffer goes out now, so that its failure still counts.
    if (std::fflush(stdout) != 0 && !g_outFailed) {
        g_outFailed = true;
        printError(
            QStringLiteral("Cannot write to the standard output: %1.").arg(qt_error_string(errno)));
    }
    if (std::fflush(stderr) != 0)
        g_errFailed = true;
    return (g_outFailed || g_errFailed) && code == kExitOk ? kExitFailure : code;
}
