#pragma once

#include <QSettings>
#include <QString>

// The program's settings: one per-user file (organisation and application "Varnix") shared by
// the window, the service window and varnix-cli. Only app/, service/ and tools/ open it; the
// libraries below them are handed the values they need.
//
// The file follows the write rules of every file the program writes (userfiles.h): when it is
// there but is not a regular file (a FIFO, a device, a folder, a socket, also behind a link),
// nothing is read from it and nothing is ever written to it; the settings then start empty and
// saveSettings() says why they cannot be kept.
QSettings programSettings();

// Where the program's settings file is (for messages and tests).
QString programSettingsFile();

// Writes the pending changes of `settings` (from programSettings()) to the settings file, which
// is replaced only once complete (so never in a read-only folder) and, when new, created readable
// by its owner only. Returns an
// empty string on success, otherwise a message naming the settings file and the reason.
[[nodiscard]] QString saveSettings(QSettings &settings);
