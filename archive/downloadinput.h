#pragma once

#include "archive.h"

#include <QByteArray>
#include <QString>

// A download the tester has just finished, ready to archive or spool: a new event id and the
// time of now (UTC), so that an entry archived later still says when it was downloaded.
DownloadInput finishedDownloadInput(const QByteArray &torqueFile, const QString &fileName);
