#include "programicons.h"

#include <QColor>
#include <QPainter>
#include <QPixmap>

// A static library's resources are pulled in by name, outside any namespace.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

void ensureResources()
{
    static const bool loaded = (initIconResources(), true);
    Q_UNUSED(loaded);
}

} // namespace

QIcon programIcon(const QString &name)
{
    ensureResources();
    QIcon icon;
    if (name == QLatin1String("varnix")) {
        for (int size : {16, 24, 32, 48, 64, 128})
            icon.addFile(QStringLiteral(":/icons/varnix-%1.png").arg(size), QSize(size, size));
    } else {
        // addFile finds the "@2x" picture beside the named one by itself.
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(name));
    }
    return icon;
}

QPixmap checkMarkPixmap(const QColor &colour)
{
    ensureResources();
    QPixmap pixmap(QStringLiteral(":/icons/check.png"));
    // The tick is drawn in black; its coverage takes the colour asked for.
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}
