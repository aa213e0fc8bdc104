// The reply recogniser fed arbitrary byte streams in arbitrary pieces, as the poll timer would
// append them. First byte: which exchange; then pieces separated by the byte 0xA5.
#include "reply.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    struct Kind {
        int echoLength;
        qsizetype threshold;
    };
    static constexpr Kind kKinds[] = {{9, 14}, {6, 11}, {-1, 0}};
    const Kind kind = kKinds[data[0] % 3];

    QByteArray buffer;
    std::optional<QByteArray> recognised;
    qsizetype start = 1;
    for (size_t i = 1; i <= size; ++i) {
        if (i < size && data[i] != 0xA5)
            continue;
        buffer.append(reinterpret_cast<const char *>(data + start), qsizetype(i - start));
        start = qsizetype(i) + 1;
        recognised = recogniseReply(buffer, kind.echoLength, kind.threshold);
        if (recognised)
            break;
    }
    if (!recognised)
        return 0;
    if (kind.echoLength < 0) {
        if (*recognised != buffer || !buffer.contains(kReplyTrailer))
            std::abort();
        return 0;
    }
    // At least five data bytes lie between the echo and the trailer that was found.
    const qsizetype first = buffer.indexOf(kReplyTrailer);
    if (first < kind.threshold || recognised->size() < 5 ||
        recognised->size() != buffer.size() - kind.echoLength - kReplyTrailerLength ||
        *recognised != buffer.mid(kind.echoLength, recognised->size()))
        std::abort();
    return 0;
}
