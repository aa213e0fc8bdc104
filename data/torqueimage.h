#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <optional>

// A fixed-width text field of the measurement image: N bytes exactly as the tester or a file
// gave them. Storing cuts a longer text and pads a shorter one with spaces; reading returns all N
// bytes. A field that was never stored holds NUL bytes.
template <qsizetype N> class FixedText {
public:
    static constexpr qsizetype kWidth = N;

    void store(QByteArrayView text)
    {
        const qsizetype n = std::min(text.size(), N);
        std::copy_n(text.data(), n, m_bytes.begin());
        std::fill(m_bytes.begin() + n, m_bytes.end(), ' ');
    }
    QByteArray read() const { return QByteArray(m_bytes.data(), N); }
    const char *data() const { return m_bytes.data(); }
    char *data() { return m_bytes.data(); }
    bool operator==(const FixedText &) const = default;

private:
    std::array<char, N> m_bytes{};
};

// Everything known about the tester last read: system block, decoded settings, identity and the
// 201 reading slots. Its in-memory layout is independent of the torque file form, which is
// produced by toFileBytes() / fromFileBytes() through named offsets.
class TorqueImage {
public:
    static constexpr int kSlotCount = 201; // slots 0..200
    static constexpr int kMaxReadings = 200;
    static constexpr qsizetype kSlotWidth = 128;
    static constexpr qsizetype kFileSize = 26110;

    FixedText<256> SysDump;
    FixedText<2> FirmVer;
    FixedText<20> Mode;
    FixedText<10> Unit;
    FixedText<10> AutoMemory;
    qint16 ARLevel = 0;
    qint16 GNGUpLevel = 0;
    qint16 GNGLowLevel = 0;
    FixedText<20> GNGSound;
    FixedText<20> DecimalPlace;
    qint16 RecordCount = 0; // the tester's own count, 0..255; only 0..200 can be held
    qint16 ReplyFlag = 0;   // 0 when an exchange starts, -1 once its reply was recognised
    FixedText<16> MBSerial;
    FixedText<16> Model;
    qint16 Reserved = 0;

    static constexpr bool validSlot(int n) { return n >= 0 && n < kSlotCount; }

    // Slot n, all 128 bytes; an empty array when n is outside 0..200.
    QByteArray record(int n) const;
    // Stores text into slot n with the cut-or-pad rule; false (and nothing written) when n is
    // outside 0..200.
    bool storeRecord(int n, QByteArrayView text);

    // How many readings slots 1.. hold for RecordCount: the count clamped to 0..200.
    int heldReadings() const { return std::clamp<int>(RecordCount, 0, kMaxReadings); }
    // True when the tester or file claims more readings than the image can hold.
    bool readingsCapped() const { return RecordCount > kMaxReadings; }

    // The 26110-byte torque file form (little-endian 16-bit integers).
    QByteArray toFileBytes() const;
    // Reads the first 26110 bytes; nullopt when fewer are given.
    static std::optional<TorqueImage> fromFileBytes(QByteArrayView bytes);

    bool operator==(const TorqueImage &) const = default;

private:
    std::array<FixedText<kSlotWidth>, kSlotCount> m_records{};
};

// Byte offsets of the torque file form.
namespace TorqueFileLayout {
inline constexpr qsizetype kSysDump = 0;
inline constexpr qsizetype kFirmVer = 256;
inline constexpr qsizetype kMode = 258;
inline constexpr qsizetype kUnit = 278;
inline constexpr qsizetype kAutoMemory = 288;
inline constexpr qsizetype kARLevel = 298;
inline constexpr qsizetype kGNGUpLevel = 300;
inline constexpr qsizetype kGNGLowLevel = 302;
inline constexpr qsizetype kGNGSound = 304;
inline constexpr qsizetype kDecimalPlace = 324;
inline constexpr qsizetype kRecordCount = 344;
inline constexpr qsizetype kReplyFlag = 346;
inline constexpr qsizetype kMBSerial = 348;
inline constexpr qsizetype kModel = 364;
inline constexpr qsizetype kRecords = 380; // slot n at kRecords + 128 * n
inline constexpr qsizetype kReserved = 26108;
} // namespace TorqueFileLayout
