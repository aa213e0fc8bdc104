/*
 * Builds the simulated tester's answers as bytes plus delivery markers. The system block is laid
 * out as deterministic filler, then the configured fields, the --block-byte overrides and finally
 * the embedded trailer; readings are generated from their number unless a whole text was given.
 * answer classifies a command line, applies the silence options, assembles garbage, echo, data,
 * trailer and extra bytes, and sets the offsets and delays the line honours. Closing and hanging
 * up each fire at most once per Tester.
 */
#include "tester.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <iterator>

namespace {

// Fixed position of the reading count, independent of --block-length: a block shorter than 128
// bytes has no count byte.
constexpr qsizetype kBlockLength = 128;

// The unit texts of the tester's display, which it also writes into a reading (7 characters).
const char *const kUnitTexts[] = {"",      "Kgf-cm.", "gf-cm.",  "Kgf-m",   "mN-m.",
                                  "cN-m.", "N-m",     "ozf-in.", "lbf-in.", "lbf-ft."};

// Cuts or pads with spaces to exactly width bytes, e.g. a 14-byte model becomes 16 bytes.
QByteArray fixedWidth(const QByteArray &text, qsizetype width)
{
    return text.left(width).leftJustified(width, ' ');
}

// Position is 1-based; bytes past the block's end are dropped, so a short block keeps a cut-off
// field.
void put(QByteArray &block, int position, const QByteArray &text)
{
    for (qsizetype i = 0; i < text.size() && position - 1 + i < block.size(); ++i)
        block[position - 1 + i] = text[i];
}

// Positions outside 1..size are ignored, which drops fields and --block-byte entries beyond a
// shortened block.
void putByte(QByteArray &block, int position, quint8 value)
{
    if (position >= 1 && position <= block.size())
        block[position - 1] = char(value);
}

// The bytes the tester keeps where the program looks at nothing: calibration words, flags and
// the like. Deterministic, many of them 0x80 or above, never CR.
quint8 fillerByte(int position)
{
    // Position times 73 plus 0x21, reduced to a byte; position 1 gives 0x6A. A CR result becomes
    // 0x8D so no stray CR appears in the block.
    const quint8 b = quint8(position * 73 + 0x21);
    return b == '\r' ? quint8(0x8d) : b;
}

enum class Kind { Dump, Fetch, Serial, Other };

} // namespace

quint8 packedDecimal(int percent)
{
    return quint8((percent / 10) << 4 | percent % 10);
}

// The serial starts as --serial fitted to 16 bytes and is replaced by every S command, so a later
// DUMP SYS shows the new one.
Tester::Tester(const SimOptions &options)
    : m_options(options)
    , m_serial(fixedWidth(options.serial, 16))
{}

QByteArray Tester::systemBlock() const
{
    QByteArray block(m_options.blockLength, '\0');
    for (int position = 1; position <= block.size(); ++position)
        putByte(block, position, fillerByte(position));
    put(block, 9, fixedWidth(m_options.firmware, 2));
    put(block, 17, fixedWidth(m_options.model, 16));
    put(block, 33, m_serial);
    putByte(block, 81, m_options.mode);
    putByte(block, 82, m_options.unit);
    putByte(block, 83, packedDecimal(m_options.arLevel));
    putByte(block, 84, packedDecimal(m_options.gngLow));
    putByte(block, 85, packedDecimal(m_options.gngUp));
    putByte(block, 86, m_options.sound);
    putByte(block, 88, m_options.autoMemory);
    putByte(block, 89, m_options.shift);
    putByte(block, int(kBlockLength), quint8(m_options.readings));
    for (auto it = m_options.blockBytes.cbegin(); it != m_options.blockBytes.cend(); ++it)
        putByte(block, it.key(), it.value());
    // Written after the --block-byte overrides, so it wins over them at positions 60-63.
    if (m_options.trailerInBlock)
        put(block, kEmbeddedTrailerFrom, "\rOK\r");
    return block;
}

QByteArray Tester::readingText(int n) const
{
    if (n < 1 || n > m_options.readings)
        return {};
    if (m_options.readingTexts.contains(n))
        return m_options.readingTexts.value(n);

    // Readings of a torque series: values around 12 N-m, a few a day, a minute or two apart.
    const double torque = 8.0 + double((n * 7919) % 9000) / 1000.0;
    const QByteArray unit = m_options.unit < int(std::size(kUnitTexts))
                                ? QByteArray(kUnitTexts[m_options.unit])
                                : QByteArray("?");
    // The date advances one day every 12 readings and the time 97 seconds per reading; the text is
    // 34 bytes: number 4, torque 8, unit 7, date and space 9, time 6.
    const QDate date = QDate(2026, 3, 2).addDays(n / 12);
    const QTime time = QTime(8, 15, 0).addSecs(n * 97);
    return QByteArray::number(n).rightJustified(4, ' ') +
           QByteArray::number(torque, 'f', 3).rightJustified(8, ' ') + fixedWidth(unit, 7) +
           date.toString(QStringLiteral("MM/dd/yy ")).toLatin1() +
           time.toString(QStringLiteral("HHmmss")).toLatin1();
}

std::optional<Reply> Tester::answer(const QByteArray &line)
{
    const QByteArray command = line.endsWith('\r') ? line.chopped(1) : line;

    Kind kind = Kind::Other;
    int number = -1;
    if (command == "DUMP SYS") {
        kind = Kind::Dump;
    } else if (command.startsWith("M#") && command.size() > 2) {
        bool ok = false;
        const int n = command.mid(2).toInt(&ok);
        const bool digits = std::all_of(command.begin() + 2, command.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
        if (ok && digits) {
            kind = Kind::Fetch;
            number = n;
        }
    } else if (command.startsWith('S') && command.size() == 17) {
        kind = Kind::Serial;
    }

    if (m_options.silent)
        return std::nullopt;
    if (kind == Kind::Fetch && m_options.silentFrom > 0 && number >= m_options.silentFrom)
        return std::nullopt;

    // --answer-as: the whole reply to another reading, echo included.
    QByteArray echoed = line;
    // From here on number is the reading answered, so --late, --hang-up-after and --close-at match
    // it, not the one asked for; asking for 12 echoes "M#012" CR.
    if (kind == Kind::Fetch && m_options.answerAs.contains(number)) {
        number = m_options.answerAs.value(number);
        echoed = "M#" + QByteArray::number(number).rightJustified(3, '0') + '\r';
    }

    // Commands that match nothing still get echo and trailer, with empty data.
    QByteArray data;
    if (kind == Kind::Dump)
        data = systemBlock();
    else if (kind == Kind::Fetch)
        data = readingText(number);
    else if (kind == Kind::Serial)
        m_serial = command.mid(1);

    Reply reply;
    if (m_options.garbage)
        reply.bytes.append(kGarbage, kGarbageLength);
    const qsizetype echoAt = reply.bytes.size();
    QByteArray trailer;
    if (kind == Kind::Serial) {
        // The acknowledgement is the echo followed by "OK" CR: the echo's own CR opens the
        // trailer. Without that CR no trailer forms.
        reply.bytes += m_options.noCrOk ? command : line;
        trailer = m_options.lowerOk ? "ok\r" : "OK\r";
    } else {
        reply.bytes += echoed + data;
        trailer = m_options.lowerOk ? "\rok\r" : m_options.noCrOk ? "OK\r" : "\rOK\r";
    }
    reply.bytes += trailer;
    if (m_options.extraAfterTrailer) {
        reply.bytes.append(kExtra, kExtraLength);
        // Trailer and extra leave together: 4 + 2 = 6 glued bytes for CR OK CR plus CR LF.
        reply.gluedTail = trailer.size() + kExtraLength;
    }

    if (kind == Kind::Fetch && m_options.lateReplies.contains(number))
        reply.delayMs = m_options.lateReplies.value(number);
    if (m_options.junkAfterMs > 0) {
        reply.junk = QByteArray(kJunk, kJunkLength);
        reply.junkAfterMs = m_options.junkAfterMs;
    }
    const bool hangUpHere =
        (m_options.hangUpAfter == 0 && kind == Kind::Dump) ||
        (m_options.hangUpAfter > 0 && kind == Kind::Fetch && number == m_options.hangUpAfter);
    if (hangUpHere && !m_hangUpFired) {
        m_hangUpFired = true;
        reply.hangUp = true;
    }

    if (kind == Kind::Dump && m_options.trailerInBlock && data.size() >= kEmbeddedTrailerTo)
        reply.holdAfter = echoAt + line.size() + kEmbeddedTrailerTo;

    const bool closeHere =
        (m_options.closeAt == 0 && kind == Kind::Dump) ||
        (m_options.closeAt > 0 && kind == Kind::Fetch && number == m_options.closeAt);
    if (closeHere && !m_closeFired) {
        m_closeFired = true;
        // Halfway through the data: a 128-byte block after a 9-byte line closes after 73 bytes.
        reply.closeAfter = echoAt + line.size() + data.size() / 2;
    }
    return reply;
}
