#pragma once

#include <QString>

// Exit codes of varnix-cli.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1, // nothing was written; the message names what failed
    kExitUsage = 2,   // the command line was not understood
    kExitPartial = 3, // the torque file was written, but some readings did not arrive or
                      // stayed in the tester (more than 200)
};

struct DownloadOptions {
    QString port;         // COM1..COM6, a device path or "auto"
    QString out;          // torque file to write
    int timeoutMs = 2000; // reply time-out of every exchange
};

// Each command writes its result to stdout and its messages to stderr, and returns the exit code.
int runDownload(const DownloadOptions &options);
int runShow(const QString &path);
int runExport(const QString &path, const QString &out);

// Messages on stderr, prefixed with the program name.
void printError(const QString &message);
