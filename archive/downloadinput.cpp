#include "downloadinput.h"

#include <QUuid>

DownloadInput finishedDownloadInput(const QByteArray &torqueFile, const QString &fileName)
{
    DownloadInput input;
    input.eventId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    input.source = EventKind::kDownload;
    input.fileName = fileName;
    input.torqueFile = torqueFile;
    input.takenAt = QDateTime::currentDateTimeUtc();
    return input;
}
