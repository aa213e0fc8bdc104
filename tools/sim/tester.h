#pragma once

#include "simoptions.h"

#include <QByteArray>

#include <optional>

// One answer of the tester and how the line has to deliver it.
struct Reply {
    QByteArray bytes;
    // >= 0: bytes [0, holdAfter) go out first; the rest only once the program has read them and
    // a pause has passed, so the two parts land in different polls.
    qsizetype holdAfter = -1;
    // The last gluedTail bytes leave in the same write as the byte before them.
    qsizetype gluedTail = 0;
    // >= 0: the line is closed after this many bytes; the rest is never sent.
    qsizetype closeAfter = -1;
    // The reply leaves this many ms after the command. Commands that come meanwhile are answered
    // behind it, in order, as a tester that works through its input one line at a time.
    int delayMs = 0;
    // Sent this many ms after the trailer (commands that come meanwhile wait behind it).
    QByteArray junk;
    int junkAfterMs = 0;
    // The line is closed a few ms after the whole reply left, before the program may have
    // polled it.
    bool hangUp = false;
};

// The protocol side of the simulated torque tester: the system block, the stored readings and
// the answer to every command line. Knows nothing about the line.
class Tester {
public:
    // Junk sent before the echo with --garbage, and after the trailer with --extra-after-trailer.
    static constexpr char kGarbage[] = "\x00\xff\x15";
    static constexpr qsizetype kGarbageLength = 3;
    static constexpr char kExtra[] = "\r\n";
    static constexpr qsizetype kExtraLength = 2;
    // Sent some ms after every trailer with --junk-after.
    static constexpr char kJunk[] = "\r\n\x15*";
    static constexpr qsizetype kJunkLength = 4;
    // --trailer-in-block writes CR "OK" CR at these block positions (1-based).
    static constexpr int kEmbeddedTrailerFrom = 60;
    static constexpr int kEmbeddedTrailerTo = 63;

    explicit Tester(const SimOptions &options);

    QByteArray systemBlock() const;
    // The text of reading n; empty when n is not 1..readings.
    QByteArray readingText(int n) const;

    // The answer to one command line (CR included); nullopt when the tester keeps quiet.
    std::optional<Reply> answer(const QByteArray &line);

private:
    SimOptions m_options;
    QByteArray m_serial;
    bool m_closeFired = false;
    bool m_hangUpFired = false;
};

// Packed decimal of a percentage 0..99: tens in the high nibble, units in the low one.
quint8 packedDecimal(int percent);
