#include "analysiswindow.h"

#include "analysischart.h"
#include "analysiscontrols.h"
#include "analysisreport.h"
#include "dialogs.h"
#include "displaytext.h"
#include "limitsettings.h"
#include "programsettings.h"
#include "session.h"

#include <QComboBox>
#include <QDir>
#include <QFontMetricsF>
#include <QHash>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace {

constexpr char kPlaceKey[] = "AnalysisWindow/geometry";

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
    m_ui.build(this);

    connect(m_ui.source, &QComboBox::activated, this, &AnalysisWindow::limitsEdited);
    for (QLineEdit *edit : {m_ui.lower, m_ui.upper, m_ui.nominal, m_ui.capacity})
        connect(edit, &QLineEdit::textEdited, this, &AnalysisWindow::limitsEdited);
    connect(m_ui.saveReport, &QPushButton::clicked, this, &AnalysisWindow::saveReportClicked);
    connect(m_ui.print, &QPushButton::clicked, this, &AnalysisWindow::printClicked);
    connect(m_ui.close, &QPushButton::clicked, this, &QWidget::close);
    connect(&m_session, &Session::imageChanged, this, &AnalysisWindow::refresh);
    refresh();
}

AnalysisWindow::~AnalysisWindow()
{
    if (isVisible())
        rememberPlace();
}

void AnalysisWindow::showEvent(QShowEvent *event)
{
    if (!m_placed) {
        m_placed = true;
        place();
    }
    QWidget::showEvent(event);
}

void AnalysisWindow::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        rememberPlace();
    QWidget::hideEvent(event);
}

void AnalysisWindow::rememberPlace()
{
    QSettings settings = programSettings();
    settings.setValue(QLatin1String(kPlaceKey), saveGeometry());
}

// The remembered place when there is one (Qt moves it onto a screen that is still there);
// otherwise beside the owning window, right of it where there is room, else left of it, else at
// the screen's right edge, sized to fit the screen's available area.
void AnalysisWindow::place()
{
    if (restoreGeometry(programSettings().value(QLatin1String(kPlaceKey)).toByteArray()))
        return;
    const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect area = (owner ? owner->screen() : screen())->availableGeometry();
    // The window manager's frame, as it framed the owner.
    QMargins frame;
    if (owner && owner->isVisible()) {
        const QRect outer = owner->frameGeometry();
        const QRect inner = owner->geometry();
        frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    }
    const QSize room = area.size().shrunkBy(frame);
    const QSize least = minimumSizeHint();
    QSize size = QSize(1280, 800).boundedTo(room).expandedTo(least);
    if (!owner) {
        resize(size);
        const QSize outer = size.grownBy(frame);
        move(area.center() - QPoint(outer.width() / 2, outer.height() / 2));
        return;
    }
    const QRect beside = owner->frameGeometry();
    const int decoration = frame.left() + frame.right();
    const int rightRoom = area.right() - beside.right() - decoration;
    const int leftRoom = beside.left() - area.left() - decoration;
    int x = area.right() + 1 - (size.width() + decoration); // over the owner, at the edge
    if (rightRoom >= least.width() && rightRoom >= leftRoom) {
        size.setWidth(std::min(size.width(), rightRoom));
        x = beside.right() + 1;
    } else if (leftRoom >= least.width()) {
        size.setWidth(std::min(size.width(), leftRoom));
        x = beside.left() - (size.width() + decoration);
    }
    resize(size);
    const int outerHeight = size.height() + frame.top() + frame.bottom();
    const int y =
        std::clamp(beside.top(), area.top(), std::max(area.top(), area.bottom() + 1 - outerHeight));
    move(std::max(x, area.left()), y);
}

void AnalysisWindow::refresh()
{
    const TorqueImage &image = m_session.torqueImage();
    m_ui.model->setText(plainBytes(image.Model.read()));
    m_ui.serial->setText(plainBytes(image.MBSerial.read()));
    m_ui.firmware->setText(plainBytes(image.FirmVer.read()));
    QStringList nodes = settingsNodeTexts(image);
    for (QString &node : nodes)
        node = plainBytes(node.toLatin1()).trimmed();
    m_ui.settings->setText(nodes.join(QLatin1Char('\n')));
    m_model = limitModelKey(image);
    m_unit = mainUnit(image);
    loadLimitFields();
    applyLimits(false);
}

void AnalysisWindow::loadLimitFields()
{
    QSettings settings = programSettings();
    const LimitChoice choice = loadLimitChoice(settings, m_model, m_unit);
    m_ui.source->setCurrentIndex(int(choice.source));
    m_ui.lower->setText(numberText(choice.typed.lower));
    m_ui.upper->setText(numberText(choice.typed.upper));
    m_ui.nominal->setText(numberText(choice.typed.nominal));
    m_ui.capacity->setText(numberText(choice.capacity));
}

void AnalysisWindow::limitsEdited()
{
    applyLimits(true);
}

void AnalysisWindow::applyLimits(bool remember)
{
    LimitChoice choice;
    choice.source = LimitSource(m_ui.source->currentIndex());
    const bool typed = choice.source == LimitSource::Typed;
    const bool fromLevels = choice.source == LimitSource::GoNoGo;
    // Only the fields of the chosen source count: text left in a greyed field never blocks it.
    QStringList refused;
    const auto read = [&](const QString &field, const QLineEdit *edit, bool used,
                          std::optional<double> &out) {
        const QString why = readLimitField(field, edit->text(), &out);
        if (used && !why.isEmpty())
            refused << why;
    };
    read(QStringLiteral("Lower limit"), m_ui.lower, typed, choice.typed.lower);
    read(QStringLiteral("Upper limit"), m_ui.upper, typed, choice.typed.upper);
    read(QStringLiteral("Nominal"), m_ui.nominal, typed, choice.typed.nominal);
    read(QStringLiteral("Capacity of the model"), m_ui.capacity, fromLevels, choice.capacity);
    m_ui.lower->setEnabled(typed);
    m_ui.upper->setEnabled(typed);
    m_ui.nominal->setEnabled(typed);
    m_ui.capacity->setEnabled(fromLevels);

    const TorqueImage &image = m_session.torqueImage();
    m_limits = resolveLimits(image, choice, m_unit, refused.join(QLatin1Char(' ')));
    if (refused.isEmpty() && remember) {
        // Remembered as typed, so that the next image of this model and unit starts from it.
        QSettings settings = programSettings();
        saveLimitChoice(settings, m_model, m_unit, choice);
    }
    m_ui.sourceText->setText(m_limits.source);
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
    m_ui.message->setText(messages.join(QLatin1Char(' ')));
    showFigures();
    showReadings();
    showCharts();
}

void AnalysisWindow::showFigures()
{
    QStringList labels;
    for (const FigureRow &row : figureRows(UnitStatistics()))
        labels << row.label;
    m_ui.figures->clear();
    m_ui.figures->setRowCount(int(labels.size()));
    m_ui.figures->setColumnCount(int(m_analysis.units.size()));
    m_ui.figures->setVerticalHeaderLabels(labels);
    QStringList units;
    for (int u = 0; u < m_analysis.units.size(); ++u) {
        const UnitStatistics &s = m_analysis.units[u];
        units << plainBytes(unitText(s.unit).toLatin1());
        const QList<FigureRow> rows = figureRows(s);
        for (int r = 0; r < rows.size(); ++r)
            m_ui.figures->setItem(r, u, cellItem(rows[r].text));
    }
    m_ui.figures->setHorizontalHeaderLabels(units);
}

void AnalysisWindow::showReadings()
{
    m_ui.readings->setRowCount(int(m_analysis.readings.size()));
    for (int row = 0; row < m_analysis.readings.size(); ++row) {
        const Reading &reading = m_analysis.readings[row];
        m_ui.readings->setItem(row, 0, cellItem(QString::number(reading.number)));
        m_ui.readings->setItem(row, 1, cellItem(plainBytes(reading.torque)));
        m_ui.readings->setItem(row, 2, cellItem(plainBytes(reading.unit)));
        m_ui.readings->setItem(row, 3, cellItem(plainBytes(reading.date)));
        m_ui.readings->setItem(row, 4, cellItem(plainBytes(reading.time)));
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
        m_ui.readings->setItem(row, 5, item);
    }
    fitReadingColumns();
}

// Fitting every column to all its cells measures 1200 texts on every layout. Instead each
// distinct text is estimated from the advances of its characters, and only the rows holding the
// widest few estimates (and every bold text) are measured, once per image.
void AnalysisWindow::fitReadingColumns()
{
    constexpr qsizetype kCandidates = 8;
    const QFontMetricsF metrics(m_ui.readings->font());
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
    QHeaderView *header = m_ui.readings->horizontalHeader();
    for (int column = 0; column < m_ui.readings->columnCount(); ++column) {
        QHash<QString, int> plainRow; // distinct text -> a row that holds it
        QHash<QString, int> boldRow;
        for (int row = 0; row < m_ui.readings->rowCount(); ++row)
            if (const QTableWidgetItem *item = m_ui.readings->item(row, column))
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
                width, m_ui.readings->sizeHintForIndex(m_ui.readings->model()->index(row, column))
                           .width());
        header->resizeSection(column, width + (m_ui.readings->showGrid() ? 1 : 0));
    }
}

void AnalysisWindow::showCharts()
{
    int group = -1;
    for (int u = 0; u < m_analysis.units.size(); ++u)
        if (m_analysis.units[u].unit == m_unit || (group < 0 && m_analysis.units[u].count > 0))
            group = u;
    m_ui.readingsChart->setAnalysis(m_analysis, group);
    m_ui.histogramChart->setAnalysis(m_analysis, group);
}

ReportContent AnalysisWindow::reportContent() const
{
    ReportContent content;
    content.image = m_session.torqueImage();
    content.limits = m_limits.limits;
    content.limitUnit = m_unit;
    content.limitSource = m_limits.source;
    content.operatorName = m_ui.operatorName->text();
    content.toolId = m_ui.tool->text();
    content.note = m_ui.note->toPlainText();
    content.created = QDateTime::currentDateTime();
    content.source = m_session.imageSource();
    return content;
}

bool AnalysisWindow::saveReport(const QString &path)
{
    const QString error = writeReportPdf(path, reportContent());
    if (!error.isEmpty()) {
        m_dialogs.message(this, error, vbCritical);
        return false;
    }
    m_ui.message->setText(
        QStringLiteral("The report was written to %1.").arg(QDir::toNativeSeparators(path)));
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
    printDocument(m_dialogs, this, QStringLiteral("Readings Analysis"), QStringLiteral("report"),
                  [this](QPrinter &printer) { return paintReport(printer, reportContent()); });
}
