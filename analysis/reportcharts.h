#pragma once

#include "statistics.h"

#include <QList>
#include <QRectF>
#include <QString>

#include <functional>

class QPainter;

// The readings of one unit by reading number, with the lower and upper limit and the mean as
// lines. Readings outside the limits are drawn as crosses, not only in another colour. The line
// joins neighbouring readings only: it breaks where a reading between them is missing or
// unreadable.
void drawReadingsChart(QPainter &painter, const QRectF &area, const Analysis &analysis, int group);

// The distribution of the same readings, with a count axis, bins on round edges that line up
// with the value labels, and the limits and the mean as vertical lines.
void drawHistogram(QPainter &painter, const QRectF &area, const Analysis &analysis, int group);

// An axis at a round step over [lo, hi]: ticks at every multiple of the step inside it, labels
// written with the step's decimals.
struct RoundAxis {
    double step = 1;
    int decimals = 0;
    QList<double> ticks;
    QStringList labels;
};
// The smallest round step (at least `minStep`, and a multiple of it when it is round) whose
// labels fit `length` points: each label, `labelLength(text)` long, keeps `gap` from the next.
RoundAxis roundAxis(double lo, double hi, double length,
                    const std::function<double(const QString &)> &labelLength, double gap,
                    double minStep = 0);

// Centres for labels `size` long wanted at `wanted`, moved apart as little as needed so that no
// two overlap, kept inside [from, to] when they fit there. Returned in the order given.
QList<double> spreadLabels(const QList<double> &wanted, double size, double from, double to);
