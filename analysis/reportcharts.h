#pragma once

#include "statistics.h"

#include <QRectF>

class QPainter;

// The readings of one unit by reading number, with the lower and upper limit and the mean as
// lines. Readings outside the limits are drawn as crosses, not only in another colour.
void drawReadingsChart(QPainter &painter, const QRectF &area, const Analysis &analysis, int group);

// The distribution of the same readings, with the limits as vertical lines.
void drawHistogram(QPainter &painter, const QRectF &area, const Analysis &analysis, int group);
