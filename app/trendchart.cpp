#include "trendchart.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

const QColor kLimitColour(200, 30, 30);
const QColor kMeanColour(30, 90, 200);
const QColor kRangeColour(120, 120, 120);

// Places enough to tell the axis labels apart: a span of 0.05 wants three.
int axisDecimals(double span)
{
    if (!(span > 0))
        return 2;
    return std::clamp(int(std::ceil(-std::log10(span / 4))) + 1, 0, 4);
}

} // namespace

TrendChart::TrendChart(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(180);
    m_empty = QStringLiteral("Select a download to see its tester's trend");
}

void TrendChart::setTrend(const QString &title, const QList<TrendPoint> &points,
                          const Limits &limits)
{
    m_title = title;
    m_points = points;
    m_limits = limits;
    m_empty = QStringLiteral("No readable values: no trend");
    update();
}

void TrendChart::clear(const QString &why)
{
    m_title.clear();
    m_points.clear();
    m_limits = {};
    m_empty = why;
    update();
}

void TrendChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter, QRectF(rect()).adjusted(4, 4, -4, -4));
}

void TrendChart::draw(QPainter &painter, const QRectF &area) const
{
    painter.save();
    QList<const TrendPoint *> drawn;
    for (const TrendPoint &point : m_points)
        if (point.mean && point.takenAt.isValid())
            drawn << &point;

    const QFontMetricsF metrics(painter.font());
    const double line = metrics.height();
    const QRectF plot =
        area.adjusted(metrics.horizontalAdvance(QStringLiteral("-00000.000")) + 8, line + 4,
                      -metrics.horizontalAdvance(QStringLiteral("Upper")) - 8, -line - 6);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(plot);
    if (drawn.isEmpty()) {
        painter.drawText(plot, Qt::AlignCenter | Qt::TextWordWrap, m_empty);
        painter.restore();
        return;
    }
    painter.drawText(QRectF(plot.left(), area.top(), plot.width(), line), Qt::AlignCenter, m_title);

    // The value axis spans every minimum, maximum and mean, and the limits.
    double lo = *drawn.first()->mean;
    double hi = lo;
    const auto take = [&](const std::optional<double> &v) {
        if (v && std::isfinite(*v)) {
            lo = std::min(lo, *v);
            hi = std::max(hi, *v);
        }
    };
    for (const TrendPoint *point : std::as_const(drawn)) {
        take(point->min);
        take(point->max);
        take(point->mean);
    }
    take(m_limits.lower);
    take(m_limits.upper);
    double margin = (hi - lo) * 0.08;
    if (margin == 0)
        margin = std::max(std::fabs(lo) * 0.05, 1.0);
    lo -= margin;
    hi += margin;

    // The time axis: the first to the last download; a single one sits in the middle.
    const qint64 first = drawn.first()->takenAt.toMSecsSinceEpoch();
    const qint64 last = drawn.last()->takenAt.toMSecsSinceEpoch();
    const auto xOf = [&](const QDateTime &at) {
        if (last == first)
            return plot.center().x();
        return plot.left() + 8 +
               (plot.width() - 16) * double(at.toMSecsSinceEpoch() - first) / double(last - first);
    };
    const auto yOf = [&](double v) {
        return plot.bottom() - plot.height() * (v - lo) / (hi - lo);
    };

    const int decimals = axisDecimals(hi - lo);
    for (int i = 0; i <= 4; ++i) {
        const double value = lo + (hi - lo) * i / 4;
        const double y = yOf(value);
        painter.setPen(QPen(QColor(225, 225, 225), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.setPen(Qt::black);
        painter.drawText(QRectF(area.left(), y - line / 2, plot.left() - area.left() - 4, line),
                         Qt::AlignRight | Qt::AlignVCenter, figureText(value, decimals));
    }
    const QLocale locale;
    const auto dateText = [&](const QDateTime &at) {
        return locale.toString(at.toLocalTime().date(), QLocale::ShortFormat);
    };
    painter.drawText(QRectF(plot.left(), plot.bottom() + 3, plot.width(), line),
                     Qt::AlignLeft | Qt::AlignTop, dateText(drawn.first()->takenAt));
    if (drawn.size() > 1)
        painter.drawText(QRectF(plot.left(), plot.bottom() + 3, plot.width(), line),
                         Qt::AlignRight | Qt::AlignTop, dateText(drawn.last()->takenAt));

    const auto limitLine = [&](const std::optional<double> &v, const QString &label) {
        if (!v || !std::isfinite(*v))
            return;
        const double y = yOf(*v);
        painter.setPen(QPen(kLimitColour, 1, Qt::DashLine));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        painter.drawText(
            QRectF(plot.right() + 4, y - line / 2, area.right() - plot.right() - 4, line),
            Qt::AlignLeft | Qt::AlignVCenter, label);
    };
    limitLine(m_limits.lower, QStringLiteral("Lower"));
    limitLine(m_limits.upper, QStringLiteral("Upper"));

    // Minimum to maximum of each download, then the means joined in time order.
    painter.setPen(QPen(kRangeColour, 2));
    for (const TrendPoint *point : std::as_const(drawn))
        if (point->min && point->max) {
            const double x = xOf(point->takenAt);
            painter.drawLine(QPointF(x, yOf(*point->min)), QPointF(x, yOf(*point->max)));
            painter.drawLine(QPointF(x - 3, yOf(*point->min)), QPointF(x + 3, yOf(*point->min)));
            painter.drawLine(QPointF(x - 3, yOf(*point->max)), QPointF(x + 3, yOf(*point->max)));
        }
    QPainterPath means;
    for (const TrendPoint *point : std::as_const(drawn)) {
        const QPointF at(xOf(point->takenAt), yOf(*point->mean));
        if (means.elementCount() == 0)
            means.moveTo(at);
        else
            means.lineTo(at);
    }
    painter.setPen(QPen(kMeanColour, 1.5));
    painter.drawPath(means);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kMeanColour);
    for (const TrendPoint *point : std::as_const(drawn))
        painter.drawEllipse(QPointF(xOf(point->takenAt), yOf(*point->mean)), 3, 3);
    painter.restore();
}
