#include "downloadrecord.h"

#include "displaytext.h"
#include "statistics.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>

#include <cmath>

QString archivedText(QByteArrayView bytes)
{
    QString text = QString::fromLatin1(bytes);
    text.replace(QChar(u'\0'), QLatin1Char(' '));
    return text.trimmed();
}

std::optional<DownloadRecord> deriveDownload(const QByteArray &torqueFile)
{
    const std::optional<TorqueImage> image = TorqueImage::fromFileBytes(torqueFile);
    if (!image)
        return std::nullopt;
    DownloadRecord record;
    record.torqueFile = torqueFile.left(TorqueImage::kFileSize);
    DownloadSummary &s = record.summary;
    s.model = archivedText(image->Model.read());
    s.serial = archivedText(image->MBSerial.read());
    s.firmware = archivedText(image->FirmVer.read());
    s.settings = QJsonObject{
        {QStringLiteral("mode"), archivedText(image->Mode.read())},
        {QStringLiteral("unit"), archivedText(image->Unit.read())},
        {QStringLiteral("autoMemory"), archivedText(image->AutoMemory.read())},
        {QStringLiteral("arLevel"), image->ARLevel},
        {QStringLiteral("gngUpper"), image->GNGUpLevel},
        {QStringLiteral("gngLower"), image->GNGLowLevel},
        {QStringLiteral("gngSound"), archivedText(image->GNGSound.read())},
        {QStringLiteral("decimalPlace"), archivedText(image->DecimalPlace.read())},
    };
    s.mainUnit = archivedText(mainUnit(*image));
    s.fileSha256 = ArchiveHash::sha256(record.torqueFile);

    // The readings as the analysis reads them (same columns, same number rule), without its
    // figures.
    s.readings = image->heldReadings();
    record.readings.reserve(s.readings);
    for (int n = 1; n <= s.readings; ++n) {
        const std::array<QByteArray, 5> columns = readingColumns(image->record(n));
        ArchivedReading reading;
        reading.index = n;
        reading.torque = archivedText(columns[1]);
        double value = 0;
        const ReadingState state = parseTorque(columns[1], &value);
        if (state == ReadingState::Value)
            reading.value = value;
        else if (state == ReadingState::Missing)
            ++s.missing;
        reading.unit = archivedText(columns[2]);
        reading.date = archivedText(columns[3]);
        reading.time = archivedText(columns[4]);
        record.readings.append(reading);
    }
    return record;
}

QJsonObject downloadSummaryObject(const DownloadRecord &record, const QString &fileSha256)
{
    const DownloadSummary &s = record.summary;
    return QJsonObject{
        {QStringLiteral("id"), s.id},
        {QStringLiteral("event"), s.eventId},
        {QStringLiteral("taken_at"), archiveTimeText(s.takenAt)},
        {QStringLiteral("station"), s.station},
        {QStringLiteral("login"), s.login},
        {QStringLiteral("source"), s.source},
        {QStringLiteral("file"), s.fileName},
        {QStringLiteral("model"), s.model},
        {QStringLiteral("serial"), s.serial},
        {QStringLiteral("firmware"), s.firmware},
        {QStringLiteral("settings"), s.settings},
        {QStringLiteral("main_unit"), s.mainUnit},
        {QStringLiteral("readings"), s.readings},
        {QStringLiteral("missing"), s.missing},
        {QStringLiteral("torque_file_sha256"), fileSha256},
        {QStringLiteral("torque_file_size"), record.torqueFile.size()},
    };
}

namespace {

// A text as compact JSON writes it: ", \ and control characters escaped, the rest UTF-8.
void appendJsonText(QByteArray &out, const QString &text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    out += '"';
    bool plain = true;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80) {
            plain = false;
            break;
        }
        if (u < 0x20 || u == u'"' || u == u'\\') {
            out += '\\';
            switch (u) {
            case u'"':
                out += '"';
                break;
            case u'\\':
                out += '\\';
                break;
            case u'\b':
                out += 'b';
                break;
            case u'\f':
                out += 'f';
                break;
            case u'\n':
                out += 'n';
                break;
            case u'\r':
                out += 'r';
                break;
            case u'\t':
                out += 't';
                break;
            default:
                out += "u00";
                out += kHex[u >> 4];
                out += kHex[u & 0xf];
            }
        } else {
            out += char(u);
        }
    }
    if (!plain) {
        // Rare (Latin-1 letters): left to Qt's own writer.
        out.truncate(start);
        const QByteArray quoted = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
        out += QByteArrayView(quoted).sliced(1, quoted.size() - 2);
        return;
    }
    out += '"';
}

// A number as compact JSON writes it: a whole number within 2^53 as an integer, others in their
// shortest form that reads back exactly. Zero (signed) and the far ends go to Qt's own writer.
void appendJsonNumber(QByteArray &out, double value)
{
    constexpr double kExact = 9007199254740992.0; // 2^53
    if (std::isfinite(value) && value != 0 && std::fabs(value) < kExact) {
        if (std::trunc(value) == value)
            out += QByteArray::number(qint64(value));
        else
            out += QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
        return;
    }
    const QByteArray written = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out += written.mid(1, written.size() - 2);
}

} // namespace

QByteArray downloadCanonicalContent(const DownloadRecord &record, const QString &fileSha256)
{
    // The summary's canonical text with "rows" (every reading as [index, torque, value, unit,
    // date, time]) in its sorted place, just before "serial". Written here rather than through
    // QJsonArray, whose 1,200 values a download cost an import more than its database writes.
    const QByteArray summary =
        ArchiveHash::canonicalJson(downloadSummaryObject(record, fileSha256));
    const qsizetype at = summary.indexOf(",\"serial\":");
    QByteArray rows;
    rows.reserve(16 + record.readings.size() * 48);
    rows += ",\"rows\":[";
    bool first = true;
    for (const ArchivedReading &r : record.readings) {
        if (!first)
            rows += ',';
        first = false;
        rows += '[';
        rows += QByteArray::number(r.index);
        rows += ',';
        appendJsonText(rows, r.torque);
        rows += ',';
        if (r.value)
            appendJsonNumber(rows, *r.value);
        else
            rows += "null";
        for (const QString *text : {&r.unit, &r.date, &r.time}) {
            rows += ',';
            appendJsonText(rows, *text);
        }
        rows += ']';
    }
    rows += ']';
    return summary.left(at) + rows + summary.mid(at);
}
