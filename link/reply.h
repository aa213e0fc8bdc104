#pragma once

#include <QByteArray>

#include <optional>

// The reply trailer that ends every answer of the tester: CR "OK" CR.
inline constexpr char kReplyTrailer[] = "\rOK\r";
inline constexpr qsizetype kReplyTrailerLength = 4;

// Recognises a reply in the bytes received so far. The first trailer (binary search from the
// start) must lie beyond `threshold` (1-based position). Returns the data part: the buffer
// without its first `echoLength` bytes and its last 4, which are taken to be the trailer; with
// echoLength < 0 the whole buffer, uncut. nullopt while no reply is recognised.
std::optional<QByteArray> recogniseReply(const QByteArray &buffer, int echoLength,
                                         qsizetype threshold);
