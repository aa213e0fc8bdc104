#pragma once

#include "statistics.h"

#include <QWidget>

// One chart of the analysis window, drawn by the same code as the report's charts, so that the
// screen shows what goes on paper. Painting is all it does; nothing is laid out in advance.
class AnalysisChart : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Readings, Histogram };

    explicit AnalysisChart(Kind kind, QWidget *parent = nullptr);

    // The readings of unit group `group` of `analysis` (none when the group is -1).
    void setAnalysis(const Analysis &analysis, int group);

    Kind kind() const { return m_kind; }
    int group() const { return m_group; }
    // The readable values drawn: reading numbers and values.
    GroupValues values() const { return groupValues(m_analysis, m_group); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind m_kind;
    Analysis m_analysis;
    int m_group = -1;
};
