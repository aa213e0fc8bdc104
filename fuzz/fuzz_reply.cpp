// The reply recogniser fed arbitrary byte streams in arbitrary pieces, as the poll timer would
// append them. First byte: which exchange; then pieces separated by the byte 0xA5.
#include "reply.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    struct Kind {
        QByteArrayView line; // empty: an acknowledgement
        int record;
    };
    static constexpr Kind kKinds[] = {{"DUMP SYS\r", 0}, {"M#007\r", 7}, {"", 0}};
    const Kind kind = kKinds[data[0] % 3];

    QByteArray buffer;
    std::optional<QByteArray> recognised;
    qsizetype start = 1;
    for (size_t i = 1; i <= size; ++i) {
        if (i < size && data[i] != 0xA5)
            continue;
        buffer.append(reinterpret_cast<const char *>(data + start), qsizetype(i - start));
        start = qsizetype(i) + 1;
        if (kind.line.isEmpty()) {
            const auto acknowledged = recogniseAcknowledgement(buffer);
            if (acknowledged.has_value() != buffer.contains(kReplyTrailer) ||
                (acknowledged && *acknowledged != buffer))
                std::abort();
            continue;
        }
        const auto found = findReply(buffer, kind.line, kind.record);
        // Once found, more bytes never change the reply: it lies before them.
        if (recognised && found != recognised)
            std::abort();
        recognised = found;
        if (!found) {
            // Whatever came back, the message says what was wrong with it.
            if (unreadableReply(buffer, kind.line, kind.record).isEmpty() != buffer.isEmpty())
                std::abort();
            continue;
        }
        // The reply stands in the stream as echo, data, trailer; at least five data bytes, no
        // trailer among them, and no index field naming another reading.
        const QByteArray &reply = *found;
        if (reply.size() < kMinimumReplyData || reply.contains(kReplyTrailer) ||
            !buffer.contains(kind.line.toByteArray() + reply + kReplyTrailer))
            std::abort();
        const int index = readingIndex(reply);
        if (kind.record > 0 && index >= 0 && index != kind.record)
            std::abort();
    }
    return 0;
}
