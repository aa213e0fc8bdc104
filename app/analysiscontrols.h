#pragma once

class AnalysisChart;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QWidget;

// The controls of the "Readings Analysis" window, created and laid out in one place; the
// window's own file holds behaviour only. Tests find them by object name or through this struct.
struct AnalysisControls {
    // Tester
    QLabel *model = nullptr;    // "analysisModel"
    QLabel *serial = nullptr;   // "analysisSerial"
    QLabel *firmware = nullptr; // "analysisFirmware"
    QLabel *settings = nullptr; // "analysisSettings"
    // Limits
    QComboBox *source = nullptr; // "limitSource": No limits, Typed limits, Go-NoGo levels
    QLineEdit *lower = nullptr;
    QLineEdit *upper = nullptr;
    QLineEdit *nominal = nullptr;
    QLineEdit *capacity = nullptr;
    QLabel *sourceText = nullptr; // "In use :"
    // Report
    QLineEdit *operatorName = nullptr;
    QLineEdit *tool = nullptr;
    QPlainTextEdit *note = nullptr;
    // Figures, readings and charts
    QTableWidget *figures = nullptr;
    QTableWidget *readings = nullptr;
    AnalysisChart *readingsChart = nullptr;
    AnalysisChart *histogramChart = nullptr;
    // The bottom line
    QLabel *message = nullptr;
    QPushButton *saveReport = nullptr;
    QPushButton *print = nullptr;
    QPushButton *close = nullptr;

    // Creates every control as a child of `window` and lays them out so that the whole window,
    // every figure included, fits a screen of 1024 x 700.
    void build(QWidget *window);
};
