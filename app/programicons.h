#pragma once

#include <QIcon>
#include <QString>

class QColor;

// The program's icons, read from the resource that the build renders from icons/*.svg. Names:
// "varnix" (the window), "link", "open", "save", "savetext", "about", "analysis" (the toolbar).
// Disabled and selected pictures are derived from the normal one, as for any pixmap icon.
QIcon programIcon(const QString &name);

// The port items' tick (icons/check.svg), 16 x 16 pixels in `colour`.
QPixmap checkMarkPixmap(const QColor &colour);
