#pragma once

#include <QStringList>

// `varnix-cli archive ...`: list, show, get, import, sync, trend, verify and trail, each with
// --archive URI. They parse their own command line; main() only hands it over.

// True when `arguments` (the whole command line) names the archive command.
bool isArchiveCommand(const QStringList &arguments);

// Runs an archive command line and returns the exit code.
int runArchiveCommand(const QStringList &arguments);

// The usage lines of the archive commands, for varnix-cli --help.
QString archiveCommandsHelp();
