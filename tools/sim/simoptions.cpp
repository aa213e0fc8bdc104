/*
 * Turns the simulator's command line into a SimOptions, starting from the struct's defaults and
 * overwriting only what was given. Every value passes through a few small checkers that print the
 * reason on stderr and return nullopt, and parseSimOptions then returns nullopt itself at the
 * first bad value. Single-value options are checked first and the repeatable K=V options after
 * them, so --block-byte positions are measured against the final --block-length. The pairs of
 * options that exclude each other are refused near the end.
 */
#include "simoptions.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Prefixes each message with the program name and ends it with a newline, on stderr only.
void complain(const QString &message)
{
    std::fprintf(stderr, "varnix-sim: %s\n", qPrintable(message));
}

// Text options are Latin-1: every character U+0000..U+00FF is one byte on the line.
std::optional<QByteArray> latin1Text(const QString &option, const QString &text)
{
    // Checks every character before converting, because the conversion cannot represent anything
    // above U+00FF and the text would otherwise reach the line altered; one such character rejects
    // the whole text.
    for (const QChar c : text) {
        if (c.unicode() > 0xff) {
            complain(QStringLiteral("--%1: \"%2\" holds a character that is not Latin-1")
                         .arg(option, text));
            return std::nullopt;
        }
    }
    // An empty text gives an empty array, which still replaces the default field.
    return text.toLatin1();
}

// Accepts decimal, or hexadecimal after a 0x or 0X prefix, and checks low..high inclusive; for
// example "0x1F" gives 31 and passes 0..255, while "300" there is refused with the range in the
// message.
std::optional<int> number(const QString &option, const QString &text, int low, int high)
{
    bool ok = false;
    // toInt fails on an empty or non-numeric remainder, so "0x" alone is refused by ok; negatives,
    // which base 10 accepts, are caught by the range test.
    const int value = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
                          ? text.mid(2).toInt(&ok, 16)
                          : text.toInt(&ok, 10);
    if (!ok || value < low || value > high) {
        complain(QStringLiteral("--%1: \"%2\" is not a number from %3 to %4")
                     .arg(option, text)
                     .arg(low)
                     .arg(high));
        return std::nullopt;
    }
    return value;
}

// One parsed K=V pair: the checked number before the first '=' and the untouched text after it.
struct KeyValue {
    int key;
    QString value;
};

// A "K=V" value of a repeatable option: K a number from 1 to `highKey`, V the text after the
// first '='. nullopt, said on stderr, where there is no '=' or K is out of range.
std::optional<KeyValue> keyValue(const QString &option, const QString &text, int highKey)
{
    // Only the first '=' splits, so "5=a=b" gives key 5 and value "a=b"; the key may be written in
    // hex like any number.
    const qsizetype equals = text.indexOf(QLatin1Char('='));
    if (equals < 0) {
        complain(QStringLiteral("--%1: \"%2\" is not K=V").arg(option, text));
        return std::nullopt;
    }
    const auto key = number(option, text.left(equals), 1, highKey);
    if (!key)
        return std::nullopt;
    // The value may be empty, as in "3="; each caller decides whether that passes.
    return KeyValue{*key, text.mid(equals + 1)};
}

} // namespace

// QCommandLineParser::process handles --help, --version and unknown options itself and ends the
// program there, so the checks below see only recognised options.
std::optional<SimOptions> parseSimOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated torque tester on a pseudo-terminal.\n\n"
        "Prints \"DEVICE <path>\" first, then \"CMD <hex>\" for every command line it receives "
        "(CR included). Answers \"DUMP SYS\", \"M#nnn\" and \"S\" + 16 characters with the echo "
        "of the line, the data and CR \"OK\" CR. Stops on SIGTERM or SIGINT.\n\n"
        "Text options are Latin-1. --garbage sends the bytes 00 FF 15 before the echo; "
        "--extra-after-trailer sends CR LF after the trailer in the same write; "
        "--trailer-in-block puts CR \"OK\" CR at block positions 60-63 and sends the rest of the "
        "reply only after the program has read that much. --junk-after sends CR LF 15 \"*\"; "
        "a late reply or junk keeps the tester busy: what is asked meanwhile is answered behind "
        "it, in order."));
    parser.addHelpOption();
    parser.addVersionOption();

    const QCommandLineOption readings(QStringLiteral("readings"),
                                      QStringLiteral("Stored readings, 0-255 (default 3)."),
                                      QStringLiteral("N"), QStringLiteral("3"));
    const QCommandLineOption model(QStringLiteral("model"),
                                   QStringLiteral("Model name, block positions 17-32."),
                                   QStringLiteral("TEXT"));
    const QCommandLineOption serial(QStringLiteral("serial"),
                                    QStringLiteral("Main-board serial number, positions 33-48."),
                                    QStringLiteral("TEXT"));
    const QCommandLineOption firmware(QStringLiteral("firmware"),
                                      QStringLiteral("Firmware version, positions 9-10."),
                                      QStringLiteral("TEXT"));
    const QCommandLineOption mode(QStringLiteral("mode"),
                                  QStringLiteral("Measuring mode code, position 81."),
                                  QStringLiteral("N"));
    const QCommandLineOption unit(QStringLiteral("unit"),
                                  QStringLiteral("Torque unit code, position 82."),
                                  QStringLiteral("N"));
    const QCommandLineOption sound(QStringLiteral("sound"),
                                   QStringLiteral("Go/no-go sound code, position 86."),
                                   QStringLiteral("N"));
    const QCommandLineOption autoMemory(QStringLiteral("auto-memory"),
                                        QStringLiteral("Auto-memory code, position 88."),
                                        QStringLiteral("N"));
    const QCommandLineOption shift(QStringLiteral("shift"),
                                   QStringLiteral("Decimal shift code, position 89."),
                                   QStringLiteral("N"));
    const QCommandLineOption arLevel(QStringLiteral("ar-level"),
                                     QStringLiteral("Auto-reset level in percent, position 83."),
                                     QStringLiteral("P"));
    const QCommandLineOption gngLow(QStringLiteral("gng-low"),
                                    QStringLiteral("Go/no-go lower level in percent, position 84."),
                                    QStringLiteral("P"));
    const QCommandLineOption gngUp(QStringLiteral("gng-up"),
                                   QStringLiteral("Go/no-go upper level in percent, position 85."),
                                   QStringLiteral("P"));
    // Its POS range is checked later against the parsed --block-length, not against 128.
    const QCommandLineOption blockByte(
        QStringLiteral("block-byte"),
        QStringLiteral("Sets block position POS (1-based) to VALUE (decimal or 0x hex), after "
                       "every other field. Repeatable."),
        QStringLiteral("POS=VALUE"));
    const QCommandLineOption reading(
        QStringLiteral("reading"),
        QStringLiteral("The whole text of reading N instead of a generated one. Repeatable."),
        QStringLiteral("N=TEXT"));
    const QCommandLineOption paced(QStringLiteral("paced"),
                                   QStringLiteral("Deliver at 9600 baud (about 1.04 ms a byte)."));
    const QCommandLineOption pieces(
        QStringLiteral("pieces"),
        QStringLiteral("Deliver every reply in pieces of N bytes, 25 ms apart."),
        QStringLiteral("N"));
    const QCommandLineOption link(
        QStringLiteral("link"),
        QStringLiteral("Create the symbolic link PATH to the device and print PATH."),
        QStringLiteral("PATH"));
    const QCommandLineOption silent(QStringLiteral("silent"), QStringLiteral("Never answer."));
    const QCommandLineOption silentFrom(
        QStringLiteral("silent-from"),
        QStringLiteral("No answer to M#K and every higher reading number; other commands are "
                       "answered."),
        QStringLiteral("K"));
    const QCommandLineOption blockLength(
        QStringLiteral("block-length"),
        QStringLiteral("Send a system block of L bytes instead of 128 (0-1000)."),
        QStringLiteral("L"));
    const QCommandLineOption trailerInBlock(
        QStringLiteral("trailer-in-block"),
        QStringLiteral("The system block holds CR \"OK\" CR at positions 60-63."));
    const QCommandLineOption lowerOk(QStringLiteral("lower-ok"),
                                     QStringLiteral("Trailer CR \"ok\" CR in lower case."));
    const QCommandLineOption noCrOk(
        QStringLiteral("no-cr-ok"),
        QStringLiteral("Trailer \"OK\" CR without the CR in front (the S acknowledgement then "
                       "echoes without its CR)."));
    const QCommandLineOption garbage(QStringLiteral("garbage"),
                                     QStringLiteral("Junk bytes 00 FF 15 before every echo."));
    const QCommandLineOption extra(
        QStringLiteral("extra-after-trailer"),
        QStringLiteral("CR LF right after every trailer, in the same write."));
    const QCommandLineOption closeAt(
        QStringLiteral("close-at"),
        QStringLiteral("Close the line in the middle of the reply to M#K (K=0: to DUMP SYS); "
                       "the device disappears. Once."),
        QStringLiteral("K"));
    const QCommandLineOption reopen(QStringLiteral("reopen"),
                                    QStringLiteral("After --close-at or --hang-up-after, open a "
                                                   "new device at once, re-point --link and print "
                                                   "a new DEVICE line."));

    const QCommandLineOption late(
        QStringLiteral("late"),
        QStringLiteral("The reply to M#K leaves MS ms after the command. Repeatable."),
        QStringLiteral("K=MS"));
    const QCommandLineOption answerAs(
        QStringLiteral("answer-as"),
        QStringLiteral("Answer M#K with the whole reply to M#J, echo included. Repeatable."),
        QStringLiteral("K=J"));
    const QCommandLineOption junkAfter(
        QStringLiteral("junk-after"),
        QStringLiteral("Junk bytes CR LF 15 \"*\" MS ms after every trailer (1-10000)."),
        QStringLiteral("MS"));
    const QCommandLineOption hangUpAfter(
        QStringLiteral("hang-up-after"),
        QStringLiteral("Close the line 5 ms after the whole reply to M#K (K=0: to DUMP SYS) has "
                       "left; the device disappears. Once."),
        QStringLiteral("K"));

    parser.addOptions({readings,   model,       serial,         firmware, mode,   unit,
                       sound,      autoMemory,  shift,          arLevel,  gngLow, gngUp,
                       blockByte,  reading,     paced,          pieces,   link,   silent,
                       silentFrom, blockLength, trailerInBlock, lowerOk,  noCrOk, garbage,
                       extra,      closeAt,     reopen});
    parser.addOptions({late, answerAs, junkAfter, hangUpAfter});
    parser.process(arguments);

    SimOptions options;
    // byteOption, intOption and textOption share one rule: an option not given keeps its default
    // and counts as success; a bad value prints why and returns false without touching the target.
    const auto byteOption = [&](const QCommandLineOption &option, quint8 &target) {
        if (!parser.isSet(option))
            return true;
        // Messages name the option by the first of its names.
        const auto value = number(option.names().constFirst(), parser.value(option), 0, 255);
        if (value)
            target = quint8(*value);
        return value.has_value();
    };
    const auto intOption = [&](const QCommandLineOption &option, int &target, int low, int high) {
        if (!parser.isSet(option))
            return true;
        const auto value = number(option.names().constFirst(), parser.value(option), low, high);
        if (value)
            target = *value;
        return value.has_value();
    };
    const auto textOption = [&](const QCommandLineOption &option, QByteArray &target) {
        if (!parser.isSet(option))
            return true;
        const auto value = latin1Text(option.names().constFirst(), parser.value(option));
        if (value)
            target = *value;
        return value.has_value();
    };

    // The && chain stops at the first failing option, so only one complaint is printed. The ranges
    // carry meaning: --silent-from starts at 1 because 0 is its off value, --close-at and
    // --hang-up-after start at 0 because 0 selects the DUMP SYS reply, and the percent options
    // stop at 99 so packedDecimal fits them into one byte.
    bool ok = intOption(readings, options.readings, 0, 255) && textOption(model, options.model) &&
              textOption(serial, options.serial) && textOption(firmware, options.firmware) &&
              byteOption(mode, options.mode) && byteOption(unit, options.unit) &&
              byteOption(sound, options.sound) && byteOption(autoMemory, options.autoMemory) &&
              byteOption(shift, options.shift) && intOption(arLevel, options.arLevel, 0, 99) &&
              intOption(gngLow, options.gngLow, 0, 99) && intOption(gngUp, options.gngUp, 0, 99) &&
              intOption(silentFrom, options.silentFrom, 1, 255) &&
              intOption(blockLength, options.blockLength, 0, 1000) &&
              intOption(closeAt, options.closeAt, 0, 255) &&
              intOption(junkAfter, options.junkAfterMs, 1, 10000) &&
              intOption(hangUpAfter, options.hangUpAfter, 0, 255);
    if (!ok)
        return std::nullopt;

    // Runs after --block-length is known, so positions are limited to 1..block length; with
    // --block-length 0 every --block-byte is refused. A position given twice keeps the last value,
    // since QMap::insert replaces.
    for (const QString &value : parser.values(blockByte)) {
        const auto position = keyValue(QStringLiteral("block-byte"), value, options.blockLength);
        if (!position)
            return std::nullopt;
        const auto byte = number(QStringLiteral("block-byte"), position->value, 0, 255);
        if (!byte)
            return std::nullopt;
        options.blockBytes.insert(position->key, quint8(*byte));
    }
    // Reading numbers are limited to 1..255 whatever --readings says; a number above --readings is
    // accepted but readingText never reaches it. The text is only checked for Latin-1 and may have
    // any length, empty included.
    for (const QString &value : parser.values(reading)) {
        const auto n = keyValue(QStringLiteral("reading"), value, 255);
        if (!n)
            return std::nullopt;
        const auto text = latin1Text(QStringLiteral("reading"), n->value);
        if (!text)
            return std::nullopt;
        options.readingTexts.insert(n->key, *text);
    }

    // K=V pairs of reading numbers and values.
    const auto pairs = [&](const QCommandLineOption &option, QMap<int, int> &target, int high) {
        const QString name = option.names().constFirst();
        for (const QString &value : parser.values(option)) {
            const auto k = keyValue(name, value, 255);
            if (!k)
                return false;
            const auto v = number(name, k->value, 1, high);
            if (!v)
                return false;
            target.insert(k->key, *v);
        }
        return true;
    };
    // --late delays run from 1 ms to one minute; --answer-as targets must be reading numbers.
    if (!pairs(late, options.lateReplies, 60000) || !pairs(answerAs, options.answerAs, 255))
        return std::nullopt;

    // Checked before --pieces is parsed, so --paced together with a bad piece size reports the
    // conflict, not the size.
    if (parser.isSet(paced) && parser.isSet(pieces)) {
        complain(QStringLiteral("--paced and --pieces exclude each other"));
        return std::nullopt;
    }
    if (parser.isSet(paced))
        options.delivery = SimOptions::Delivery::Paced;
    if (parser.isSet(pieces)) {
        // The piece size is parsed only here; pieceSize stays 0 for the other delivery modes.
        if (!intOption(pieces, options.pieceSize, 1, 1000))
            return std::nullopt;
        options.delivery = SimOptions::Delivery::Pieces;
    }
    // Empty when --link is not given.
    options.link = parser.value(link);
    options.silent = parser.isSet(silent);
    options.trailerInBlock = parser.isSet(trailerInBlock);
    options.lowerOk = parser.isSet(lowerOk);
    options.noCrOk = parser.isSet(noCrOk);
    options.garbage = parser.isSet(garbage);
    options.extraAfterTrailer = parser.isSet(extra);
    options.reopen = parser.isSet(reopen);
    // Both flags reshape the trailer and the S acknowledgement, so only one may be given.
    if (options.lowerOk && options.noCrOk) {
        complain(QStringLiteral("--lower-ok and --no-cr-ok exclude each other"));
        return std::nullopt;
    }
    return options;
}
