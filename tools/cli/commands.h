#pragma once

#include "clioutput.h"

#include <QString>

struct DownloadOptions {
    QString port;         // COM1..COM6, a device path or "auto"
    QString out;          // torque file to write
    int timeoutMs = 2000; // reply time-out of every exchange
};

// Each command writes its result to stdout and its messages to stderr, and returns the exit code.
int runDownload(const DownloadOptions &options);
int runShow(const QString &path);
