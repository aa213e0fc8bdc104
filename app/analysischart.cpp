#include "analysischart.h"

#include "reportcharts.h"

#include <QPainter>

AnalysisChart::AnalysisChart(Kind kind, QWidget *parent)
    : QWidget(parent)
    , m_kind(kind)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AnalysisChart::setAnalysis(const Analysis &analysis, int group)
{
    m_analysis = analysis;
    m_group = group;
    update();
}

void AnalysisChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setRenderHint(QPainter::Antialiasing);
    // The report's charts are laid out in points; on screen a point is as large as on paper.
    const double scale = logicalDpiX() / 72.0;
    painter.scale(scale, scale);
    const QRectF area(4, 4, width() / scale - 8, height() / scale - 8);
    if (m_kind == Kind::Readings)
        drawReadingsChart(painter, area, m_analysis, m_group);
    else
        drawHistogram(painter, area, m_analysis, m_group);
}
