#include "pagelayout.h"

#include "userfiles.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>

namespace {

constexpr double kBodySize = 9;
constexpr double kHeaderHeight = 22; // running header and the gap under its rule
constexpr double kFooterHeight = 20; // the gap above the footer and the footer line

double lineHeightOf(double points)
{
    return points * 1.45;
}

// One line of text at `x`, vertically centred in a line `height` high starting at `top`; cut
// with an ellipsis at `width`. Drawn at its baseline: a single line needs none of the layout
// that drawing into a rectangle does.
void drawCell(QPainter &painter, double x, double top, double width, double height,
              const QString &text, Qt::Alignment align = Qt::AlignLeft)
{
    const QFontMetricsF metrics(painter.font());
    const QString shown = metrics.elidedText(text, Qt::ElideRight, width);
    if (align & Qt::AlignRight)
        x += width - metrics.horizontalAdvance(shown);
    else if (align & Qt::AlignHCenter)
        x += (width - metrics.horizontalAdvance(shown)) / 2;
    const double baseline = top + (height + metrics.ascent() - metrics.descent()) / 2;
    painter.drawText(QPointF(x, baseline), shown);
}

void drawRule(QPainter &painter, double x, double y, double width, double thickness = 0.5)
{
    painter.save();
    painter.setPen(QPen(Qt::black, thickness));
    painter.drawLine(QLineF(x, y, x + width, y));
    painter.restore();
}

} // namespace

struct PageLayout::Item {
    double height = 0;
    std::function<void(QPainter &, double top)> draw;
    bool keepWithNext = false; // a heading: moves to the next page with what follows it
    int header = -1;      // a table row: index of its table's title row, repeated on a new page
    bool spacing = false; // dropped at the top of a page
};

struct PageLayout::Private {
    QPagedPaintDevice &device;
    double width = 0;
    double pageHeight = 0;
    QString headerLeft;
    QString headerRight;
    QString footerText;
    QList<Item> items;
    int currentTable = -1;
    QList<Column> columns;

    struct Placed {
        int item;
        int page;
        double top;
    };
    QList<Placed> placed;
    int pages = 0;
    bool placedValid = false;

    explicit Private(QPagedPaintDevice &d)
        : device(d)
    {}
    double bodyHeight() const { return pageHeight - kHeaderHeight - kFooterHeight; }
};

PageLayout::PageLayout(QPagedPaintDevice &device)
    : d(std::make_unique<Private>(device))
{
    const QRectF page = device.pageLayout().paintRectPoints();
    d->width = page.width();
    d->pageHeight = page.height();
}

PageLayout::~PageLayout() = default;

double PageLayout::width() const
{
    return d->width;
}

double PageLayout::bodyHeight() const
{
    return d->bodyHeight();
}

void PageLayout::setRunningHeader(const QString &left, const QString &right)
{
    d->headerLeft = left;
    d->headerRight = right;
}

void PageLayout::setFooterText(const QString &text)
{
    d->footerText = text;
}

QFont PageLayout::font(double points)
{
    QFont font(QStringLiteral("Sans Serif"));
    // The painter draws in points, so a size in pixels is a size in points.
    font.setPixelSize(std::max(1, qRound(points)));
    font.setHintingPreference(QFont::PreferNoHinting);
    // Without shaping no ligature is formed: "fi" stays two letters a PDF reader can find.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

void PageLayout::add(Item item)
{
    d->items.append(std::move(item));
    d->placedValid = false;
}

void PageLayout::title(const QString &text)
{
    const double height = lineHeightOf(15) + 2;
    add({height, [this, text, height](QPainter &p, double top) {
             p.setFont(font(15));
             drawCell(p, 0, top, d->width, height - 2, text);
         }});
}

void PageLayout::heading(const QString &text)
{
    add({6, {}, false, -1, true});
    const double height = lineHeightOf(11);
    add({height,
         [this, text, height](QPainter &p, double top) {
             p.setFont(font(11));
             drawCell(p, 0, top, d->width, height, text);
             drawRule(p, 0, top + height - 0.5, d->width);
         },
         true});
    d->currentTable = -1;
}

void PageLayout::line(const QString &text)
{
    const double height = lineHeightOf(kBodySize);
    add({height, [this, text, height](QPainter &p, double top) {
             p.setFont(font(kBodySize));
             drawCell(p, 0, top, d->width, height, text);
         }});
}

void PageLayout::linePair(const QString &left, const QString &right)
{
    const double height = lineHeightOf(kBodySize);
    add({height, [this, left, right, height](QPainter &p, double top) {
             p.setFont(font(kBodySize));
             drawCell(p, 0, top, d->width / 2 - 6, height, left);
             drawCell(p, d->width / 2, top, d->width / 2, height, right);
         }});
}

void PageLayout::paragraph(const QString &text)
{
    const QFont face = font(kBodySize);
    const double height = lineHeightOf(kBodySize);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString &part : text.split(QLatin1Char('\n'))) {
        QStringList lines;
        QTextLayout layout(part, face);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(d->width);
            lines << part.mid(l.textStart(), l.textLength());
        }
        layout.endLayout();
        if (lines.isEmpty())
            lines << QString();
        for (const QString &shown : std::as_const(lines))
            add({height, [face, shown, height](QPainter &p, double top) {
                     p.setFont(face);
                     const QFontMetricsF metrics(face);
                     p.drawText(
                         QPointF(0, top + (height + metrics.ascent() - metrics.descent()) / 2),
                         shown);
                 }});
    }
}

void PageLayout::skip(double points)
{
    add({points, {}, false, -1, true});
}

void PageLayout::table(const QList<Column> &columns)
{
    const double height = lineHeightOf(kBodySize);
    double total = 0;
    for (const Column &c : columns)
        total += c.width;
    total = std::min(total, d->width);
    d->columns = columns;
    add({height,
         [columns, height, total](QPainter &p, double top) {
             p.setFont(font(kBodySize));
             double x = 0;
             for (const Column &c : columns) {
                 drawCell(p, x, top, c.width - 4, height, c.title, c.align);
                 x += c.width;
             }
             drawRule(p, 0, top + height - 0.5, total);
         },
         true});
    d->currentTable = int(d->items.size()) - 1;
}

void PageLayout::row(const QStringList &cells, int marked, const QColor &mark)
{
    const double height = lineHeightOf(kBodySize);
    const QList<Column> columns = d->columns;
    add({height,
         [columns, cells, height, marked, mark](QPainter &p, double top) {
             p.setFont(font(kBodySize));
             double x = 0;
             for (qsizetype c = 0; c < columns.size() && c < cells.size(); ++c) {
                 const bool marking = c == marked;
                 if (marking) {
                     p.save();
                     p.fillRect(QRectF(x - 6, top + 2, 3, height - 4), mark);
                     p.setPen(mark);
                 }
                 drawCell(p, x, top, columns[c].width - 4, height, cells[c], columns[c].align);
                 if (marking)
                     p.restore();
                 x += columns[c].width;
             }
         },
         false, d->currentTable});
}

void PageLayout::block(double height, std::function<void(QPainter &, const QRectF &)> draw)
{
    add({height, [this, height, draw](QPainter &p, double top) {
             p.save();
             draw(p, QRectF(0, top, d->width, height));
             p.restore();
         }});
}

void PageLayout::signatureBlock(const QStringList &labels)
{
    const double height = 44;
    add({height, [this, labels, height](QPainter &p, double top) {
             p.setFont(font(kBodySize));
             const double gap = 14;
             const double each =
                 (d->width - gap * double(std::max<qsizetype>(0, labels.size() - 1))) /
                 double(std::max<qsizetype>(1, labels.size()));
             for (qsizetype i = 0; i < labels.size(); ++i) {
                 const double x = (each + gap) * double(i);
                 drawRule(p, x, top + height - 16, each, 0.6);
                 drawCell(p, x, top + height - 15, each, 12, labels[i]);
             }
         }});
}

void PageLayout::place()
{
    if (d->placedValid)
        return;
    d->placed.clear();
    const double body = d->bodyHeight();
    int page = 0;
    double y = 0;
    const auto needOf = [&](qsizetype i) {
        // A heading (or a table's titles) needs the item after it on the same page.
        double need = d->items[i].height;
        while (d->items[i].keepWithNext && i + 1 < d->items.size()) {
            ++i;
            need += d->items[i].height;
        }
        return need;
    };
    for (qsizetype i = 0; i < d->items.size(); ++i) {
        const Item &item = d->items[i];
        if (item.spacing) {
            if (y > 0)
                y += item.height;
            continue;
        }
        if (y > 0 && y + needOf(i) > body) {
            ++page;
            y = 0;
            if (item.header >= 0) {
                d->placed.append({item.header, page, y});
                y += d->items[item.header].height;
            }
        }
        d->placed.append({int(i), page, y});
        y += item.height;
    }
    d->pages = page + 1;
    d->placedValid = true;
}

int PageLayout::pageCount()
{
    place();
    return d->pages;
}

bool PageLayout::paint()
{
    place();
    QPainter painter;
    if (!painter.begin(&d->device))
        return false;
    painter.setRenderHint(QPainter::Antialiasing);
    const double scale = d->device.logicalDpiX() / 72.0;
    painter.scale(scale, scale);
    painter.setPen(Qt::black);
    qsizetype next = 0;
    for (int page = 0; page < d->pages; ++page) {
        if (page > 0 && !d->device.newPage())
            return false;
        painter.save();
        painter.setFont(font(7.5));
        const double small = lineHeightOf(7.5);
        drawCell(painter, 0, 0, d->width * 0.6, small, d->headerLeft);
        drawCell(painter, d->width * 0.4, 0, d->width * 0.6, small, d->headerRight, Qt::AlignRight);
        drawRule(painter, 0, small + 1, d->width);
        const double footerTop = d->pageHeight - small;
        drawRule(painter, 0, footerTop - 2, d->width);
        drawCell(painter, 0, footerTop, d->width * 0.7, small, d->footerText);
        drawCell(painter, d->width * 0.7, footerTop, d->width * 0.3, small,
                 QStringLiteral("Page %1 of %2").arg(page + 1).arg(d->pages), Qt::AlignRight);
        painter.restore();
        painter.save();
        painter.setClipRect(QRectF(-10, kHeaderHeight, d->width + 20, d->bodyHeight()));
        for (; next < d->placed.size() && d->placed[next].page == page; ++next) {
            const Item &item = d->items[d->placed[next].item];
            if (item.draw)
                item.draw(painter, kHeaderHeight + d->placed[next].top);
        }
        painter.restore();
    }
    return painter.end();
}

QString printableText(const QString &text, bool lineBreaks)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool bidi = c == 0x061c || c == 0x200e || c == 0x200f ||
                          (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
        if (bidi)
            continue;
        if (lineBreaks && (c == u'\n' || c == u'\r')) {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else if (c == u'\t') {
            out += QStringLiteral("    ");
        } else if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
            out += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        } else {
            out += text[i];
        }
    }
    return out;
}

QString writePdf(const QString &path, const QString &title,
                 const std::function<bool(QPagedPaintDevice &)> &paint)
{
    // Refused before the drawing, and checked again by the write itself.
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return problem;
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        writer.setTitle(title);
        writer.setCreator(QStringLiteral("Varnix"));
        if (!paint(writer))
            return QStringLiteral("drawing failed");
    }
    return writeUserFile(path, pdf.data());
}
