#include "systemblock.h"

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
