#pragma once

#include <QString>

#include <functional>

class QObject;
class QUrl;

// Hands a web address or a file to the desktop, and learns whether that worked. The opener is the
// program named by VARNIX_OPENER when set, otherwise xdg-open on Linux and the platform's own
// handler (QDesktopServices) elsewhere. It counts as failed when it cannot be started or exits
// with a code other than 0 (xdg-open's 3: no application for it).
//
// Returns at once; `failed` runs later on the event loop, with the reason, once a failure is
// known. When `context` is given and has gone by then, nothing runs. A successful opener that
// keeps running (a browser started in the foreground) is simply left to run.
void openOnDesktop(const QUrl &url, QObject *context, std::function<void(const QString &)> failed);
