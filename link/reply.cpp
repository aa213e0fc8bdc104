#include "reply.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

struct Match {
    qsizetype dataFrom = -1;
    qsizetype trailerAt = -1;

    // Empty when the trailer begins on the echo's CR.
    QByteArray data(const QByteArray &buffer) const
    {
        return buffer.mid(dataFrom, std::max<qsizetype>(trailerAt - dataFrom, 0));
    }
};

// The next reply to `line` at or after `from`: its echo and the first trailer behind it.
// trailerAt is -1 while the trailer has not arrived; dataFrom is -1 when no echo is there.
Match nextReply(const QByteArray &buffer, QByteArrayView line, qsizetype from)
{
    Match match;
    qsizetype echo = buffer.indexOf(line, from);
    if (echo < 0)
        return match;
    // The echo's own CR may open a trailer ("OK" CR straight after the echo).
    match.trailerAt = buffer.indexOf(kReplyTrailer, echo + line.size() - 1);
    // An echo repeated before the trailer (a reply begun again) starts the reply anew.
    for (qsizetype again; match.trailerAt >= 0 && (again = buffer.indexOf(line, echo + 1)) >= 0 &&
                          again + line.size() - 1 <= match.trailerAt;)
        echo = again;
    match.dataFrom = echo + line.size();
    return match;
}

} // namespace

std::optional<QByteArray> recogniseAcknowledgement(const QByteArray &buffer)
{
    if (!buffer.contains(kReplyTrailer))
        return std::nullopt;
    return buffer;
}

int readingIndex(const QByteArray &data)
{
    const QByteArray field = data.left(4).trimmed();
    if (field.isEmpty())
        return -1;
    for (const char c : field) {
        if (c < '0' || c > '9')
            return -1;
    }
    return field.toInt();
}

std::optional<QByteArray> findReply(const QByteArray &buffer, QByteArrayView line, int record)
{
    qsizetype from = 0;
    for (;;) {
        const Match match = nextReply(buffer, line, from);
        if (match.dataFrom < 0 || match.trailerAt < 0)
            return std::nullopt;
        const QByteArray data = match.data(buffer);
        if (data.size() >= kMinimumReplyData) {
            const int index = record > 0 ? readingIndex(data) : -1;
            if (index < 0 || index == record)
                return data;
        }
        from = match.trailerAt + kReplyTrailerLength;
    }
}

QString unreadableReply(const QByteArray &buffer, QByteArrayView line, int record)
{
    if (buffer.isEmpty())
        return {};
    const QString noTrailer = QStringLiteral("no trailer after %1 bytes").arg(buffer.size());
    QString problem;
    qsizetype from = 0;
    for (;;) {
        const Match match = nextReply(buffer, line, from);
        if (match.dataFrom < 0)
            break;
        if (match.trailerAt < 0)
            return noTrailer;
        const QByteArray data = match.data(buffer);
        if (data.size() < kMinimumReplyData)
            problem = QStringLiteral("a reply without data");
        else if (record > 0)
            problem =
                QStringLiteral("a reply for another command (reading %1)").arg(readingIndex(data));
        from = match.trailerAt + kReplyTrailerLength;
    }
    if (!problem.isEmpty())
        return problem;
    if (!buffer.contains(kReplyTrailer))
        return noTrailer;
    // A whole reply without our echo: name the command it answers when its echo is one we know.
    static const QRegularExpression echo(QStringLiteral("(M#\\d{3}|DUMP SYS)\\r"));
    const auto known = echo.match(QString::fromLatin1(buffer));
    if (known.hasMatch())
        return QStringLiteral("a reply for another command (\"%1\")").arg(known.captured(1));
    return QStringLiteral("a reply for another command");
}
