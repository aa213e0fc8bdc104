#include "reportcharts.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

RoundAxis roundAxis(double lo, double hi, double length,
                    const std::function<double(const QString &)> &labelLength, double gap,
                    double minStep)
{
    if (hi < lo)
        std::swap(lo, hi);
    const double span = hi - lo;
    // Candidates run 1, 2, 5, 10, ... times a power of ten, from a step far too fine upward; with
    // a smallest step, only its multiples count.
    double step = minStep > 0
                      ? roundStep(minStep)
                      : std::pow(10.0, std::floor(std::log10(
                                           span > 0 ? span / 200 : std::max(std::fabs(lo), 1e-9))));
    RoundAxis axis;
    for (int tries = 0; tries < 80; ++tries, step = roundStep(step * 1.5)) {
        if (minStep > 0) {
            const double multiple = step / minStep;
            if (std::fabs(multiple - std::round(multiple)) > 1e-6 || multiple < 1 - 1e-9)
                continue;
        }
        RoundAxis candidate;
        candidate.step = step;
        candidate.decimals = stepDecimals(step);
        const double first = std::ceil(lo / step - 1e-9);
        const double last = std::floor(hi / step + 1e-9);
        if (last - first > 1000)
            continue;
        double widest = 0;
        for (double k = first; k <= last; ++k) {
            const double tick = k * step;
            candidate.ticks << tick;
            candidate.labels << figureText(tick, candidate.decimals);
            widest = std::max(widest, labelLength(candidate.labels.last()));
        }
        axis = candidate;
        const double spacing = span > 0 ? length * step / span : length;
        if (candidate.ticks.size() < 2 || spacing >= widest + gap)
            return axis;
    }
    return axis;
}

QList<double> spreadLabels(const QList<double> &wanted, double size, double from, double to)
{
    QList<int> order(wanted.size());
    for (int i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return wanted[a] < wanted[b]; });
    QList<double> placed(wanted.size());
    // Down the sorted list each label keeps `size` from the one before; then the run is pushed
    // back from the far end, and from the near end again when there is room for all of them.
    double previous = -HUGE_VAL;
    for (int i : std::as_const(order)) {
        placed[i] = std::max(wanted[i], previous + size);
        previous = placed[i];
    }
    double next = HUGE_VAL;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        placed[*it] = std::min({placed[*it], next - size, to - size / 2});
        next = placed[*it];
    }
    previous = -HUGE_VAL;
    for (int i : std::as_const(order)) {
        placed[i] = std::max({placed[i], previous + size, from + size / 2});
        previous = placed[i];
    }
    return placed;
}

namespace {

const QColor kLimitColour(200, 30, 30);
const QColor kMeanColour(30, 90, 200);
const QColor kDataColour(40, 40, 40);

struct Span {
    double lo = 0;
    double hi = 1;
};

// The span a chart's value axis covers: the values and the limits, with a margin. A span of
// zero width (all values equal) is widened around the value so that nothing divides by zero.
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
        margin = span.lo != 0 ? std::fabs(span.lo) * 0.05 : 1.0;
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

void drawLabel(QPainter &painter, const QPointF &baseline, const QString &text)
{
    painter.drawText(baseline, text);
}

// Text centred vertically on `y`, starting at `x` (or ending there with `right`).
void drawLabelAt(QPainter &painter, double x, double y, const QString &text, bool right = false)
{
    const QFontMetricsF metrics(painter.font());
    if (right)
        x -= metrics.horizontalAdvance(text);
    drawLabel(painter, QPointF(x, y + (metrics.ascent() - metrics.descent()) / 2), text);
}

// Text centred horizontally on `x`, its top at `top`.
void drawLabelUnder(QPainter &painter, double x, double top, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    drawLabel(painter, QPointF(x - metrics.horizontalAdvance(text) / 2, top + metrics.ascent()),
              text);
}

// Ticks and labels of `axis` left of `plot`, each at height `yOf(tick)`.
template <typename Place>
void drawLeftAxis(QPainter &painter, const QRectF &plot, const RoundAxis &axis, Place yOf)
{
    for (qsizetype i = 0; i < axis.ticks.size(); ++i) {
        const double y = yOf(axis.ticks[i]);
        painter.drawLine(QPointF(plot.left() - 3, y), QPointF(plot.left(), y));
        drawLabelAt(painter, plot.left() - 4, y, axis.labels[i], true);
    }
}

// Ticks and labels of `axis` under `plot`, each at `xOf(tick)`.
template <typename Place>
void drawBottomAxis(QPainter &painter, const QRectF &plot, const RoundAxis &axis, Place xOf)
{
    for (qsizetype i = 0; i < axis.ticks.size(); ++i) {
        const double x = xOf(axis.ticks[i]);
        painter.drawLine(QPointF(x, plot.bottom()), QPointF(x, plot.bottom() + 3));
        drawLabelUnder(painter, x, plot.bottom() + 3, axis.labels[i]);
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

struct Mark {
    double value;
    QColor colour;
    Qt::PenStyle style;
    QString label;
};

QList<Mark> marksOf(const UnitStatistics &figures, bool withValues)
{
    const int d = figures.format.decimals;
    const auto text = [&](const QString &name, const std::optional<double> &v) {
        return withValues ? name + QLatin1Char(' ') + figureText(v, d) : name;
    };
    QList<Mark> marks;
    if (figures.limits.lower)
        marks.append({*figures.limits.lower, kLimitColour, Qt::DashLine,
                      text(QStringLiteral("Lower"), figures.limits.lower)});
    if (figures.limits.upper)
        marks.append({*figures.limits.upper, kLimitColour, Qt::DashLine,
                      text(QStringLiteral("Upper"), figures.limits.upper)});
    if (figures.mean)
        marks.append({*figures.mean, kMeanColour, Qt::SolidLine,
                      text(QStringLiteral("Mean"), figures.mean)});
    return marks;
}

QFont chartFont(const QPainter &painter)
{
    QFont font = painter.font();
    font.setPixelSize(7);
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

// True when a reading between numbers `a` and `b` (exclusive) has no value: the line between
// them would pretend to know it.
bool gapBetween(const Analysis &analysis, int a, int b)
{
    for (int n = a + 1; n < b; ++n)
        if (n - 1 < analysis.readings.size() &&
            analysis.readings[n - 1].state != ReadingState::Value)
            return true;
    return false;
}

// One group's chart in the chart font, the painter left as it was: `draw(values)`, or where the
// group has no readable value a frame around `emptyArea` saying `emptyText`.
template <typename Draw>
void drawGroupChart(QPainter &painter, const Analysis &analysis, int group, const QRectF &emptyArea,
                    const QString &emptyText, Draw draw)
{
    painter.save();
    painter.setFont(chartFont(painter));
    const GroupValues data = groupValues(analysis, group);
    if (data.values.isEmpty())
        drawEmpty(painter, emptyArea, emptyText);
    else
        draw(data);
    painter.restore();
}

void drawReadings(QPainter &painter, const QRectF &area, const Analysis &analysis, int group,
                  const GroupValues &data)
{
    const QFontMetricsF metrics(painter.font());
    const double textHeight = metrics.height();
    const UnitStatistics &figures = analysis.units[group];
    const Span span = valueSpan(data.values, figures);
    const QList<Mark> marks = marksOf(figures, true);

    // Margins from what they hold: the widest value label left, the widest mark label right.
    const double top = area.top() + 14;
    const double bottom = area.bottom() - 2 * textHeight - 4;
    const RoundAxis valueAxis = roundAxis(
        span.lo, span.hi, bottom - top, [&](const QString &) { return textHeight; }, 3);
    double labelsWidth = 0;
    for (const QString &label : valueAxis.labels)
        labelsWidth = std::max(labelsWidth, metrics.horizontalAdvance(label));
    double marksWidth = 0;
    for (const Mark &mark : marks)
        marksWidth = std::max(marksWidth, metrics.horizontalAdvance(mark.label));
    const double left = area.left() + std::min(labelsWidth + 6, area.width() * 0.3);
    const double right = area.right() - std::min(marksWidth + 8, area.width() * 0.35);
    const QRectF plot(QPointF(left, top), QPointF(right, bottom));

    // Each reading sits in the middle of its own slot, so the first and last (and a single one)
    // keep clear of the frame.
    const int first = data.numbers.first();
    const int last = data.numbers.last();
    const double places = last - first + 1;
    const auto xOf = [&](double number) {
        return plot.left() + plot.width() * (number - first + 0.5) / places;
    };
    const auto yOf = [&](double v) {
        return plot.bottom() - plot.height() * (v - span.lo) / (span.hi - span.lo);
    };

    drawFrame(painter, plot);
    painter.setPen(QPen(Qt::black, 0.5));
    drawLeftAxis(painter, plot, valueAxis, yOf);
    const RoundAxis numberAxis = roundAxis(
        first, last, plot.width() * (places - 1) / places,
        [&](const QString &text) { return metrics.horizontalAdvance(text); }, 8, 1);
    drawBottomAxis(painter, plot, numberAxis, xOf);
    drawLabelUnder(painter, plot.center().x(), plot.bottom() + 4 + textHeight,
                   QStringLiteral("Reading number"));
    drawLabel(painter, QPointF(area.left(), area.top() + metrics.ascent()),
              QStringLiteral("Readings (%1)").arg(unitText(figures.unit)));

    // Limit and mean labels sit right of the plot, moved apart where their lines are close.
    QList<double> wanted;
    for (const Mark &mark : marks)
        wanted << yOf(mark.value);
    const QList<double> placed = spreadLabels(wanted, textHeight, area.top(), area.bottom());
    for (qsizetype i = 0; i < marks.size(); ++i) {
        painter.setPen(QPen(marks[i].colour, 0.8, marks[i].style));
        painter.drawLine(QPointF(plot.left(), wanted[i]), QPointF(plot.right(), wanted[i]));
        painter.setPen(QPen(marks[i].colour, 0.5));
        painter.drawLine(QPointF(plot.right(), wanted[i]), QPointF(plot.right() + 3, placed[i]));
        drawLabelAt(painter, plot.right() + 4, placed[i], marks[i].label);
    }

    const Limits &limits = figures.limits;
    QPainterPath path;
    QList<QPointF> dots;
    QList<QLineF> crosses;
    for (qsizetype i = 0; i < data.values.size(); ++i) {
        const QPointF p(xOf(data.numbers[i]), yOf(data.values[i]));
        if (i == 0 || gapBetween(analysis, data.numbers[i - 1], data.numbers[i]))
            path.moveTo(p);
        else
            path.lineTo(p);
        const double v = data.values[i];
        const bool out = (limits.lower && v < *limits.lower) || (limits.upper && v > *limits.upper);
        if (out)
            crosses << QLineF(p + QPointF(-3, -3), p + QPointF(3, 3))
                    << QLineF(p + QPointF(-3, 3), p + QPointF(3, -3));
        else
            dots << p;
    }
    painter.setPen(QPen(kDataColour, 0.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    drawDots(painter, dots, 1.6, kDataColour);
    painter.setPen(QPen(kLimitColour, 1.0));
    painter.drawLines(crosses);
}

void drawBins(QPainter &painter, const QRectF &area, const Analysis &analysis, int group,
              const GroupValues &data)
{
    const QFontMetricsF metrics(painter.font());
    const double textHeight = metrics.height();
    const UnitStatistics &figures = analysis.units[group];
    const Histogram histogram = histogramOf(data.values);
    const int tallest = *std::max_element(histogram.counts.begin(), histogram.counts.end());

    // The value axis covers the bins and the limits; its labels fall on bin edges.
    Span span{histogram.from, histogram.from + histogram.width * double(histogram.counts.size())};
    for (const auto &limit : {figures.limits.lower, figures.limits.upper}) {
        if (!limit)
            continue;
        span.lo = std::min(span.lo, std::floor(*limit / histogram.width) * histogram.width);
        span.hi = std::max(span.hi, std::ceil(*limit / histogram.width) * histogram.width);
    }

    const double top = area.top() + 14 + textHeight + 2;
    const double bottom = area.bottom() - 2 * textHeight - 4;
    const RoundAxis countAxis = roundAxis(
        0, tallest, bottom - top, [&](const QString &) { return textHeight; }, 3, 1);
    const double countTop = std::max<double>(
        tallest,
        countAxis.ticks.isEmpty() ? tallest : std::ceil(tallest / countAxis.step) * countAxis.step);
    double countWidth = 0;
    for (const QString &label : countAxis.labels)
        countWidth = std::max(countWidth, metrics.horizontalAdvance(label));
    const QRectF plot(QPointF(area.left() + countWidth + 6, top),
                      QPointF(area.right() - 10, bottom));
    const auto xOf = [&](double v) {
        return plot.left() + plot.width() * (v - span.lo) / (span.hi - span.lo);
    };
    const auto yOf = [&](double count) {
        return plot.bottom() - plot.height() * count / countTop;
    };

    drawFrame(painter, plot);
    painter.setPen(QPen(Qt::black, 0.5));
    drawLabel(painter, QPointF(area.left(), area.top() + metrics.ascent()),
              QStringLiteral("Histogram (%1): readings per bin").arg(unitText(figures.unit)));
    drawLeftAxis(painter, plot, countAxis, yOf);
    const RoundAxis valueAxis = roundAxis(
        span.lo, span.hi, plot.width(),
        [&](const QString &text) { return metrics.horizontalAdvance(text); }, 8, histogram.width);
    drawBottomAxis(painter, plot, valueAxis, xOf);
    drawLabelUnder(painter, plot.center().x(), plot.bottom() + 4 + textHeight,
                   unitText(figures.unit));

    painter.setBrush(QColor(150, 170, 210));
    painter.setPen(QPen(kDataColour, 0.5));
    for (qsizetype i = 0; i < histogram.counts.size(); ++i) {
        if (histogram.counts[i] == 0)
            continue;
        const double from = histogram.from + histogram.width * double(i);
        const double left = xOf(from);
        const double right = xOf(from + histogram.width);
        const double y = yOf(histogram.counts[i]);
        painter.drawRect(QRectF(left, y, right - left, plot.bottom() - y));
    }

    // Limit and mean names above the plot, moved apart where their lines are close.
    const QList<Mark> marks = marksOf(figures, false);
    QList<double> wanted;
    double widest = 0;
    for (const Mark &mark : marks) {
        wanted << xOf(mark.value);
        widest = std::max(widest, metrics.horizontalAdvance(mark.label));
    }
    const QList<double> placed = spreadLabels(wanted, widest + 4, area.left(), area.right());
    for (qsizetype i = 0; i < marks.size(); ++i) {
        painter.setPen(QPen(marks[i].colour, 0.8, marks[i].style));
        painter.drawLine(QPointF(wanted[i], plot.top()), QPointF(wanted[i], plot.bottom()));
        painter.setPen(QPen(marks[i].colour, 0.5));
        drawLabelUnder(painter, placed[i], plot.top() - textHeight - 1, marks[i].label);
    }
}

} // namespace

void drawReadingsChart(QPainter &painter, const QRectF &area, const Analysis &analysis, int group)
{
    drawGroupChart(painter, analysis, group, area.adjusted(40, 14, -40, -24),
                   QStringLiteral("No readable values: no chart"), [&](const GroupValues &data) {
                       drawReadings(painter, area, analysis, group, data);
                   });
}

void drawHistogram(QPainter &painter, const QRectF &area, const Analysis &analysis, int group)
{
    drawGroupChart(
        painter, analysis, group, area.adjusted(24, 26, -10, -24),
        QStringLiteral("No readable values: no histogram"),
        [&](const GroupValues &data) { drawBins(painter, area, analysis, group, data); });
}
