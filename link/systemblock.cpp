#include "systemblock.h"

#include <utility>

const QByteArrayList &ModeNames()
{
    static const QByteArrayList names{"", "Track", "Peak", "FirstPeak"};
    return names;
}

const QByteArrayList &UnitNames()
{
    static const QByteArrayList names{"",      "Kgf-cm.", "gf-cm.",  "Kgf-m",   "mN-m.",
                                      "cN-m.", "N-m",     "ozf-in.", "lbf-in.", "lbf-ft."};
    return names;
}

const QByteArrayList &SoundNames()
{
    static const QByteArrayList names{"", "No Sound", "With Sound"};
    return names;
}

const QByteArrayList &UsedNames()
{
    static const QByteArrayList names{"", "Unused", "Used"};
    return names;
}

const QByteArrayList &ShiftNames()
{
    static const QByteArrayList names{"", "Shift +1 Digit", "No Shift", "Shift -1 Digit",
                                      "Shift -2 Digit"};
    return names;
}

QByteArray lookupCode(const QByteArrayList &list, quint8 code)
{
    if (code < list.size())
        return list.at(code);
    return "Code " + QByteArray::number(code);
}

bool DecodeSystemBlock(QByteArrayView block, TorqueImage &image)
{
    if (block.size() != kSystemBlockLength)
        return false;
    // Positions are 1-based as the tester documents them.
    const auto at = [&](int position) {
        return quint8(block[position - 1]);
    };
    const auto text = [&](int from, int to) {
        return block.sliced(from - 1, to - from + 1);
    };

    image.Mode.store(lookupCode(ModeNames(), at(81)));
    image.Unit.store(lookupCode(UnitNames(), at(82)));
    image.ARLevel = packedDecimal(at(83));
    image.GNGLowLevel = packedDecimal(at(84));
    image.GNGUpLevel = packedDecimal(at(85));
    image.GNGSound.store(lookupCode(SoundNames(), at(86)));
    image.AutoMemory.store(lookupCode(UsedNames(), at(88)));
    image.DecimalPlace.store(lookupCode(ShiftNames(), at(89)));
    image.RecordCount = at(128);
    image.Model.store(text(17, 32));
    image.MBSerial.store(text(33, 48));
    image.FirmVer.store(text(9, 10));
    return true;
}

QString systemBlockProblem(QByteArrayView block)
{
    if (block.size() != kSystemBlockLength)
        return QStringLiteral("a system block of %1 bytes; 128 were expected").arg(block.size());
    const auto at = [&](int position) {
        return quint8(block[position - 1]);
    };
    const struct {
        int position;
        const QByteArrayList &list;
        const char *name;
    } codes[] = {{81, ModeNames(), "mode"},
                 {82, UnitNames(), "unit"},
                 {86, SoundNames(), "sound"},
                 {88, UsedNames(), "auto memory"},
                 {89, ShiftNames(), "decimal place"}};
    for (const auto &code : codes) {
        if (at(code.position) >= code.list.size())
            return QStringLiteral("its %1 code %2 is unknown")
                .arg(QLatin1String(code.name))
                .arg(at(code.position));
    }
    for (int position : {83, 84, 85}) {
        if ((at(position) >> 4) > 9 || (at(position) & 0x0F) > 9)
            return QStringLiteral("byte %1 (0x%2) is no packed decimal level")
                .arg(position)
                .arg(at(position), 2, 16, QLatin1Char('0'));
    }
    for (const auto &[from, to] : {std::pair{9, 10}, std::pair{17, 32}, std::pair{33, 48}}) {
        for (int position = from; position <= to; ++position) {
            const quint8 c = at(position);
            if (c < 0x20 || (c >= 0x7F && c < 0xA0))
                return QStringLiteral("byte %1 (0x%2) of its identity is no text")
                    .arg(position)
                    .arg(c, 2, 16, QLatin1Char('0'));
        }
    }
    return {};
}
