#pragma once

#include "analysislimits.h"
#include "statistics.h"

#include <QWidget>

class Dialogs;
class Session;
class AnalysisChart;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
struct ReportContent;

// "Readings Analysis": the figures, limits, verdicts and charts of the session's image, with the
// report as a PDF and on paper. Non-modal; it follows Session::imageChanged and reads nothing of
// the main window. The limits are remembered per model and unit in the program's settings.
class AnalysisWindow : public QWidget {
    Q_OBJECT
public:
    AnalysisWindow(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);
    ~AnalysisWindow() override;

    const Analysis &analysis() const { return m_analysis; }
    // The limits in use and where they came from, as the window names them.
    const ResolvedLimits &limits() const { return m_limits; }
    // The report of what the window shows now.
    ReportContent reportContent() const;
    // Writes the report to `path`; false (and the operator told) when it failed.
    bool saveReport(const QString &path);

    // "Save Report...": asks for a file name, then writes the PDF.
    void saveReportClicked();
    // "Print...": the system's print dialog, then the report on paper.
    void printClicked();

private:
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

    QLabel *m_modelLabel = nullptr;
    QLabel *m_serial = nullptr;
    QLabel *m_firmware = nullptr;
    QLabel *m_settings = nullptr;
    QComboBox *m_source = nullptr;
    QLineEdit *m_lower = nullptr;
    QLineEdit *m_upper = nullptr;
    QLineEdit *m_nominal = nullptr;
    QLineEdit *m_capacity = nullptr;
    QLabel *m_sourceText = nullptr;
    QLabel *m_message = nullptr;
    QTableWidget *m_figures = nullptr;
    QTableWidget *m_readings = nullptr;
    AnalysisChart *m_readingsChart = nullptr;
    AnalysisChart *m_histogramChart = nullptr;
    QLineEdit *m_operator = nullptr;
    QLineEdit *m_tool = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QPushButton *m_saveReport = nullptr;
    QPushButton *m_print = nullptr;
};
