#include "reportcharts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kLimitColour(200, 30, 30);
const QColor kMeanColour(30, 90, 200);
const QColor kDataColour(40, 40, 40);

struct Span {
    double lo = 0;
    double hi = 1;
};

// The span a chart's value axis covers: the values, the limits and the mean, with a margin. A
// span of zero width (all values equal) is widened so that nothing divides by zero.
Span valueSpan(const QList<double> &values, const UnitStatistics &figures)
{
    Span span{values.first(), values.first()};
    const auto take = [&](double v) {
        span.lo = std::min(span.lo, v);
        span.hi = std::max(span.hi, v);
    };
    for (double v : values)
        take(v);
    if (figures.limits.lower)
        take(*figures.limits.lower);
    if (figures.limits.upper)
        take(*figures.limits.upper);
    double margin = (span.hi - span.lo) * 0.08;
    if (margin == 0)
        margin = std::max(std::fabs(span.lo) * 0.05, 1.0);
    span.lo -= margin;
    span.hi += margin;
    return span;
}

void drawFrame(QPainter &painter, const QRectF &plot)
{
    painter.setPen(QPen(Qt::black, 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
}

void drawEmpty(QPainter &painter, const QRectF &area, const QString &text)
{
    drawFrame(painter, area);
    painter.drawText(area, Qt::AlignCenter, text);
}

// A horizontal or vertical line across the plot with a label at its end.
void drawMarkLine(QPainter &painter, const QRectF &plot, double at, bool horizontal,
                  const QColor &colour, Qt::PenStyle style, const QString &label)
{
    painter.setPen(QPen(colour, 0.8, style));
    if (horizontal) {
        painter.drawLine(QPointF(plot.left(), at), QPointF(plot.right(), at));
        painter.drawText(QRectF(plot.right() + 3, at - 6, 80, 12), Qt::AlignLeft | Qt::AlignVCenter,
                         label);
    } else {
        painter.drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
        painter.drawText(QRectF(at - 40, plot.top() - 12, 80, 11), Qt::AlignCenter, label);
    }
}

void drawValueTicks(QPainter &painter, const QRectF &plot, const Span &span, bool vertical)
{
    painter.setPen(QPen(Qt::black, 0.5));
    for (int i = 0; i <= 4; ++i) {
        const double value = span.lo + (span.hi - span.lo) * i / 4;
        const QString text = figureText(value, 4);
        if (vertical) {
            const double y = plot.bottom() - plot.height() * i / 4;
            painter.drawLine(QPointF(plot.left() - 3, y), QPointF(plot.left(), y));
            painter.drawText(QRectF(plot.left() - 52, y - 6, 47, 12),
                             Qt::AlignRight | Qt::AlignVCenter, text);
        } else {
            const double x = plot.left() + plot.width() * i / 4;
            painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
            painter.drawText(QRectF(x - 30, plot.bottom() + 3, 60, 12), Qt::AlignCenter, text);
        }
    }
}

// Filled dots of `radius` at `centres`. On a screen each dot is stamped from one drawn image: 200
// antialiased ellipses cost a screen several times more than the rest of the chart. Paper and PDF
// get true ellipses.
void drawDots(QPainter &painter, const QList<QPointF> &centres, double radius, const QColor &colour)
{
    if (centres.isEmpty())
        return;
    const QTransform transform = painter.transform();
    if (painter.paintEngine()->type() != QPaintEngine::Raster ||
        transform.type() > QTransform::TxScale || transform.m11() != transform.m22()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        for (const QPointF &centre : centres)
            painter.drawEllipse(centre, radius, radius);
        return;
    }
    const double scale = transform.m11();
    const double ratio = painter.device()->devicePixelRatioF();
    const int side = int(std::ceil(2 * radius * scale)) + 2;
    QImage dot(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    {
        QPainter stamp(&dot);
        stamp.setRenderHint(QPainter::Antialiasing);
        stamp.setPen(Qt::NoPen);
        stamp.setBrush(colour);
        stamp.drawEllipse(QPointF(side / 2.0, side / 2.0), radius * scale, radius * scale);
    }
    painter.save();
    painter.resetTransform();
    for (const QPointF &centre : centres) {
        const QPointF at = transform.map(centre);
        painter.drawImage(QPoint(qRound(at.x() - side / 2.0), qRound(at.y() - side / 2.0)), dot);
    }
    painter.restore();
}

} // namespace

void drawReadingsChart(QPainter &painter, const QRectF &area, const Analysis &analysis, int group)
{
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(7);
    painter.setFont(font);
    const GroupValues data = groupValues(analysis, group);
    const QRectF plot = area.adjusted(55, 14, -70, -18);
    if (data.values.isEmpty()) {
        drawEmpty(painter, plot, QStringLiteral("No readable values: no chart"));
        painter.restore();
        return;
    }
    const UnitStatistics &figures = analysis.units[group];
    const Span span = valueSpan(data.values, figures);
    const int first = data.numbers.first();
    const int last = std::max(data.numbers.last(), first + 1);
    const auto xOf = [&](int number) {
        return plot.left() + plot.width() * (number - first) / double(last - first);
    };
    const auto yOf = [&](double v) {
        return plot.bottom() - plot.height() * (v - span.lo) / (span.hi - span.lo);
    };

    drawFrame(painter, plot);
    drawValueTicks(painter, plot, span, true);
    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawText(QRectF(plot.left() - 20, plot.bottom() + 3, 40, 12), Qt::AlignCenter,
                     QString::number(first));
    painter.drawText(QRectF(plot.right() - 20, plot.bottom() + 3, 40, 12), Qt::AlignCenter,
                     QString::number(data.numbers.last()));
    painter.drawText(QRectF(plot.left(), plot.bottom() + 3, plot.width(), 12), Qt::AlignCenter,
                     QStringLiteral("Reading number"));
    painter.drawText(QRectF(area.left(), area.top(), area.width(), 12), Qt::AlignLeft,
                     QStringLiteral("Readings (%1)").arg(unitText(figures.unit)));

    if (figures.limits.lower)
        drawMarkLine(painter, plot, yOf(*figures.limits.lower), true, kLimitColour, Qt::DashLine,
                     QStringLiteral("Lower %1")
                         .arg(figureText(figures.limits.lower, figures.format.decimals)));
    if (figures.limits.upper)
        drawMarkLine(painter, plot, yOf(*figures.limits.upper), true, kLimitColour, Qt::DashLine,
                     QStringLiteral("Upper %1")
                         .arg(figureText(figures.limits.upper, figures.format.decimals)));
    if (figures.mean)
        drawMarkLine(
            painter, plot, yOf(*figures.mean), true, kMeanColour, Qt::SolidLine,
            QStringLiteral("Mean %1").arg(figureText(figures.mean, figures.format.decimals)));

    const Limits &limits = figures.limits;
    QPainterPath path;
    QList<QPointF> dots;
    QList<QLineF> crosses;
    for (qsizetype i = 0; i < data.values.size(); ++i) {
        const QPointF p(xOf(data.numbers[i]), yOf(data.values[i]));
        i == 0 ? path.moveTo(p) : path.lineTo(p);
        const double v = data.values[i];
        const bool out = (limits.lower && v < *limits.lower) || (limits.upper && v > *limits.upper);
        if (out)
            crosses << QLineF(p + QPointF(-3, -3), p + QPointF(3, 3))
                    << QLineF(p + QPointF(-3, 3), p + QPointF(3, -3));
        else
            dots << p;
    }
    painter.setPen(QPen(kDataColour, 0.6));
    painter.drawPath(path);
    drawDots(painter, dots, 1.6, kDataColour);
    painter.setPen(QPen(kLimitColour, 1.0));
    painter.drawLines(crosses);
    painter.restore();
}

void drawHistogram(QPainter &painter, const QRectF &area, const Analysis &analysis, int group)
{
    painter.save();
    QFont font = painter.font();
    font.setPixelSize(7);
    painter.setFont(font);
    const GroupValues data = groupValues(analysis, group);
    const QRectF plot = area.adjusted(30, 26, -10, -18);
    if (data.values.isEmpty()) {
        drawEmpty(painter, plot, QStringLiteral("No readable values: no histogram"));
        painter.restore();
        return;
    }
    const UnitStatistics &figures = analysis.units[group];
    const Histogram histogram = histogramOf(data.values);
    const Span span = valueSpan(data.values, figures);
    const int tallest = *std::max_element(histogram.counts.begin(), histogram.counts.end());
    const auto xOf = [&](double v) {
        return plot.left() + plot.width() * (v - span.lo) / (span.hi - span.lo);
    };

    drawFrame(painter, plot);
    drawValueTicks(painter, plot, span, false);
    painter.setPen(QPen(Qt::black, 0.5));
    painter.drawText(QRectF(area.left(), area.top(), area.width(), 12), Qt::AlignLeft,
                     QStringLiteral("Histogram (%1)").arg(unitText(figures.unit)));
    painter.drawText(QRectF(plot.left() - 28, plot.top() - 6, 25, 12),
                     Qt::AlignRight | Qt::AlignVCenter, QString::number(tallest));

    painter.setBrush(QColor(150, 170, 210));
    painter.setPen(QPen(kDataColour, 0.5));
    // A single bin of zero width (all values equal) is drawn as a narrow bar.
    const double minWidth = plot.width() / 60;
    for (qsizetype i = 0; i < histogram.counts.size(); ++i) {
        const double from = histogram.from + histogram.width * double(i);
        double left = xOf(from);
        double right = xOf(from + histogram.width);
        if (right - left < minWidth) {
            left -= minWidth / 2;
            right += minWidth / 2;
        }
        const double height = plot.height() * histogram.counts[i] / double(tallest);
        painter.drawRect(QRectF(left, plot.bottom() - height, right - left, height));
    }
    if (figures.limits.lower)
        drawMarkLine(painter, plot, xOf(*figures.limits.lower), false, kLimitColour, Qt::DashLine,
                     QStringLiteral("Lower"));
    if (figures.limits.upper)
        drawMarkLine(painter, plot, xOf(*figures.limits.upper), false, kLimitColour, Qt::DashLine,
                     QStringLiteral("Upper"));
    if (figures.mean)
        drawMarkLine(painter, plot, xOf(*figures.mean), false, kMeanColour, Qt::SolidLine,
                     QStringLiteral("Mean"));
    painter.restore();
}
