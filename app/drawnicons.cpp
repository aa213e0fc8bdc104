/*
 * Paints each named icon with vector QPainter calls in a fixed view box and scales it to whatever
 * square is asked for. drawings() maps a name to its view box side and paint function. drawIcon
 * looks the name up, scales the painter from the box to the requested side, and runs the paint
 * function between save and restore. DrawnIconEngine holds only a name: both its paint and pixmap
 * go through drawIcon, centring the square in a non-square size. drawnIcon hands a new engine to
 * QIcon, which owns it from then on.
 */
#include "drawnicons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <functional>
#include <map>

namespace {

// Flat caps and mitre joins end strokes exactly at the given points and keep corners sharp. The
// width is in view-box units, because drawIcon has already scaled the painter, so the stroke grows
// with the icon.
QPen outline(const char *colour, double width = 1.0)
{
    return QPen(QColor(QLatin1String(colour)), width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

// The first point starts the path, so the list must not be empty. closeSubpath adds the edge back
// to the start, so four points give four edges.
QPainterPath polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path(*points.begin());
    for (auto p = points.begin() + 1; p != points.end(); ++p)
        path.lineTo(*p);
    path.closeSubpath();
    return path;
}

// Each drawing works in its own view box: 24 x 24, the window icon 48 x 48.
struct Drawing {
    // drawIcon scales by side / box, so a 48 box asked for at side 24 is drawn at half scale.
    double box;
    // May leave any pen or brush set, since drawIcon restores the painter afterwards.
    std::function<void(QPainter &)> draw;
};

// A filled disc of radius 10 at the box centre, then, with the pen off, a white dot and a rounded
// bar painted over it.
void about(QPainter &p)
{
    p.setPen(outline("#173a66"));
    p.setBrush(QColor(0x2f, 0x6f, 0xc0));
    p.drawEllipse(QPointF(12, 12), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(12, 7), 1.6, 1.6);
    p.drawRoundedRect(QRectF(10.6, 10, 2.8, 8), 0.8, 0.8);
}

// A white framed square, two dashed limits at y 7 and 17, and a thicker polyline running between
// them.
void analysis(QPainter &p)
{
    p.setPen(outline("#3a4d8f"));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(2.5, 2.5, 19, 19));
    QPen limit = outline("#c0392b", 0.9);
    // Dash lengths are counted in pen widths, so dividing by the 0.9 width gives dashes of 2 and
    // gaps of 1 box unit.
    limit.setDashPattern({2 / 0.9, 1 / 0.9});
    p.setPen(limit);
    p.drawLine(QLineF(3, 7, 21, 7));
    p.drawLine(QLineF(3, 17, 21, 17));
    p.setPen(outline("#3a4d8f", 1.6));
    const QPointF line[] = {{4.5, 13}, {8, 10}, {11, 12.5}, {14, 9}, {17, 11.5}, {20, 10}};
    p.drawPolyline(line, 6);
}

// Two plug bodies at the sides, two pins on the left plug's inner edge, a joining line, and a
// downward arrow above the join with a plain stroke below it.
void cable(QPainter &p)
{
    p.setPen(outline("#1f3556"));
    p.setBrush(QColor(0x4a, 0x6f, 0xa5));
    p.drawRoundedRect(QRectF(1.5, 8, 6, 8), 1, 1);
    p.drawRoundedRect(QRectF(16.5, 8, 6, 8), 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x35, 0x56));
    p.drawRect(QRectF(7.5, 10, 2, 1.2));
    p.drawRect(QRectF(7.5, 12.8, 2, 1.2));
    p.setPen(outline("#1f3556", 1.4));
    p.drawLine(QLineF(9.5, 12, 16.5, 12));
    QPen arrow = outline("#2e8b3a", 1.6);
    // Round caps and joins soften the arrow's tip, where the two head strokes meet at (12, 7.2).
    arrow.setCapStyle(Qt::RoundCap);
    arrow.setJoinStyle(Qt::RoundJoin);
    p.setPen(arrow);
    p.setBrush(Qt::NoBrush);
    p.drawLine(QLineF(12, 3, 12, 7));
    const QPointF head[] = {{10, 5.2}, {12, 7.2}, {14, 5.2}};
    p.drawPolyline(head, 3);
    p.drawLine(QLineF(12, 17, 12, 21));
}

// The front flap is painted after the back, so it covers it; its top edge reaches x 23, past the
// back's right edge at 20, which gives the open slant.
void openFolder(QPainter &p)
{
    p.setPen(outline("#8a6a10"));
    p.setBrush(QColor(0xe0, 0xb0, 0x40));
    p.drawPath(polygon({{2, 6}, {9, 6}, {11, 8}, {20, 8}, {20, 19}, {2, 19}}));
    p.setBrush(QColor(0xf5, 0xcf, 0x5a));
    p.drawPath(polygon({{2, 19}, {5, 11}, {23, 11}, {20, 19}}));
}

// Later fills cover earlier ones: body with a clipped corner, shutter with a dark slot on it, then
// a white label ruled with two lines.
void diskette(QPainter &p)
{
    p.setPen(outline("#1c2f4f"));
    p.setBrush(QColor(0x3a, 0x5f, 0x9a));
    p.drawPath(polygon({{3, 3}, {18, 3}, {21, 6}, {21, 21}, {3, 21}}));
    p.setPen(outline("#1c2f4f", 0.8));
    p.setBrush(QColor(0xd8, 0xdd, 0xe6));
    p.drawRect(QRectF(6, 3.5, 10, 6));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1c, 0x2f, 0x4f));
    p.drawRect(QRectF(12.5, 4.5, 2, 4));
    p.setPen(outline("#1c2f4f", 0.8));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 13, 13, 7.5));
    p.setPen(outline("#8899aa", 0.8));
    p.drawLine(QLineF(7.5, 15.5, 16.5, 15.5));
    p.drawLine(QLineF(7.5, 18, 16.5, 18));
}

// The header band is painted over the sheet's top 4 units; the column lines start at y 6.5, the
// band's lower edge, so they stay out of it.
void savetext(QPainter &p)
{
    p.setPen(outline("#2b6e35"));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 2.5, 16, 19));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x8b, 0x3a));
    p.drawRect(QRectF(4, 2.5, 16, 4));
    p.setPen(outline("#2b6e35", 0.8));
    for (double y : {11.0, 15.0, 19.0})
        p.drawLine(QLineF(4, y, 20, y));
    for (double x : {9.5, 14.5})
        p.drawLine(QLineF(x, 6.5, x, 21.5));
}

// Works in the 48 box: a dark disc, a dial arc, a quarter-circle range, a needle from the centre
// with a hub over its base, and a bar near the bottom.
void varnix(QPainter &p)
{
    p.setPen(outline("#0b1119", 2));
    p.setBrush(QColor(0x1e, 0x2a, 0x38));
    p.drawEllipse(QPointF(24, 24), 21, 21);
    p.setBrush(Qt::NoBrush);
    QPen scale = outline("#e6e9ee", 2.5);
    scale.setCapStyle(Qt::RoundCap);
    p.setPen(scale);
    // From (11, 33) over the top to (37, 33) on a circle of 15 around (24, 25.52).
    QPainterPath dial(QPointF(11, 33));
    // Start 209.9 and sweep -239.8 end at -29.9 degrees, mirror angles about the vertical, so both
    // ends sit at y 33 and the dial is symmetric about x 24. The path begins at the arc's own
    // start, so arcTo adds no connecting line.
    dial.arcTo(QRectF(24 - 15, 25.517 - 15, 30, 30), 209.9, -239.8);
    p.drawPath(dial);
    p.setPen(outline("#e04030", 2.5));
    QPainterPath range(QPointF(30, 24));
    // A quarter circle of radius 6 about (30, 30), from its top (30, 24) clockwise to (36, 30). As
    // with the dial, the path starts where the arc does.
    range.arcTo(QRectF(24, 24, 12, 12), 90, -90);
    p.drawPath(range);
    QPen needle = outline("#f0c020", 2.5);
    needle.setCapStyle(Qt::RoundCap);
    p.setPen(needle);
    p.drawLine(QLineF(24, 24, 34, 13));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xf0, 0xc0, 0x20));
    p.drawEllipse(QPointF(24, 24), 3, 3);
    p.setBrush(QColor(0x2e, 0x8b, 0x3a));
    p.drawRoundedRect(QRectF(17, 35, 14, 5), 1, 1);
}

// A function-local static, built once on first use and shared by every lookup. The keys are the
// names drawIcon accepts; "link" draws the cable.
const std::map<QString, Drawing> &drawings()
{
    static const std::map<QString, Drawing> all = {
        {QStringLiteral("about"), {24, about}},   {QStringLiteral("analysis"), {24, analysis}},
        {QStringLiteral("link"), {24, cable}},    {QStringLiteral("open"), {24, openFolder}},
        {QStringLiteral("save"), {24, diskette}}, {QStringLiteral("savetext"), {24, savetext}},
        {QStringLiteral("varnix"), {48, varnix}},
    };
    return all;
}

// Draws on request at any size; disabled and selected states are derived from the normal
// picture as for any pixmap icon.
class DrawnIconEngine : public QIconEngine {
public:
    explicit DrawnIconEngine(const QString &name)
        : m_name(name)
    {}

    // The rect is in logical pixels, so a 16 x 16 rect on a ratio-2 device asks for a 32 x 32
    // pixmap. Tagging it with ratio 2 lets drawPixmap show it at 16 x 16 without blurring.
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device()->devicePixelRatioF();
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // The icon fills the largest centred square. For example, 32 x 24 gives side 24 and an x
        // offset of (32 - 24) / 2 = 4. A zero or negative side leaves the pixmap transparent.
        const int side = std::min(size.width(), size.height());
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        if (side > 0) {
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
            drawIcon(painter, m_name, side);
        }
        // Disabled and Selected are made by a pixmap-only QIcon built from the normal picture,
        // which applies the style's usual derivation.
        if (mode == QIcon::Normal || mode == QIcon::Active)
            return picture;
        return QIcon(picture).pixmap(size, 1.0, mode); // `size` is in device pixels already
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }
    // Drawn at any size, so never null, though it lists no sizes of its own.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("varnix-drawn"); }
    // The name is the engine's only state, so a copy of it is a full clone.
    QIconEngine *clone() const override { return new DrawnIconEngine(m_name); }

private:
    // May name no drawing; drawIcon then returns false and every pixmap stays transparent.
    QString m_name;
};

} // namespace

// An unknown name leaves the painter untouched. save/restore keeps the caller's transform, pen and
// brush; side 16 scales a 24 box by 2/3 and the 48 window box by 1/3.
bool drawIcon(QPainter &painter, const QString &name, double side)
{
    const auto it = drawings().find(name);
    if (it == drawings().end())
        return false;
    painter.save();
    painter.scale(side / it->second.box, side / it->second.box);
    it->second.draw(painter);
    painter.restore();
    return true;
}

QIcon drawnIcon(const QString &name)
{
    // Any name is accepted; an unknown one gives an icon that reports itself non-null but paints
    // nothing.
    return QIcon(new DrawnIconEngine(name));
}
