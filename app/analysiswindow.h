#pragma once

#include "analysiscontrols.h"
#include "analysislimits.h"
#include "statistics.h"

#include <QWidget>

class Dialogs;
class Session;
struct ReportContent;

// "Readings Analysis": the figures, limits, verdicts and charts of the session's image, with the
// report as a PDF and on paper. Non-modal; it follows Session::imageChanged and reads nothing of
// the main window. The limits are remembered per model and unit in the program's settings, and
// so is the window's place; the first time it opens beside the window that owns it.
class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    AnalysisWindow(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);
    ~AnalysisWindow() override;

    const Analysis &analysis() const { return m_analysis; }
    // The limits in use and where they came from, as the window names them.
    const ResolvedLimits &limits() const { return m_limits; }
    const AnalysisControls &controls() const { return m_ui; }
    // The report of what the window shows now.
    ReportContent reportContent() const;
    // Writes the report to `path`; false (and the operator told) when it failed.
    bool saveReport(const QString &path);

    // "Save Report...": asks for a file name, then writes the PDF.
    void saveReportClicked();
    // "Print...": the print dialog (through Dialogs), then the report on paper.
    void printClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void place();
    void rememberPlace();
    void refresh();
    void limitsEdited();
    void applyLimits(bool remember);
    void loadLimitFields();
    void showAnalysis();
    void showFigures();
    void showReadings();
    void showCharts();
    void fitReadingColumns();

    Session &m_session;
    Dialogs &m_dialogs;
    Analysis m_analysis;
    ResolvedLimits m_limits;
    QByteArray m_unit;  // the unit the limits are for (the main unit of the readings)
    QByteArray m_model; // the model the limits are filed under

    AnalysisControls m_ui;
    bool m_placed = false;
};
