#include "analysiswindow.h"

#include "analysischart.h"
#include "analysisreport.h"
#include "dialogs.h"
#include "displaytext.h"
#include "session.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

// Tester bytes as one line of plain text; control bytes would not show, so they read "?".
QString plainBytes(const QByteArray &bytes)
{
    QString text = shownText(bytes);
    for (QChar &c : text)
        if (c.unicode() == 0)
            c = QLatin1Char(' '); // never written
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('?');
    return text;
}

QLabel *plainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QLineEdit *numberEdit(const QString &objectName, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setMaximumWidth(110);
    return edit;
}

std::optional<double> numberIn(const QLineEdit *edit, bool *bad)
{
    const QString text = edit->text().trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool ok = false;
    double value = text.toDouble(&ok);
    if (!ok)
        value = QLocale().toDouble(text, &ok);
    if (!ok || !std::isfinite(value)) {
        *bad = true;
        return std::nullopt;
    }
    return value;
}

QString numberText(const std::optional<double> &value)
{
    return value ? QString::number(*value, 'g', 12) : QString();
}

QTableWidgetItem *cellItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

AnalysisWindow::AnalysisWindow(Session &session, Dialogs &dialogs, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session)
    , m_dialogs(dialogs)
{
    setObjectName(QStringLiteral("AnalysisWindow"));
    setWindowTitle(QStringLiteral("Readings Analysis"));
    resize(1280, 800);

    auto *tester = new QGroupBox(QStringLiteral("Tester"), this);
    auto *testerForm = new QFormLayout(tester);
    m_modelLabel = plainLabel(QStringLiteral("analysisModel"), tester);
    m_serial = plainLabel(QStringLiteral("analysisSerial"), tester);
    m_firmware = plainLabel(QStringLiteral("analysisFirmware"), tester);
    m_settings = plainLabel(QStringLiteral("analysisSettings"), tester);
    testerForm->addRow(QStringLiteral("Model :"), m_modelLabel);
    testerForm->addRow(QStringLiteral("M/B Serial Number :"), m_serial);
    testerForm->addRow(QStringLiteral("Firmware Version :"), m_firmware);
    testerForm->addRow(QStringLiteral("Settings :"), m_settings);

    auto *limits = new QGroupBox(QStringLiteral("Limits"), this);
    auto *limitsForm = new QFormLayout(limits);
    m_source = new QComboBox(limits);
    m_source->setObjectName(QStringLiteral("limitSource"));
    m_source->addItems({QStringLiteral("No limits"), QStringLiteral("Typed limits"),
                        QStringLiteral("From the tester's Go-NoGo levels")});
    m_lower = numberEdit(QStringLiteral("limitLower"), limits);
    m_upper = numberEdit(QStringLiteral("limitUpper"), limits);
    m_nominal = numberEdit(QStringLiteral("limitNominal"), limits);
    m_capacity = numberEdit(QStringLiteral("limitCapacity"), limits);
    m_sourceText = plainLabel(QStringLiteral("limitSourceText"), limits);
    m_sourceText->setWordWrap(true);
    limitsForm->addRow(QStringLiteral("Source :"), m_source);
    limitsForm->addRow(QStringLiteral("Lower limit :"), m_lower);
    limitsForm->addRow(QStringLiteral("Upper limit :"), m_upper);
    limitsForm->addRow(QStringLiteral("Nominal :"), m_nominal);
    limitsForm->addRow(QStringLiteral("Capacity of the model :"), m_capacity);
    limitsForm->addRow(QStringLiteral("In use :"), m_sourceText);

    auto *report = new QGroupBox(QStringLiteral("Report"), this);
    auto *reportForm = new QFormLayout(report);
    m_operator = new QLineEdit(report);
    m_operator->setObjectName(QStringLiteral("reportOperator"));
    m_tool = new QLineEdit(report);
    m_tool->setObjectName(QStringLiteral("reportTool"));
    m_note = new QPlainTextEdit(report);
    m_note->setObjectName(QStringLiteral("reportNote"));
    m_note->setMaximumHeight(60);
    reportForm->addRow(QStringLiteral("Operator :"), m_operator);
    reportForm->addRow(QStringLiteral("Tool ID :"), m_tool);
    reportForm->addRow(QStringLiteral("Note :"), m_note);

    m_figures = new QTableWidget(this);
    m_figures->setObjectName(QStringLiteral("analysisFigures"));
    m_figures->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_readings = new QTableWidget(0, 6, this);
    m_readings->setObjectName(QStringLiteral("analysisReadings"));
    m_readings->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_readings->setHorizontalHeaderLabels({kReadingTitles[0], kReadingTitles[1], kReadingTitles[2],
                                           kReadingTitles[3], kReadingTitles[4],
                                           QStringLiteral("Verdict")});
    m_readings->verticalHeader()->hide();
    for (QTableWidget *table : {m_figures, m_readings})
        table->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    // Seventeen rows are cheap to fit on every layout; 200 readings are fitted once per image
    // (fitReadingColumns).
    m_figures->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

    m_readingsChart = new AnalysisChart(AnalysisChart::Kind::Readings, this);
    m_readingsChart->setObjectName(QStringLiteral("readingsChart"));
    m_readingsChart->setMinimumHeight(240);
    m_histogramChart = new AnalysisChart(AnalysisChart::Kind::Histogram, this);
    m_histogramChart->setObjectName(QStringLiteral("histogramChart"));
    m_histogramChart->setMinimumHeight(240);

    m_message = plainLabel(QStringLiteral("analysisMessage"), this);
    m_message->setWordWrap(true);
    m_saveReport = new QPushButton(QStringLiteral("Save Report..."), this);
    m_saveReport->setObjectName(QStringLiteral("saveReportButton"));
    m_print = new QPushButton(QStringLiteral("Print..."), this);
    m_print->setObjectName(QStringLiteral("printButton"));
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("closeButton"));

    auto *left = new QVBoxLayout;
    left->addWidget(tester);
    left->addWidget(limits);
    left->addWidget(report);
    left->addStretch(1);
    auto *charts = new QHBoxLayout;
    charts->addWidget(m_readingsChart, 3);
    charts->addWidget(m_histogramChart, 2);
    auto *tables = new QHBoxLayout;
    tables->addWidget(m_figures, 2);
    tables->addWidget(m_readings, 3);
    auto *right = new QVBoxLayout;
    right->addLayout(charts, 1);
    right->addLayout(tables, 1);
    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_message, 1);
    buttons->addWidget(m_saveReport);
    buttons->addWidget(m_print);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);

    connect(m_source, &QComboBox::activated, this, &AnalysisWindow::limitsEdited);
    for (QLineEdit *edit : {m_lower, m_upper, m_nominal, m_capacity})
        connect(edit, &QLineEdit::textEdited, this, &AnalysisWindow::limitsEdited);
    connect(m_saveReport, &QPushButton::clicked, this, &AnalysisWindow::saveReportClicked);
    connect(m_print, &QPushButton::clicked, this, &AnalysisWindow::printClicked);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_session, &Session::imageChanged, this, &AnalysisWindow::refresh);
    refresh();
}

AnalysisWindow::~AnalysisWindow() = default;

void AnalysisWindow::refresh()
{
    const TorqueImage &image = m_session.torqueImage();
    m_modelLabel->setText(plainBytes(image.Model.read()));
    m_serial->setText(plainBytes(image.MBSerial.read()));
    m_firmware->setText(plainBytes(image.FirmVer.read()));
    QStringList nodes = settingsNodeTexts(image);
    for (QString &node : nodes)
        node = plainBytes(node.toLatin1()).trimmed();
    m_settings->setText(nodes.join(QLatin1Char('\n')));
    m_model = limitModelKey(image);
    m_unit = mainUnit(image);
    loadLimitFields();
    applyLimits(false);
}

void AnalysisWindow::loadLimitFields()
{
    QSettings settings = programSettings();
    const LimitChoice choice = loadLimitChoice(settings, m_model, m_unit);
    m_source->setCurrentIndex(int(choice.source));
    m_lower->setText(numberText(choice.typed.lower));
    m_upper->setText(numberText(choice.typed.upper));
    m_nominal->setText(numberText(choice.typed.nominal));
    m_capacity->setText(numberText(choice.capacity));
}

void AnalysisWindow::limitsEdited()
{
    applyLimits(true);
}

void AnalysisWindow::applyLimits(bool remember)
{
    LimitChoice choice;
    choice.source = LimitSource(m_source->currentIndex());
    bool bad = false;
    choice.typed.lower = numberIn(m_lower, &bad);
    choice.typed.upper = numberIn(m_upper, &bad);
    choice.typed.nominal = numberIn(m_nominal, &bad);
    choice.capacity = numberIn(m_capacity, &bad);
    const bool typed = choice.source == LimitSource::Typed;
    m_lower->setEnabled(typed);
    m_upper->setEnabled(typed);
    m_nominal->setEnabled(typed);
    m_capacity->setEnabled(choice.source == LimitSource::GoNoGo);

    const TorqueImage &image = m_session.torqueImage();
    m_limits = resolveLimits(image, choice, m_unit);
    if (bad) {
        m_limits.limits = {};
        m_limits.problem = QStringLiteral("A limit or the capacity is not a number.");
        m_limits.source += QStringLiteral(" - not used: ") + m_limits.problem;
    } else if (remember) {
        // Remembered as typed, so that the next image of this model and unit starts from it.
        QSettings settings = programSettings();
        saveLimitChoice(settings, m_model, m_unit, choice);
    }
    m_sourceText->setText(m_limits.source);
    m_analysis = analyse(image, m_limits.limits, m_unit);
    showAnalysis();
}

void AnalysisWindow::showAnalysis()
{
    QStringList messages;
    if (m_analysis.readings.isEmpty())
        messages << QStringLiteral("The image holds no readings: every figure is not defined.");
    else if (std::all_of(m_analysis.units.begin(), m_analysis.units.end(),
                         [](const UnitStatistics &s) { return s.count == 0; }))
        messages << QStringLiteral("No reading is a number: every figure is not defined.");
    if (m_analysis.units.size() > 1)
        messages << QStringLiteral("The readings are in %1 units, analysed apart; the limits "
                                   "apply to %2.")
                        .arg(m_analysis.units.size())
                        .arg(plainBytes(unitText(m_unit).toLatin1()));
    if (!m_limits.problem.isEmpty())
        messages << m_limits.problem;
    m_message->setText(messages.join(QLatin1Char(' ')));
    showFigures();
    showReadings();
    showCharts();
}

void AnalysisWindow::showFigures()
{
    QStringList labels;
    for (const FigureRow &row : figureRows(UnitStatistics()))
        labels << row.label;
    m_figures->clear();
    m_figures->setRowCount(int(labels.size()));
    m_figures->setColumnCount(int(m_analysis.units.size()));
    m_figures->setVerticalHeaderLabels(labels);
    QStringList units;
    for (int u = 0; u < m_analysis.units.size(); ++u) {
        const UnitStatistics &s = m_analysis.units[u];
        units << plainBytes(unitText(s.unit).toLatin1());
        const QList<FigureRow> rows = figureRows(s);
        for (int r = 0; r < rows.size(); ++r)
            m_figures->setItem(r, u, cellItem(rows[r].text));
    }
    m_figures->setHorizontalHeaderLabels(units);
}

void AnalysisWindow::showReadings()
{
    m_readings->setRowCount(int(m_analysis.readings.size()));
    for (int row = 0; row < m_analysis.readings.size(); ++row) {
        const Reading &reading = m_analysis.readings[row];
        m_readings->setItem(row, 0, cellItem(QString::number(reading.number)));
        m_readings->setItem(row, 1, cellItem(plainBytes(reading.torque)));
        m_readings->setItem(row, 2, cellItem(plainBytes(reading.unit)));
        m_readings->setItem(row, 3, cellItem(plainBytes(reading.date)));
        m_readings->setItem(row, 4, cellItem(plainBytes(reading.time)));
        const Verdict verdict = m_analysis.verdict(reading);
        QString text = verdictText(verdict);
        if (reading.state == ReadingState::Missing)
            text = QStringLiteral("missing");
        else if (reading.state == ReadingState::Unreadable)
            text = QStringLiteral("unreadable");
        auto *item = cellItem(text);
        // Out of limits reads "LOW" or "HIGH" in bold; the colour only adds to that.
        if (verdict == Verdict::Low || verdict == Verdict::High) {
            QFont bold = item->font();
            bold.setBold(true);
            item->setFont(bold);
            item->setForeground(QColor(200, 30, 30));
        }
        m_readings->setItem(row, 5, item);
    }
    fitReadingColumns();
}

// Fitting every column to all its cells measures 1200 texts on every layout. Instead each
// distinct text is estimated from the advances of its characters, and only the rows holding the
// widest few estimates (and every bold text) are measured, once per image.
void AnalysisWindow::fitReadingColumns()
{
    constexpr qsizetype kCandidates = 8;
    const QFontMetricsF metrics(m_readings->font());
    QHash<QChar, qreal> advances;
    const auto estimate = [&](const QString &text) {
        qreal width = 0;
        for (QChar c : text) {
            auto it = advances.constFind(c);
            if (it == advances.constEnd())
                it = advances.insert(c, metrics.horizontalAdvance(c));
            width += *it;
        }
        return width;
    };
    QHeaderView *header = m_readings->horizontalHeader();
    for (int column = 0; column < m_readings->columnCount(); ++column) {
        QHash<QString, int> plainRow; // distinct text -> a row that holds it
        QHash<QString, int> boldRow;
        for (int row = 0; row < m_readings->rowCount(); ++row)
            if (const QTableWidgetItem *item = m_readings->item(row, column))
                (item->font().bold() ? boldRow : plainRow).insert(item->text(), row);
        QList<std::pair<qreal, int>> ranked; // (estimate, row)
        for (auto it = plainRow.cbegin(); it != plainRow.cend(); ++it)
            ranked.append({estimate(it.key()), it.value()});
        std::sort(ranked.begin(), ranked.end(), std::greater<>());
        QList<int> rows = boldRow.values();
        for (qsizetype i = 0; i < ranked.size() && i < kCandidates; ++i)
            rows.append(ranked[i].second);
        int width = header->sectionSizeHint(column);
        for (int row : rows)
            width = std::max(
                width,
                m_readings->sizeHintForIndex(m_readings->model()->index(row, column)).width());
        header->resizeSection(column, width + (m_readings->showGrid() ? 1 : 0));
    }
}

void AnalysisWindow::showCharts()
{
    int group = -1;
    for (int u = 0; u < m_analysis.units.size(); ++u)
        if (m_analysis.units[u].unit == m_unit || (group < 0 && m_analysis.units[u].count > 0))
            group = u;
    m_readingsChart->setAnalysis(m_analysis, group);
    m_histogramChart->setAnalysis(m_analysis, group);
}

ReportContent AnalysisWindow::reportContent() const
{
    ReportContent content;
    content.image = m_session.torqueImage();
    content.limits = m_limits.limits;
    content.limitUnit = m_unit;
    content.limitSource = m_limits.source;
    content.operatorName = m_operator->text();
    content.toolId = m_tool->text();
    content.note = m_note->toPlainText();
    content.created = QDateTime::currentDateTime();
    return content;
}

bool AnalysisWindow::saveReport(const QString &path)
{
    const QString error = writeReportPdf(path, reportContent());
    if (!error.isEmpty()) {
        m_dialogs.message(this, error, vbCritical);
        return false;
    }
    return true;
}

void AnalysisWindow::saveReportClicked()
{
    QString path = m_dialogs.saveFileName(this, QStringLiteral("PDF Files(*.pdf)|*.pdf"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    saveReport(path);
}

void AnalysisWindow::printClicked()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QStringLiteral("Readings Analysis"));
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (!paintReport(printer, reportContent()))
        m_dialogs.message(this,
                          QStringLiteral("Cannot print the report on %1.")
                              .arg(printer.printerName().isEmpty() ? QStringLiteral("the printer")
                                                                   : printer.printerName()),
                          vbCritical);
}
