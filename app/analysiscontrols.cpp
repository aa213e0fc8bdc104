#include "analysiscontrols.h"

#include "analysischart.h"
#include "displaytext.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QLabel *plainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLineEdit *lineEdit(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    return edit;
}

QLineEdit *numberEdit(const QString &objectName, QWidget *parent)
{
    QLineEdit *edit = lineEdit(objectName, parent);
    edit->setMaximumWidth(110);
    return edit;
}

QPushButton *button(const QString &objectName, const QString &caption, QWidget *parent)
{
    auto *push = new QPushButton(caption, parent);
    push->setObjectName(objectName);
    return push;
}

AnalysisChart *chart(AnalysisChart::Kind kind, const QString &objectName, QWidget *parent)
{
    auto *widget = new AnalysisChart(kind, parent);
    widget->setObjectName(objectName);
    widget->setMinimumHeight(150);
    return widget;
}

} // namespace

void AnalysisControls::build(QWidget *window)
{
    auto *tester = new QGroupBox(QStringLiteral("Tester"), window);
    auto *testerForm = new QFormLayout(tester);
    model = plainLabel(QStringLiteral("analysisModel"), tester);
    serial = plainLabel(QStringLiteral("analysisSerial"), tester);
    firmware = plainLabel(QStringLiteral("analysisFirmware"), tester);
    settings = plainLabel(QStringLiteral("analysisSettings"), tester);
    testerForm->addRow(QStringLiteral("Model :"), model);
    testerForm->addRow(QStringLiteral("M/B Serial Number :"), serial);
    testerForm->addRow(QStringLiteral("Firmware Version :"), firmware);
    testerForm->addRow(QStringLiteral("Settings :"), settings);

    auto *limits = new QGroupBox(QStringLiteral("Limits"), window);
    auto *limitsForm = new QFormLayout(limits);
    source = new QComboBox(limits);
    source->setObjectName(QStringLiteral("limitSource"));
    source->addItems({QStringLiteral("No limits"), QStringLiteral("Typed limits"),
                      QStringLiteral("From the tester's Go-NoGo levels")});
    lower = numberEdit(QStringLiteral("limitLower"), limits);
    upper = numberEdit(QStringLiteral("limitUpper"), limits);
    nominal = numberEdit(QStringLiteral("limitNominal"), limits);
    capacity = numberEdit(QStringLiteral("limitCapacity"), limits);
    sourceText = plainLabel(QStringLiteral("limitSourceText"), limits);
    sourceText->setWordWrap(true);
    limitsForm->addRow(QStringLiteral("Source :"), source);
    limitsForm->addRow(QStringLiteral("Lower limit :"), lower);
    limitsForm->addRow(QStringLiteral("Upper limit :"), upper);
    limitsForm->addRow(QStringLiteral("Nominal :"), nominal);
    limitsForm->addRow(QStringLiteral("Capacity of the model :"), capacity);
    limitsForm->addRow(QStringLiteral("In use :"), sourceText);

    auto *report = new QGroupBox(QStringLiteral("Report"), window);
    auto *reportForm = new QFormLayout(report);
    operatorName = lineEdit(QStringLiteral("reportOperator"), report);
    tool = lineEdit(QStringLiteral("reportTool"), report);
    note = new QPlainTextEdit(report);
    note->setObjectName(QStringLiteral("reportNote"));
    note->setMaximumHeight(60);
    reportForm->addRow(QStringLiteral("Operator :"), operatorName);
    reportForm->addRow(QStringLiteral("Tool ID :"), tool);
    reportForm->addRow(QStringLiteral("Note :"), note);

    figures = new QTableWidget(window);
    figures->setObjectName(QStringLiteral("analysisFigures"));
    readings = new QTableWidget(0, 6, window);
    readings->setObjectName(QStringLiteral("analysisReadings"));
    readings->setHorizontalHeaderLabels({kReadingTitles[0], kReadingTitles[1], kReadingTitles[2],
                                         kReadingTitles[3], kReadingTitles[4],
                                         QStringLiteral("Verdict")});
    readings->verticalHeader()->hide();
    for (QTableWidget *table : {figures, readings}) {
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        table->verticalHeader()->setDefaultSectionSize(window->fontMetrics().height() + 6);
    }
    // Seventeen rows are cheap to fit on every layout; 200 readings are fitted once per image
    // (the window's fitReadingColumns). Every figure, Cp and Cpk last, shows without scrolling:
    // the table asks for the room of its contents and the readings beside it take the rest.
    figures->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    figures->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    figures->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);

    readingsChart = chart(AnalysisChart::Kind::Readings, QStringLiteral("readingsChart"), window);
    histogramChart =
        chart(AnalysisChart::Kind::Histogram, QStringLiteral("histogramChart"), window);

    message = plainLabel(QStringLiteral("analysisMessage"), window);
    message->setWordWrap(true);
    saveReport =
        button(QStringLiteral("saveReportButton"), QStringLiteral("Save Report..."), window);
    print = button(QStringLiteral("printButton"), QStringLiteral("Print..."), window);
    close = button(QStringLiteral("closeButton"), QStringLiteral("Close"), window);

    auto *left = new QVBoxLayout;
    left->addWidget(tester);
    left->addWidget(limits);
    left->addWidget(report);
    left->addStretch(1);
    auto *charts = new QHBoxLayout;
    charts->addWidget(readingsChart, 3);
    charts->addWidget(histogramChart, 2);
    auto *tables = new QHBoxLayout;
    tables->addWidget(figures, 0);
    tables->addWidget(readings, 1);
    auto *right = new QVBoxLayout;
    right->addLayout(charts, 1);
    right->addLayout(tables, 0);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 0);
    columns->addLayout(right, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(message, 1);
    buttons->addWidget(saveReport);
    buttons->addWidget(print);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(window);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
}
