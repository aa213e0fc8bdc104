#include "downloadrecord.h"

#include "displaytext.h"
#include "statistics.h"

#include <QJsonArray>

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

QByteArray downloadCanonicalContent(const DownloadRecord &record, const QString &fileSha256)
{
    QJsonObject object = downloadSummaryObject(record, fileSha256);
    QJsonArray rows;
    for (const ArchivedReading &r : record.readings) {
        rows.append(QJsonArray{r.index, r.torque,
                               r.value ? QJsonValue(*r.value) : QJsonValue(QJsonValue::Null),
                               r.unit, r.date, r.time});
    }
    object.insert(QStringLiteral("rows"), rows);
    return ArchiveHash::canonicalJson(object);
}
