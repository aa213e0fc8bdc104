#pragma once

#include "archive.h"
#include "statistics.h"

#include <QWidget>

// The trend of one tester over its downloads: each download's mean as a dot on a line and its
// minimum and maximum as a bar, placed by the time it was taken, with the limits as lines when
// there are any. Painting is all it does.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TrendChart(QWidget *parent = nullptr);

    // `points` oldest first; those without a mean are left out of the drawing.
    void setTrend(const QString &title, const QList<TrendPoint> &points, const Limits &limits);
    void clear(const QString &why);

    const QList<TrendPoint> &points() const { return m_points; }
    const Limits &limits() const { return m_limits; }
    QString title() const { return m_title; }

    // Draws the chart into `area` (also for tests and pictures without a window).
    void draw(QPainter &painter, const QRectF &area) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_title;
    QString m_empty;
    QList<TrendPoint> m_points;
    Limits m_limits;
};
