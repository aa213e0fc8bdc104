#pragma once

#include "clioutput.h"

#include <QByteArray>
#include <QString>

#include <functional>

struct DownloadOptions {
    QString port;         // COM1..COM6, a device path or "auto"
    QString out;          // torque file to write
    int timeoutMs = 2000; // reply time-out of every exchange
    // Called once when the tester's system block arrived, after the torque file was written or
    // failed to be (then with an empty name), with the image in torque-file form.
    std::function<void(const QByteArray &torqueFile, const QString &fileName)> archive;
};

// Each command writes its result to stdout and its messages to stderr, and returns the exit code.
int runDownload(const DownloadOptions &options);
int runShow(const QString &path);
