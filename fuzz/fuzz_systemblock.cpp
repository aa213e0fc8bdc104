// DecodeSystemBlock on arbitrary blocks: only 128-byte blocks change the image, and every
// decoded text is a list text or the "Code n" text, padded to its field.
#include "systemblock.h"

#include <cstdlib>

namespace {

template <qsizetype N>
void checkField(const FixedText<N> &field, const QByteArrayList &list, quint8 code)
{
    const QByteArray expected = lookupCode(list, code);
    if (expected.size() > N || field.read() != expected.leftJustified(N, ' '))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char *>(data), qsizetype(size));
    TorqueImage image;
    image.Mode.store("before");
    const TorqueImage before = image;
    const bool decoded = DecodeSystemBlock(block, image);
    if (decoded != (block.size() == kSystemBlockLength))
        std::abort();
    if (!decoded) {
        if (!(image == before))
            std::abort();
        return 0;
    }
    const auto at = [&](int position) {
        return quint8(block[position - 1]);
    };
    checkField(image.Mode, ModeNames(), at(81));
    checkField(image.Unit, UnitNames(), at(82));
    checkField(image.GNGSound, SoundNames(), at(86));
    checkField(image.AutoMemory, UsedNames(), at(88));
    checkField(image.DecimalPlace, ShiftNames(), at(89));
    if (image.RecordCount != at(128) || image.ARLevel < 0 || image.ARLevel > 165 ||
        image.Model.read() != block.mid(16, 16) || image.MBSerial.read() != block.mid(32, 16) ||
        image.FirmVer.read() != block.mid(8, 2))
        std::abort();
    return 0;
}
