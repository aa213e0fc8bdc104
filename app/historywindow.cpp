#include "historywindow.h"

#include "analysislimits.h"
#include "archivesettings.h"
#include "limitsettings.h"
#include "programsettings.h"
#include "statistics.h"
#include "trendchart.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kIdRole = Qt::UserRole;
constexpr int kSerialRole = Qt::UserRole + 1;

QTableWidgetItem *cell(const QString &text, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    return item;
}

QString localTimeText(const QDateTime &utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

HistoryWindow::HistoryWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("Download History"));
    resize(820, 620);

    auto *filters = new QHBoxLayout;
    auto *filterLabel = new QLabel(QStringLiteral("Serial number or &model:"), this);
    m_filter = new QLineEdit(this);
    m_filter->setObjectName(QStringLiteral("FilterText"));
    m_filter->setClearButtonEnabled(true);
    filterLabel->setBuddy(m_filter);
    m_fromCheck = new QCheckBox(QStringLiteral("&From"), this);
    m_fromCheck->setObjectName(QStringLiteral("FromCheck"));
    m_from = new QDateEdit(QDate::currentDate().addMonths(-1), this);
    m_from->setObjectName(QStringLiteral("FromDate"));
    m_from->setCalendarPopup(true);
    m_from->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_toCheck = new QCheckBox(QStringLiteral("&To"), this);
    m_toCheck->setObjectName(QStringLiteral("ToCheck"));
    m_to = new QDateEdit(QDate::currentDate(), this);
    m_to->setObjectName(QStringLiteral("ToDate"));
    m_to->setCalendarPopup(true);
    m_to->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    filters->addWidget(filterLabel);
    filters->addWidget(m_filter, 1);
    filters->addWidget(m_fromCheck);
    filters->addWidget(m_from);
    filters->addWidget(m_toCheck);
    filters->addWidget(m_to);

    m_table = new QTableWidget(0, 6, this);
    m_table->setObjectName(QStringLiteral("HistoryTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Date and time"), QStringLiteral("Station"),
                                        QStringLiteral("Model"), QStringLiteral("Serial number"),
                                        QStringLiteral("Readings"), QStringLiteral("Missing")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);

    m_trend = new TrendChart(this);
    m_trend->setObjectName(QStringLiteral("TrendChart"));
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(m_table);
    splitter->addWidget(m_trend);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    m_open = new QPushButton(QStringLiteral("&Open"), this);
    m_open->setObjectName(QStringLiteral("OpenDownload"));
    m_open->setEnabled(false);
    auto *refreshButton = new QPushButton(QStringLiteral("&Refresh"), this);
    refreshButton->setObjectName(QStringLiteral("RefreshHistory"));
    auto *verifyButton = new QPushButton(QStringLiteral("&Verify"), this);
    verifyButton->setObjectName(QStringLiteral("VerifyChain"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("HistoryStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_verdict = new QLabel(this);
    m_verdict->setObjectName(QStringLiteral("VerifyStatus"));
    m_verdict->setTextFormat(Qt::PlainText);
    m_verdict->setWordWrap(true);
    m_verdict->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_open);
    buttons->addWidget(refreshButton);
    buttons->addWidget(m_status, 1);
    auto *verifyRow = new QHBoxLayout;
    verifyRow->addWidget(verifyButton);
    verifyRow->addWidget(m_verdict, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    layout->addLayout(verifyRow);

    connect(m_filter, &QLineEdit::textChanged, this, &HistoryWindow::refresh);
    connect(m_fromCheck, &QCheckBox::toggled, this, &HistoryWindow::refresh);
    connect(m_toCheck, &QCheckBox::toggled, this, &HistoryWindow::refresh);
    connect(m_from, &QDateEdit::dateChanged, this, [this] {
        if (m_fromCheck->isChecked())
            refresh();
    });
    connect(m_to, &QDateEdit::dateChanged, this, [this] {
        if (m_toCheck->isChecked())
            refresh();
    });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] {
        m_open->setEnabled(!m_table->selectedItems().isEmpty());
        showTrend();
    });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, &HistoryWindow::openSelected);
    connect(m_open, &QPushButton::clicked, this, &HistoryWindow::openSelected);
    connect(refreshButton, &QPushButton::clicked, this, &HistoryWindow::refresh);
    connect(verifyButton, &QPushButton::clicked, this, &HistoryWindow::verify);
}

HistoryWindow::~HistoryWindow() = default;

Archive *HistoryWindow::archive()
{
    const ArchiveLocationParse parsed = windowArchiveLocation(loadArchiveSettings());
    if (!parsed.location) {
        m_archive.reset();
        showStatus(parsed.error);
        return nullptr;
    }
    const QString text = parsed.location->text();
    if (!m_archive || m_location != text) {
        m_archive.reset();
        ArchiveOpen opened = Archive::open(*parsed.location);
        if (!opened.archive) {
            showStatus(opened.error);
            return nullptr;
        }
        m_archive = std::move(opened.archive);
        m_location = text;
    }
    return m_archive.get();
}

void HistoryWindow::showStatus(const QString &text)
{
    m_status->setText(text);
}

DownloadsRead HistoryWindow::query(Archive &archive) const
{
    DownloadFilter base;
    if (m_fromCheck->isChecked())
        base.since = QDateTime(m_from->date(), QTime(0, 0)).toUTC();
    if (m_toCheck->isChecked())
        base.until = QDateTime(m_to->date(), QTime(23, 59, 59, 999)).toUTC();
    base.limit = kMaxRows;
    const QString text = m_filter->text().trimmed();
    if (text.isEmpty())
        return archive.downloads(base);

    // An exact serial number or model is an index look-up at any age; a part of one is looked
    // for among the newest downloads.
    DownloadsRead found;
    QList<DownloadSummary> rows;
    DownloadFilter bySerial = base;
    bySerial.serial = text;
    DownloadFilter byModel = base;
    byModel.model = text;
    for (const DownloadFilter &filter : {bySerial, byModel, base}) {
        DownloadsRead read = archive.downloads(filter);
        if (!read.error.isEmpty()) {
            found.error = read.error;
            return found;
        }
        for (const DownloadSummary &row : std::as_const(read.downloads))
            if (row.serial.contains(text, Qt::CaseInsensitive) ||
                row.model.contains(text, Qt::CaseInsensitive))
                rows << row;
    }
    std::sort(rows.begin(), rows.end(), [](const DownloadSummary &a, const DownloadSummary &b) {
        return a.takenAt != b.takenAt ? a.takenAt > b.takenAt : a.id > b.id;
    });
    rows.erase(std::unique(
                   rows.begin(), rows.end(),
                   [](const DownloadSummary &a, const DownloadSummary &b) { return a.id == b.id; }),
               rows.end());
    if (rows.size() > kMaxRows)
        rows.resize(kMaxRows);
    found.downloads = rows;
    return found;
}

void HistoryWindow::refresh()
{
    const qint64 selected = m_table->selectedItems().isEmpty()
                                ? 0
                                : m_table->selectedItems().first()->data(kIdRole).toLongLong();
    Archive *store = archive();
    if (!store) {
        m_table->setRowCount(0);
        m_trend->clear(QStringLiteral("The archive cannot be read"));
        return;
    }
    const DownloadsRead read = query(*store);
    if (!read.error.isEmpty()) {
        showStatus(read.error);
        return;
    }
    const QSignalBlocker blocker(m_table);
    m_table->clearSelection();
    m_table->setRowCount(int(read.downloads.size()));
    int reselect = -1;
    for (int row = 0; row < read.downloads.size(); ++row) {
        const DownloadSummary &download = read.downloads[row];
        QTableWidgetItem *first = cell(localTimeText(download.takenAt));
        first->setData(kIdRole, download.id);
        first->setData(kSerialRole, download.serial);
        m_table->setItem(row, 0, first);
        m_table->setItem(row, 1, cell(download.station));
        m_table->setItem(row, 2, cell(download.model));
        m_table->setItem(row, 3, cell(download.serial));
        m_table->setItem(row, 4, cell(QString::number(download.readings), Qt::AlignRight));
        m_table->setItem(row, 5, cell(QString::number(download.missing), Qt::AlignRight));
        if (download.id == selected)
            reselect = row;
    }
    m_table->resizeColumnsToContents();
    if (reselect >= 0)
        m_table->selectRow(reselect);
    m_open->setEnabled(reselect >= 0);
    const qsizetype count = read.downloads.size();
    showStatus(count == kMaxRows ? QStringLiteral("The newest %1 downloads are listed.").arg(count)
               : count == 1      ? QStringLiteral("1 download.")
                                 : QStringLiteral("%1 downloads.").arg(count));
    showTrend();
    showVerification(*store);
}

void HistoryWindow::refreshIfShown()
{
    if (isVisible())
        refresh();
}

QList<qint64> HistoryWindow::listedIds() const
{
    QList<qint64> ids;
    for (int row = 0; row < m_table->rowCount(); ++row)
        ids << m_table->item(row, 0)->data(kIdRole).toLongLong();
    return ids;
}

void HistoryWindow::openSelected()
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (selected.isEmpty() || !m_archive)
        return;
    const qint64 id = m_table->item(selected.first()->row(), 0)->data(kIdRole).toLongLong();
    const DownloadRead read = m_archive->download(id);
    if (!read.download) {
        showStatus(read.error);
        return;
    }
    const QString name =
        read.download->fileName.isEmpty()
            ? QStringLiteral("archived download %1").arg(id)
            : QStringLiteral("%1 (archived download %2)").arg(read.download->fileName).arg(id);
    emit openRequested(read.torqueFile, name);
}

void HistoryWindow::showTrend()
{
    const QList<QTableWidgetItem *> selected = m_table->selectedItems();
    if (selected.isEmpty() || !m_archive) {
        m_trend->clear(QStringLiteral("Select a download to see its tester's trend"));
        return;
    }
    const QTableWidgetItem *first = m_table->item(selected.first()->row(), 0);
    const QString serial = first->data(kSerialRole).toString();
    const TrendRead trend = m_archive->trend(serial);
    if (!trend.error.isEmpty()) {
        m_trend->clear(trend.error);
        return;
    }
    // The limits the analysis window would apply to this tester's newest download.
    Limits limits;
    QString model;
    QString unit;
    DownloadFilter newest;
    newest.serial = serial;
    newest.limit = 1;
    const DownloadsRead latest = m_archive->downloads(newest);
    if (!latest.downloads.isEmpty()) {
        model = latest.downloads.first().model;
        const DownloadRead read = m_archive->download(latest.downloads.first().id);
        if (const auto image = TorqueImage::fromFileBytes(read.torqueFile)) {
            const QByteArray main = mainUnit(*image);
            QSettings settings = programSettings();
            limits = rememberedLimits(settings, *image).limits;
            unit = unitText(main);
        }
    }
    QString title = QStringLiteral("%1 %2").arg(model, serial).trimmed();
    if (!unit.isEmpty())
        title += QStringLiteral(" (%1)").arg(unit);
    m_trend->setTrend(title + QStringLiteral(": mean and minimum to maximum per download"),
                      trend.points, limits);
}

void HistoryWindow::showVerification(Archive &archive)
{
    QString error;
    const std::optional<VerificationRecord> last = archive.lastVerification(&error);
    if (!error.isEmpty()) {
        m_verdict->setText(error);
        return;
    }
    if (!last) {
        m_verdict->setText(QStringLiteral("The archive's chain has not been verified yet."));
        return;
    }
    const QString when = QStringLiteral("Verified %1 on %2 by %3: ")
                             .arg(localTimeText(last->verifiedAt), last->station, last->login);
    m_verdict->setText(
        when + (last->ok ? QStringLiteral("%1 events, the chain is intact (head %2).")
                               .arg(last->count)
                               .arg(last->headHash.left(16))
                         : QStringLiteral("the chain does not match. %1").arg(last->problem)));
}

void HistoryWindow::verify()
{
    Archive *store = archive();
    if (!store)
        return;
    const VerifyResult result = store->verify();
    if (!result.error.isEmpty()) {
        m_verdict->setText(result.error);
        return;
    }
    if (const QString error = store->recordVerification(result); !error.isEmpty()) {
        // The verdict still counts; it only could not be kept (a read-only archive).
        m_verdict->setText(
            (result.ok ? QStringLiteral("%1 events, the chain is intact (head %2).")
                             .arg(result.count)
                             .arg(result.headHash.left(16))
                       : QStringLiteral("The chain does not match. %1").arg(result.problem)) +
            QStringLiteral(" (not kept: %1)").arg(error));
        return;
    }
    showVerification(*store);
}
