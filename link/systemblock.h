#pragma once

#include "torqueimage.h"

#include <QByteArrayList>
#include <QByteArrayView>
#include <QString>

// Lookup lists of the system block's code bytes; index 0 is the empty text in each.
const QByteArrayList &ModeNames();
const QByteArrayList &UnitNames();
const QByteArrayList &SoundNames();
const QByteArrayList &UsedNames();
const QByteArrayList &ShiftNames();

inline constexpr qsizetype kSystemBlockLength = 128;

// The text stored for code byte `code` of `list`: the list's text, or for a code beyond the list
// "Code <n>", which fits every field it is stored in.
QByteArray lookupCode(const QByteArrayList &list, quint8 code);

// Packed decimal: high nibble tens, low nibble units, unchecked (0x1F gives 25).
inline qint16 packedDecimal(quint8 b)
{
    return qint16(b - 6 * (b / 16));
}

// Why `block` cannot be a tester's system block, or an empty text when it decodes: 128 bytes,
// every code byte names an entry of its list, the levels are packed decimals and the firmware,
// model and serial number are text (printable Latin-1). The download itself shows unknown codes
// (lookupCode); telling a tester from another device that answers "DUMP SYS" needs this.
QString systemBlockProblem(QByteArrayView block);

// Decodes a 128-byte system block into the settings, identity and RecordCount of `image`.
// Returns false and changes nothing when `block` is not exactly 128 bytes.
bool DecodeSystemBlock(QByteArrayView block, TorqueImage &image);
