#include "toolcheckwindow.h"

#include "dialogs.h"
#include "session.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kOutsideColour(200, 30, 30);

QTableWidgetItem *cellItem(const QString &text)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

// An optional number field: blank is none; anything else must be a number.
bool readNumber(const QLineEdit *field, std::optional<double> &out)
{
    const QString text = field->text().trimmed();
    if (text.isEmpty()) {
        out.reset();
        return true;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

QString signedPercent(double value)
{
    return (value > 0 ? QStringLiteral("+") : QString()) + checkNumber(value, 3) +
           QStringLiteral(" %");
}

// "Sign...": the signer types the full name and picks what the signature means.
class SignDialog : public QDialog {
public:
    SignDialog(const QString &toolId, QWidget *parent)
        : QDialog(parent)
    {
        setWindowTitle(QStringLiteral("Sign Check"));
        auto *form = new QFormLayout(this);
        form->addRow(new QLabel(QStringLiteral("Sign the check of tool %1 as %2.")
                                    .arg(toolId.toHtmlEscaped(), archiveLogin().toHtmlEscaped())));
        fullName = new QLineEdit(this);
        fullName->setObjectName(QStringLiteral("signFullName"));
        form->addRow(QStringLiteral("Full name:"), fullName);
        meaning = new QComboBox(this);
        meaning->setObjectName(QStringLiteral("signMeaning"));
        meaning->addItems(signatureMeanings());
        form->addRow(QStringLiteral("Meaning:"), meaning);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        buttons->setObjectName(QStringLiteral("signButtons"));
        form->addRow(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    }

    QLineEdit *fullName = nullptr;
    QComboBox *meaning = nullptr;
};

} // namespace

ToolCheckWindow::ToolCheckWindow(Session &session, Dialogs &dialogs, ArchiveOpener openArchive,
                                 QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_session(session)
    , m_dialogs(dialogs)
    , m_openArchive(std::move(openArchive))
{
    setObjectName(QStringLiteral("toolCheckWindow"));
    setWindowTitle(QStringLiteral("Tool Check"));
    resize(980, 720);

    const auto named = [](QWidget *widget, const char *name) {
        widget->setObjectName(QLatin1String(name));
        return widget;
    };

    // The tool and the check settings.
    auto *toolBox = new QGroupBox(QStringLiteral("Tool"), this);
    auto *toolLayout = new QGridLayout(toolBox);
    m_tool = static_cast<QComboBox *>(named(new QComboBox(toolBox), "toolCheckTool"));
    m_toolText = static_cast<QLabel *>(named(new QLabel(toolBox), "toolCheckToolText"));
    m_toolText->setTextFormat(Qt::PlainText);
    m_toolText->setWordWrap(true);
    toolLayout->addWidget(new QLabel(QStringLiteral("Tool:"), toolBox), 0, 0);
    toolLayout->addWidget(m_tool, 0, 1);
    toolLayout->addWidget(m_toolText, 1, 0, 1, 4);

    m_points = static_cast<QLineEdit *>(named(new QLineEdit(toolBox), "toolCheckPoints"));
    m_points->setPlaceholderText(QStringLiteral("range start, 60 %, 100 %"));
    m_points->setToolTip(QStringLiteral("Blank: range start, 60 % and 100 % of the maximum. "
                                        "Values (25,50,75) or percents of the maximum "
                                        "(20,60,100%)."));
    m_perPoint = static_cast<QSpinBox *>(named(new QSpinBox(toolBox), "toolCheckPerPoint"));
    m_perPoint->setRange(1, 200);
    m_perPoint->setValue(5);
    toolLayout->addWidget(new QLabel(QStringLiteral("Test points:"), toolBox), 2, 0);
    toolLayout->addWidget(m_points, 2, 1);
    toolLayout->addWidget(new QLabel(QStringLiteral("Readings per point:"), toolBox), 2, 2);
    toolLayout->addWidget(m_perPoint, 2, 3);
    m_temperature = static_cast<QLineEdit *>(named(new QLineEdit(toolBox), "toolCheckTemperature"));
    m_humidity = static_cast<QLineEdit *>(named(new QLineEdit(toolBox), "toolCheckHumidity"));
    m_operator = static_cast<QLineEdit *>(named(new QLineEdit(toolBox), "toolCheckOperator"));
    toolLayout->addWidget(new QLabel(QStringLiteral("Temperature (°C):"), toolBox), 3, 0);
    toolLayout->addWidget(m_temperature, 3, 1);
    toolLayout->addWidget(new QLabel(QStringLiteral("Humidity (%):"), toolBox), 3, 2);
    toolLayout->addWidget(m_humidity, 3, 3);
    toolLayout->addWidget(new QLabel(QStringLiteral("Operator:"), toolBox), 4, 0);
    toolLayout->addWidget(m_operator, 4, 1);

    // A new tool, typed in place.
    auto *newBox = new QGroupBox(QStringLiteral("New Tool"), this);
    auto *newLayout = new QGridLayout(newBox);
    m_newId = static_cast<QLineEdit *>(named(new QLineEdit(newBox), "newToolId"));
    m_newDescription = static_cast<QLineEdit *>(named(new QLineEdit(newBox), "newToolDescription"));
    m_newType = static_cast<QComboBox *>(named(new QComboBox(newBox), "newToolType"));
    m_newType->addItems({QStringLiteral("II"), QStringLiteral("I")});
    m_newClass = static_cast<QComboBox *>(named(new QComboBox(newBox), "newToolClass"));
    for (int c = 0; c < 7; ++c)
        m_newClass->addItem(toolClassText(ToolClass(c)));
    m_newRangeStart = static_cast<QLineEdit *>(named(new QLineEdit(newBox), "newToolRangeStart"));
    m_newRangeStart->setPlaceholderText(QStringLiteral("20 % of maximum"));
    m_newMaximum = static_cast<QLineEdit *>(named(new QLineEdit(newBox), "newToolMaximum"));
    m_newUnit = static_cast<QComboBox *>(named(new QComboBox(newBox), "newToolUnit"));
    m_newUnit->addItems(torqueUnits());
    m_newUnit->setCurrentText(QStringLiteral("N-m"));
    m_newTolerance = static_cast<QLineEdit *>(named(new QLineEdit(newBox), "newToolTolerance"));
    m_newTolerance->setPlaceholderText(QStringLiteral("ISO 6789-1"));
    m_newInterval = static_cast<QSpinBox *>(named(new QSpinBox(newBox), "newToolInterval"));
    m_newInterval->setRange(1, 3660);
    m_newInterval->setValue(365);
    m_addTool = static_cast<QPushButton *>(
        named(new QPushButton(QStringLiteral("Add Tool"), newBox), "newToolAdd"));
    const QList<std::pair<QString, QWidget *>> newFields = {
        {QStringLiteral("ID:"), m_newId},
        {QStringLiteral("Description:"), m_newDescription},
        {QStringLiteral("Type:"), m_newType},
        {QStringLiteral("Class:"), m_newClass},
        {QStringLiteral("Range start:"), m_newRangeStart},
        {QStringLiteral("Maximum:"), m_newMaximum},
        {QStringLiteral("Unit:"), m_newUnit},
        {QStringLiteral("Tolerance (%):"), m_newTolerance},
        {QStringLiteral("Interval (days):"), m_newInterval}};
    for (int i = 0; i < newFields.size(); ++i) {
        newLayout->addWidget(new QLabel(newFields[i].first, newBox), i / 3, (i % 3) * 2);
        newLayout->addWidget(newFields[i].second, i / 3, (i % 3) * 2 + 1);
    }
    newLayout->addWidget(m_addTool, 3, 5);

    // The readings of the check.
    m_readings = static_cast<QTableWidget *>(named(new QTableWidget(this), "toolCheckReadings"));
    m_readings->setColumnCount(6);
    m_readings->setHorizontalHeaderLabels({QStringLiteral("Point"), QStringLiteral("Set"),
                                           QStringLiteral("Reading"), QStringLiteral("Value"),
                                           QStringLiteral("Deviation"), QStringLiteral("Verdict")});
    m_readings->verticalHeader()->hide();
    m_readings->horizontalHeader()->setStretchLastSection(true);
    m_verdict = static_cast<QLabel *>(named(new QLabel(this), "toolCheckVerdict"));
    m_verdict->setTextFormat(Qt::PlainText);
    QFont big = m_verdict->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    m_verdict->setFont(big);
    m_message = static_cast<QLabel *>(named(new QLabel(this), "toolCheckMessage"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);

    m_saveCertificate = static_cast<QPushButton *>(named(
        new QPushButton(QStringLiteral("Save Certificate..."), this), "toolCheckSaveCertificate"));
    m_print = static_cast<QPushButton *>(
        named(new QPushButton(QStringLiteral("Print..."), this), "toolCheckPrint"));
    m_saveCheck = static_cast<QPushButton *>(
        named(new QPushButton(QStringLiteral("Save Check"), this), "toolCheckSave"));
    m_sign = static_cast<QPushButton *>(
        named(new QPushButton(QStringLiteral("Sign..."), this), "toolCheckSign"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_verdict, 1);
    for (QPushButton *button : {m_saveCheck, m_sign, m_saveCertificate, m_print})
        buttons->addWidget(button);

    // Every tool of the register.
    auto *toolsBox = new QGroupBox(QStringLiteral("Tools"), this);
    auto *toolsLayout = new QVBoxLayout(toolsBox);
    m_tools = static_cast<QTableWidget *>(named(new QTableWidget(toolsBox), "toolCheckTools"));
    m_tools->setColumnCount(8);
    m_tools->setHorizontalHeaderLabels({QStringLiteral("Tool"), QStringLiteral("Type"),
                                        QStringLiteral("Class"), QStringLiteral("Range"),
                                        QStringLiteral("Tolerance"), QStringLiteral("Last check"),
                                        QStringLiteral("Verdict"), QStringLiteral("Next due")});
    m_tools->verticalHeader()->hide();
    m_tools->horizontalHeader()->setStretchLastSection(true);
    m_tools->setSelectionBehavior(QAbstractItemView::SelectRows);
    toolsLayout->addWidget(m_tools);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(toolBox, 3);
    top->addWidget(newBox, 2);
    layout->addLayout(top);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_readings);
    split->addWidget(toolsBox);
    layout->addWidget(split, 1);
    layout->addWidget(m_message);
    layout->addLayout(buttons);

    connect(&m_session, &Session::imageChanged, this, &ToolCheckWindow::recompute);
    connect(m_tool, &QComboBox::currentIndexChanged, this, &ToolCheckWindow::recompute);
    connect(m_perPoint, &QSpinBox::valueChanged, this, &ToolCheckWindow::recompute);
    for (QLineEdit *field : {m_points, m_temperature, m_humidity, m_operator})
        connect(field, &QLineEdit::editingFinished, this, &ToolCheckWindow::recompute);
    connect(m_addTool, &QPushButton::clicked, this, &ToolCheckWindow::addToolClicked);
    connect(m_saveCheck, &QPushButton::clicked, this, &ToolCheckWindow::saveCheckClicked);
    connect(m_sign, &QPushButton::clicked, this, &ToolCheckWindow::signClicked);
    connect(m_saveCertificate, &QPushButton::clicked, this,
            &ToolCheckWindow::saveCertificateClicked);
    connect(m_print, &QPushButton::clicked, this, &ToolCheckWindow::printClicked);
    connect(m_tools, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        if (const QTableWidgetItem *item = m_tools->item(row, 0))
            m_tool->setCurrentText(item->text());
    });

    refreshTools();
}

ToolCheckWindow::~ToolCheckWindow() = default;

Archive *ToolCheckWindow::archive()
{
    if (m_archive)
        return m_archive.get();
    ArchiveOpen opened = m_openArchive ? m_openArchive() : ArchiveOpen{};
    if (!opened.archive) {
        setMessage(opened.error.isEmpty() ? QStringLiteral("No archive is set up.") : opened.error);
        return nullptr;
    }
    m_archive = std::move(opened.archive);
    return m_archive.get();
}

void ToolCheckWindow::setMessage(const QString &text)
{
    m_message->setText(text);
}

void ToolCheckWindow::refreshTools()
{
    Archive *store = archive();
    if (!store) {
        m_register = {};
    } else {
        m_register = ToolRegister(*store).read();
        if (!m_register.error.isEmpty())
            setMessage(m_register.error);
    }
    const QString current = m_tool->currentText();
    {
        const QSignalBlocker blocker(m_tool);
        m_tool->clear();
        for (const ToolState &state : std::as_const(m_register.tools))
            m_tool->addItem(state.tool.id);
        const int index = m_tool->findText(current);
        m_tool->setCurrentIndex(index >= 0 ? index : (m_tool->count() > 0 ? 0 : -1));
    }
    showTools();
    recompute();
}

void ToolCheckWindow::showTools()
{
    const QDate today = QDate::currentDate();
    m_tools->setRowCount(int(m_register.tools.size()));
    for (int row = 0; row < m_register.tools.size(); ++row) {
        const ToolState &state = m_register.tools[row];
        const Tool &tool = state.tool;
        const PermissibleDeviation tolerance = toleranceOf(tool);
        const bool due = state.due(today);
        QString next = state.lastCheck ? state.lastCheck->nextDue.toString(Qt::ISODate)
                                       : QStringLiteral("never checked");
        if (due)
            next += state.lastCheck && state.lastCheck->nextDue < today ? QStringLiteral(" OVERDUE")
                                                                        : QStringLiteral(" DUE");
        const QStringList cells = {
            tool.id,
            toolTypeText(tool.type),
            toolClassText(tool.toolClass),
            QStringLiteral("%1 to %2 %3")
                .arg(checkNumber(tool.effectiveRangeStart()), checkNumber(tool.maximum), tool.unit),
            QStringLiteral("±%1 %%2").arg(checkNumber(tolerance.percent),
                                          tolerance.typed ? QStringLiteral(" (typed)")
                                                          : QStringLiteral(" (ISO)")),
            state.lastCheck ? zonedTimeText(state.lastCheck->checked) : QString(),
            state.lastCheck ? checkVerdictText(state.lastCheck->verdict) : QString(),
            next};
        for (int c = 0; c < cells.size(); ++c) {
            QTableWidgetItem *item = cellItem(cells[c]);
            if (c == 7 && due) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
                item->setForeground(kOutsideColour);
            }
            m_tools->setItem(row, c, item);
        }
    }
    m_tools->resizeColumnsToContents();
}

void ToolCheckWindow::recompute()
{
    m_check.reset();
    m_savedEventId.clear();
    m_savedHash.clear();
    m_signatures.clear();
    setMessage({});
    const ToolState *state = m_register.tool(m_tool->currentText());
    if (!state) {
        m_toolText->setText(m_register.tools.isEmpty()
                                ? QStringLiteral("No tools in the register: add one under New "
                                                 "Tool.")
                                : QString());
        showCheck();
        return;
    }
    const PermissibleDeviation tolerance = toleranceOf(state->tool);
    m_toolText->setText(
        QStringLiteral("%1: type %2 class %3, %4 to %5 %6, ±%7 % (%8), every %9 "
                       "days")
            .arg(state->tool.description.isEmpty() ? state->tool.id : state->tool.description,
                 toolTypeText(state->tool.type), toolClassText(state->tool.toolClass),
                 checkNumber(state->tool.effectiveRangeStart()), checkNumber(state->tool.maximum),
                 state->tool.unit, checkNumber(tolerance.percent), tolerance.source)
            .arg(state->tool.intervalDays));

    CheckSettings settings;
    if (!m_points->text().trimmed().isEmpty()) {
        if (const QString problem = parsePoints(m_points->text(), &settings); !problem.isEmpty()) {
            setMessage(problem);
            showCheck();
            return;
        }
    }
    settings.perPoint = m_perPoint->value();
    if (!readNumber(m_temperature, settings.temperature)) {
        setMessage(
            QStringLiteral("The temperature \"%1\" is not a number.").arg(m_temperature->text()));
        showCheck();
        return;
    }
    if (!readNumber(m_humidity, settings.humidity)) {
        setMessage(QStringLiteral("The humidity \"%1\" is not a number.").arg(m_humidity->text()));
        showCheck();
        return;
    }
    settings.operatorName = m_operator->text();
    settings.checked = QDateTime::currentDateTime();
    CheckResult result;
    if (const QString problem = runCheck(state->tool, m_session.torqueImage(), settings, &result);
        !problem.isEmpty()) {
        setMessage(problem);
        showCheck();
        return;
    }
    m_check = result;
    if (!result.notes.isEmpty())
        setMessage(result.notes.join(QLatin1Char(' ')));
    showCheck();
}

void ToolCheckWindow::showCheck()
{
    int rows = 0;
    if (m_check)
        for (const CheckPoint &point : m_check->points)
            rows += int(std::max<qsizetype>(point.readings.size(), 1));
    m_readings->setRowCount(rows);
    int row = 0;
    if (m_check) {
        for (int p = 0; p < m_check->points.size(); ++p) {
            const CheckPoint &point = m_check->points[p];
            const QString set = checkNumber(point.set) + QLatin1Char(' ') + m_check->tool.unit;
            if (point.readings.isEmpty()) {
                const QStringList cells = {
                    QString::number(p + 1),      set, QString(), QString(), QString(),
                    QStringLiteral("no reading")};
                for (int c = 0; c < cells.size(); ++c)
                    m_readings->setItem(row, c, cellItem(cells[c]));
                ++row;
                continue;
            }
            for (const CheckReading &reading : point.readings) {
                const QStringList cells = {QString::number(p + 1),
                                           set,
                                           QString::number(reading.number),
                                           checkNumber(reading.value),
                                           signedPercent(reading.deviation),
                                           reading.within ? QStringLiteral("within")
                                                          : QStringLiteral("OUT OF TOLERANCE")};
                for (int c = 0; c < cells.size(); ++c) {
                    QTableWidgetItem *item = cellItem(cells[c]);
                    if (!reading.within && c >= 4) {
                        // The word and a bold face say it as well as the colour.
                        QFont bold = item->font();
                        bold.setBold(true);
                        item->setFont(bold);
                        item->setForeground(kOutsideColour);
                    }
                    m_readings->setItem(row, c, item);
                }
                ++row;
            }
        }
    }
    m_readings->resizeColumnsToContents();
    m_verdict->setText(m_check ? QStringLiteral("Verdict: %1   Next due: %2")
                                     .arg(checkVerdictText(m_check->verdict).toUpper(),
                                          m_check->nextDue.toString(Qt::ISODate))
                               : QString());
    QPalette palette = m_verdict->palette();
    palette.setColor(QPalette::WindowText, m_check && m_check->verdict != CheckVerdict::Pass
                                               ? kOutsideColour
                                               : this->palette().color(QPalette::WindowText));
    m_verdict->setPalette(palette);
    updateButtons();
}

void ToolCheckWindow::updateButtons()
{
    const bool have = m_check.has_value();
    m_saveCertificate->setEnabled(have);
    m_print->setEnabled(have);
    m_saveCheck->setEnabled(have && m_savedEventId.isEmpty());
    m_sign->setEnabled(have && !m_savedEventId.isEmpty());
}

CertificateContent ToolCheckWindow::certificateContent() const
{
    CertificateContent content;
    if (m_check)
        content.check = *m_check;
    content.checkHash = m_savedHash;
    content.signatures = m_signatures;
    return content;
}

void ToolCheckWindow::addToolClicked()
{
    Tool tool;
    tool.id = m_newId->text().trimmed();
    tool.description = m_newDescription->text().trimmed();
    tool.type = toolTypeFrom(m_newType->currentText()).value_or(ToolType::II);
    tool.toolClass = toolClassFrom(m_newClass->currentText()).value_or(ToolClass::A);
    std::optional<double> maximum;
    const QList<std::pair<QLineEdit *, std::optional<double> *>> numbers = {
        {m_newRangeStart, &tool.rangeStart},
        {m_newMaximum, &maximum},
        {m_newTolerance, &tool.typedTolerance}};
    for (const auto &[field, value] : numbers)
        if (!readNumber(field, *value)) {
            m_dialogs.message(this, QStringLiteral("\"%1\" is not a number.").arg(field->text()),
                              vbExclamation);
            return;
        }
    tool.maximum = maximum.value_or(0);
    tool.unit = m_newUnit->currentText();
    tool.intervalDays = m_newInterval->value();
    Archive *store = archive();
    if (!store) {
        m_dialogs.message(this, m_message->text(), vbCritical);
        return;
    }
    const AppendResult added = ToolRegister(*store).addTool(tool);
    if (!added.ok()) {
        m_dialogs.message(this, added.error, vbExclamation);
        return;
    }
    for (QLineEdit *field :
         {m_newId, m_newDescription, m_newRangeStart, m_newMaximum, m_newTolerance})
        field->clear();
    m_tool->setCurrentIndex(-1);
    refreshTools();
    m_tool->setCurrentText(tool.id);
}

void ToolCheckWindow::saveCheckClicked()
{
    if (!m_check || !m_savedEventId.isEmpty())
        return;
    Archive *store = archive();
    if (!store) {
        m_dialogs.message(this, m_message->text(), vbCritical);
        return;
    }
    ToolRegister reg(*store);
    CheckSource source;
    // The readings are archived with the check when the archive does not hold them yet.
    if (const QString error = reg.sourceOf(m_session.torqueImage().toFileBytes(), {}, &source);
        !error.isEmpty()) {
        m_dialogs.message(this, error, vbCritical);
        return;
    }
    const CheckResult check = *m_check;
    const AppendResult saved = reg.saveCheck(check, source);
    if (!saved.ok()) {
        m_dialogs.message(this, saved.error, vbCritical);
        return;
    }
    const QString eventId = saved.event->eventId;
    const QString hash = saved.event->hash;
    refreshTools(); // shows the tool's new last check; recomputes the check shown
    m_check = check;
    m_savedEventId = eventId;
    m_savedHash = hash;
    showCheck();
    setMessage(
        QStringLiteral("Check saved in the archive as event %1.").arg(hash.left(kShortHashLength)));
}

void ToolCheckWindow::signClicked()
{
    if (!m_check || m_savedEventId.isEmpty())
        return;
    SignDialog dialog(m_check->tool.id, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    Archive *store = archive();
    if (!store)
        return;
    ToolRegister reg(*store);
    const AppendResult signedEvent =
        reg.sign(m_savedEventId, dialog.fullName->text(), dialog.meaning->currentText());
    if (!signedEvent.ok()) {
        m_dialogs.message(this, signedEvent.error, vbExclamation);
        return;
    }
    const RegisterRead read = reg.read();
    if (const CheckRecord *record = read.check(m_savedEventId))
        m_signatures = record->signatures;
    setMessage(QStringLiteral("Signed by %1 as %2.")
                   .arg(dialog.fullName->text().simplified(), dialog.meaning->currentText()));
}

bool ToolCheckWindow::saveCertificate(const QString &path)
{
    if (!m_check)
        return false;
    const QString error = writeCertificatePdf(path, certificateContent());
    if (!error.isEmpty()) {
        m_dialogs.message(this, error, vbCritical);
        return false;
    }
    return true;
}

void ToolCheckWindow::saveCertificateClicked()
{
    if (!m_check)
        return;
    QString path = m_dialogs.saveFileName(this, QStringLiteral("PDF Files(*.pdf)|*.pdf"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    saveCertificate(path);
}

void ToolCheckWindow::printClicked()
{
    if (!m_check)
        return;
    printDocument(
        m_dialogs, this, QStringLiteral("Tool Check Certificate"), QStringLiteral("certificate"),
        [this](QPrinter &printer) { return paintCertificate(printer, certificateContent()); });
}
