#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The reply trailer that ends every answer of the tester: CR "OK" CR.
inline constexpr char kReplyTrailer[] = "\rOK\r";
inline constexpr qsizetype kReplyTrailerLength = 4;
// A reply that carries data holds at least this many bytes between its echo and its trailer.
inline constexpr qsizetype kMinimumReplyData = 5;

// Recognises the acknowledgement of a command that carries no data: the first trailer anywhere
// in the buffer. Returns the buffer uncut, or nullopt while no trailer has arrived.
std::optional<QByteArray> recogniseAcknowledgement(const QByteArray &buffer);

// Finds the reply to `line` (the command line, CR included) in the bytes received since it was
// sent, wherever it starts: the echo of the line, then at least 5 data bytes, then the first
// trailer after the echo (a trailer may begin on the echo's own CR, which makes the reply empty).
// With record > 0, a data part whose index field (bytes 1-4, spaces around digits) is a number
// other than `record` belongs to another reading. Replies that are empty or belong to another
// reading are passed over and the search goes on behind their trailer, so a late reply to an
// earlier command cannot hide this one. Returns the data part, or nullopt while there is none.
std::optional<QByteArray> findReply(const QByteArray &buffer, QByteArrayView line, int record = 0);

// Why the bytes received for `line` hold no reply findReply() accepts, as the end of a sentence:
// "no trailer after 44 bytes", "a reply without data", "a reply for another command (\"M#003\")".
// Empty when nothing was received.
QString unreadableReply(const QByteArray &buffer, QByteArrayView line, int record = 0);

// The number in a reading's index field (bytes 1-4), or -1 when the field holds anything but
// digits with spaces around them.
int readingIndex(const QByteArray &data);
