#pragma once

#include <QStringList>

// `varnix-cli archive ...`: list, show, get, import, sync, trend, verify and trail, each with
// --archive URI. They parse their own command line; main() only hands it over.

// True when `arguments` (the whole command line) names the archive command.
bool isArchiveCommand(const QStringList &arguments);

// Runs an archive command line and returns the exit code.
int runArchiveCommand(const QStringList &arguments);

// How `download` archives what it fetched: on unless --no-archive or the settings turn it off;
// --archive URI chooses the archive (and archives even when the settings turn it off).
struct DownloadArchiving {
    bool enabled = true;
    QString location; // --archive; empty for VARNIX_ARCHIVE, the settings or the default
};

// Archives a download that got the tester's system block. When the archive cannot take it, the
// entry goes to the spool and stderr says so once; the download's file and exit code are never
// touched.
void archiveFinishedDownload(const DownloadArchiving &archiving, const QByteArray &torqueFile,
                             const QString &fileName);

// The usage lines of the archive commands, for varnix-cli --help.
QString archiveCommandsHelp();
