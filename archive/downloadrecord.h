#pragma once

#include "archive.h"

#include <QByteArray>
#include <QJsonObject>

// The typed form of an archived download and its canonical encoding. Internal to archive/.

struct DownloadRecord {
    DownloadSummary summary;
    QList<ArchivedReading> readings;
    QByteArray torqueFile;
};

// Fills the fields a torque file determines (model, serial, firmware, settings, main unit,
// counts, readings, file hash) from its bytes; nullopt when fewer than 26110 bytes are given.
std::optional<DownloadRecord> deriveDownload(const QByteArray &torqueFile);

// The download's summary as an object (every field but the readings). The torque file enters
// through `fileSha256`, which the caller computes from `record.torqueFile` itself (verify never
// takes the stored hash column for it).
QJsonObject downloadSummaryObject(const DownloadRecord &record, const QString &fileSha256);
// The bytes a download event's content hash covers: the summary and every reading.
QByteArray downloadCanonicalContent(const DownloadRecord &record, const QString &fileSha256);

// A text field of the torque file as stored: Latin-1, NUL read as a space, trimmed.
QString archivedText(QByteArrayView bytes);
