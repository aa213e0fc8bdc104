#include "reply.h"

std::optional<QByteArray> recogniseReply(const QByteArray &buffer, int echoLength,
                                         qsizetype threshold)
{
    const qsizetype p = buffer.indexOf(kReplyTrailer) + 1;
    if (p <= threshold)
        return std::nullopt;
    if (echoLength < 0)
        return buffer;
    // p > threshold >= echoLength + 5, so the buffer holds echo, data and trailer.
    return buffer.mid(echoLength, buffer.size() - (echoLength + kReplyTrailerLength));
}
