#include "torqueimage.h"

#include <cstring>

namespace L = TorqueFileLayout;

static_assert(L::kRecords + TorqueImage::kSlotCount * TorqueImage::kSlotWidth == L::kReserved);
static_assert(L::kReserved + 2 == TorqueImage::kFileSize);

QByteArray TorqueImage::record(int n) const
{
    if (!validSlot(n))
        return {};
    return m_records[n].read();
}

bool TorqueImage::storeRecord(int n, QByteArrayView text)
{
    if (!validSlot(n))
        return false;
    m_records[n].store(text);
    return true;
}

namespace {

template <qsizetype N> void putText(char *file, qsizetype offset, const FixedText<N> &field)
{
    std::memcpy(file + offset, field.data(), N);
}

template <qsizetype N> void getText(const char *file, qsizetype offset, FixedText<N> &field)
{
    std::memcpy(field.data(), file + offset, N);
}

void putInt(char *file, qsizetype offset, qint16 value)
{
    qToLittleEndian<qint16>(value, file + offset);
}

qint16 getInt(const char *file, qsizetype offset)
{
    return qFromLittleEndian<qint16>(file + offset);
}

} // namespace

QByteArray TorqueImage::toFileBytes() const
{
    QByteArray bytes(kFileSize, '\0');
    char *f = bytes.data();
    putText(f, L::kSysDump, SysDump);
    putText(f, L::kFirmVer, FirmVer);
    putText(f, L::kMode, Mode);
    putText(f, L::kUnit, Unit);
    putText(f, L::kAutoMemory, AutoMemory);
    putInt(f, L::kARLevel, ARLevel);
    putInt(f, L::kGNGUpLevel, GNGUpLevel);
    putInt(f, L::kGNGLowLevel, GNGLowLevel);
    putText(f, L::kGNGSound, GNGSound);
    putText(f, L::kDecimalPlace, DecimalPlace);
    putInt(f, L::kRecordCount, RecordCount);
    putInt(f, L::kReplyFlag, ReplyFlag);
    putText(f, L::kMBSerial, MBSerial);
    putText(f, L::kModel, Model);
    for (int n = 0; n < kSlotCount; ++n)
        putText(f, L::kRecords + kSlotWidth * n, m_records[n]);
    putInt(f, L::kReserved, Reserved);
    return bytes;
}

std::optional<TorqueImage> TorqueImage::fromFileBytes(QByteArrayView bytes)
{
    if (bytes.size() < kFileSize)
        return std::nullopt;
    const char *f = bytes.data();
    TorqueImage image;
    getText(f, L::kSysDump, image.SysDump);
    getText(f, L::kFirmVer, image.FirmVer);
    getText(f, L::kMode, image.Mode);
    getText(f, L::kUnit, image.Unit);
    getText(f, L::kAutoMemory, image.AutoMemory);
    image.ARLevel = getInt(f, L::kARLevel);
    image.GNGUpLevel = getInt(f, L::kGNGUpLevel);
    image.GNGLowLevel = getInt(f, L::kGNGLowLevel);
    getText(f, L::kGNGSound, image.GNGSound);
    getText(f, L::kDecimalPlace, image.DecimalPlace);
    image.RecordCount = getInt(f, L::kRecordCount);
    image.ReplyFlag = getInt(f, L::kReplyFlag);
    getText(f, L::kMBSerial, image.MBSerial);
    getText(f, L::kModel, image.Model);
    for (int n = 0; n < kSlotCount; ++n)
        getText(f, L::kRecords + kSlotWidth * n, image.m_records[n]);
    image.Reserved = getInt(f, L::kReserved);
    return image;
}
