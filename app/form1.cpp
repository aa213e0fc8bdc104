/*
 * Runs the program's main window: it builds the controls, lays them out in twips after every size
 * or frame change, and routes menu and toolbar commands to the session, to torque files and to the
 * secondary windows. A download runs synchronously inside DownloadMemory, whose hooks start the
 * progress timer, wait for the bar and fill in the settings and readings; meanwhile commands are
 * locked and Esc asks it to stop. Find Tester instead runs a PortProbe asynchronously and reacts
 * to its finished signal. m_downloading, m_probe and m_closing keep downloads, probes and shutdown
 * from overlapping.
 */
#include "form1.h"

#include "analysiswindow.h"
#include "archivedialog.h"
#include "archivesettings.h"
#include "comports.h"
#include "dialogs.h"
#include "displaytext.h"
#include "download.h"
#include "downloadarchiver.h"
#include "form2.h"
#include "historywindow.h"
#include "portprobe.h"
#include "programicons.h"
#include "session.h"
#include "toolcheckwindow.h"
#include "torquefile.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// One designed width per grid column, in twips. Form_Resize later recomputes column 1 to take up
// the grid's spare width.
constexpr std::array<int, Form1Controls::kGridColumns> kColumnWidths = {720, 1080, 1080, 1150,
                                                                        1080}; // twips
// Tree items keep their design key under this role, so a child can find its parent's item by key.
constexpr int kKeyRole = Qt::UserRole;

const QString kStatusIdle = QStringLiteral("STATUS");
const QString kStatusCommOk = QStringLiteral("STATUS : Communication is OK , wait few minute");
const QString kStatusComplete = QStringLiteral("STATUS : Download complete");
const QString kStatusFinding = QStringLiteral("STATUS : Looking for the tester");
const QString kStatusFindCancelled = QStringLiteral("STATUS : Find Tester was cancelled");
const QString kStatusNotFound = QStringLiteral("STATUS : No tester found");

// A parent must come earlier in kNodes than its children, because Form_Load looks the parent up
// among the items already created and dereferences the result.
struct NodeDesign {
    const char *key;
    const char *parent; // nullptr: top level
    const char *text;
};
// The order of this list is the index showSettings uses to pair settingsNodeTexts with m_ui.nodes.
constexpr std::array<NodeDesign, 10> kNodes = {{
    {"r_Mode", nullptr, "Mode : ...."},
    {"r_Unit", nullptr, "Unit : ...."},
    {"r_AM", nullptr, "Auto Memory : ...."},
    {"r_AR", nullptr, "Auto Reset : ...."},
    {"AR_Level", "r_AR", "Auto Reset Level : .."},
    {"r_GNG", nullptr, "Go-NoGo Mode : ...."},
    {"GNG_UpLevel", "r_GNG", "Go-NoGo Upper Level : .."},
    {"GNG_LowLevel", "r_GNG", "Go-NoGo Lower Level : .."},
    {"GNG_Sound", "r_GNG", "Go-NoGo Sound : ...."},
    {"r_Res", nullptr, "Decimal Place : ...."},
}};

int toPixels(float twips)
{
    return Form1Controls::toPixels(twips);
}

} // namespace

// Controls are built before connectCommands wires their actions, and Form_Load runs last, once the
// timer, the shortcut and the status labels exist. m_portSource lists the system ports afresh on
// each call, so menus and probes see adapters plugged in since startup.
Form1::Form1(Session &session, Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_dialogs(dialogs)
    , m_portSource([] { return systemSerialPorts(); })
{
    setWindowTitle(QStringLiteral("Kelto Trevalon"));
    setWindowIcon(programIcon(QStringLiteral("varnix")));
    m_ui.build(this);
    connectCommands();

    // 10 ms ticks; Timer1_Timer sets the bar from elapsed time rather than counting ticks.
    m_timer1.setInterval(10);
    m_timer1.setTimerType(Qt::PreciseTimer); // the bar's floor is (count + 1) x 26 ticks
    // Enabled only while DownloadMemory runs, the only time m_download is set; the lambda checks
    // it anyway.
    m_stopKey = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    m_stopKey->setContext(Qt::WindowShortcut);
    m_stopKey->setEnabled(false);
    connect(m_stopKey, &QShortcut::activated, this, [this] {
        if (m_download)
            m_download->stop();
    });
    m_stopHint = new QLabel(QStringLiteral("Esc stops the download"), statusBar());
    m_stopHint->setObjectName(QStringLiteral("StopHint"));
    m_stopHint->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(m_stopHint);
    m_stopHint->hide();
    // Hidden until archiveFinished reports that a download could not be archived.
    m_archiveNote = new QLabel(statusBar());
    m_archiveNote->setObjectName(QStringLiteral("ArchiveNote"));
    m_archiveNote->setTextFormat(Qt::PlainText);
    statusBar()->addPermanentWidget(m_archiveNote);
    m_archiveNote->hide();
    connect(&m_timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);

    Form_Load();
}

Form1::~Form1() = default;

void Form1::connectCommands()
{
    connect(m_ui.MnuDownLoad, &QAction::triggered, this, &Form1::MnuDownLoad_Click);
    connect(m_ui.MnuOpen, &QAction::triggered, this, &Form1::MnuOpen_Click);
    connect(m_ui.MnuSave, &QAction::triggered, this, &Form1::MnuSave_Click);
    connect(m_ui.MnuExport, &QAction::triggered, this, &Form1::MnuExport_Click);
    connect(m_ui.MnuAnalysis, &QAction::triggered, this, &Form1::MnuAnalysis_Click);
    connect(m_ui.MnuHistory, &QAction::triggered, this, &Form1::MnuHistory_Click);
    connect(m_ui.MnuArchive, &QAction::triggered, this, &Form1::MnuArchive_Click);
    connect(m_ui.MnuCheckTool, &QAction::triggered, this, &Form1::MnuCheckTool_Click);
    connect(m_ui.MnuExit, &QAction::triggered, this, &Form1::MnuExit_Click);
    connect(m_ui.MnuAbout, &QAction::triggered, this, &Form1::MnuAbout_Click);
    connect(m_ui.MnuGuide, &QAction::triggered, this, &Form1::MnuGuide_Click);
    // Item i selects numbered port i + 1; port numbers start at 1.
    for (int i = 0; i < Form1Controls::kComPorts; ++i)
        connect(m_ui.MnuCom[i], &QAction::triggered, this, [this, i] { selectPort(i + 1); });
    connect(m_ui.Toolbar1, &QToolBar::actionTriggered, this, &Form1::Toolbar1_ButtonClick);
    // The extra port items are rebuilt each time the menu opens, so they list the ports present at
    // that moment.
    connect(m_ui.MnuConfig, &QMenu::aboutToShow, this, &Form1::refreshPortItems);
    connect(m_ui.MnuFindTester, &QAction::triggered, this, &Form1::MnuFindTester_Click);
}

void Form1::Form_Load()
{
    // Outer size; the window manager adds its frame only once the window is mapped, and
    // settleOuterSize() then makes the outer size the designed one.
    resize(QSize(toPixels(kMinWidth), toPixels(kMinHeight)) - frameExtra());
    // Remembered so settleOuterSize can tell whether anything else has resized the window before
    // the frame arrived.
    m_loadSize = size();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_ui.TreeView1->setRootIsDecorated(true);
    for (const auto &design : kNodes) {
        auto *item = new QTreeWidgetItem(QStringList(QLatin1String(design.text)));
        item->setData(0, kKeyRole, QLatin1String(design.key));
        if (design.parent) {
            const auto parent =
                std::find_if(m_ui.nodes.cbegin(), m_ui.nodes.cend(), [&](auto *node) {
                    return node->data(0, kKeyRole).toString() == QLatin1String(design.parent);
                });
            (*parent)->addChild(item);
        } else {
            m_ui.TreeView1->addTopLevelItem(item);
        }
        m_ui.nodes << item;
    }

    for (int c = 0; c < Form1Controls::kGridColumns; ++c)
        m_ui.Grid1->setColumnWidth(c, toPixels(kColumnWidths[c]));
    for (int c = 0; c < Form1Controls::kGridColumns; ++c)
        m_ui.Grid1->horizontalHeaderItem(c)->setText(kReadingTitles[c]);
    // Starts at row 0, in the last column.
    m_ui.Grid1->setCurrentCell(0, Form1Controls::kGridColumns - 1); // row 1, column 4
    m_ui.Grid1->setFocus();

    m_session.selectPort(1);
    setStatus(kStatusIdle);
    // The image commands stay off until an image is downloaded or opened.
    setImageCommandsEnabled(false);
}

QSize Form1::frameExtra() const
{
    // Zero until the window manager reports a frame, and always zero without one.
    return frameGeometry().size() - size();
}

// The frame becomes known some time after the window is mapped, when the window manager has
// reparented it and reports its extents; Qt learns it with the configure event that follows.
// Until then Form_Load's size counts the client area as the outer size: once the frame is
// known, the client area shrinks by it, unless the window was sized otherwise in between.
void Form1::settleOuterSize()
{
    // m_loadSize is cleared once settled or abandoned, so the correction happens at most once.
    if (!m_loadSize.isValid() || !isVisible())
        return;
    // Resized, maximized or otherwise changed in between: whoever did that keeps their size.
    if (size() != m_loadSize || windowState() != Qt::WindowNoState) {
        m_loadSize = QSize();
        return;
    }
    const QSize frame = frameExtra();
    if (frame.isNull())
        return; // not framed yet; or never (offscreen, no window manager): nothing to settle
    m_loadSize = QSize();
    // With a 30-pixel title bar, for example, the client height shrinks by 30, so the outer height
    // is the designed one.
    resize(QSize(toPixels(kMinWidth), toPixels(kMinHeight)) - frame);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
}

void Form1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    settleOuterSize();
    // Lays out again only when the frame differs from the one the last layout used.
    if (frameExtra() != m_layoutFrame)
        Form_Resize();
}

void Form1::moveEvent(QMoveEvent *event)
{
    QMainWindow::moveEvent(event);
    settleOuterSize();
    // A frame that arrives without a change of the client size still changes the outer size.
    if (frameExtra() != m_layoutFrame)
        Form_Resize();
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Settles first, so the layout below uses the corrected size.
    settleOuterSize();
    Form_Resize();
}

void Form1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Maximize and restore change the outer size without always sending a resize with a new frame.
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Form1::Form_Resize()
{
    // A minimized window has no useful size, and a closing one is not laid out again.
    if (isMinimized() || m_closing)
        return;
    // Width and Height are the outer size, frame included, in twips.
    const QSize frameExtra = this->frameExtra();
    m_layoutFrame = frameExtra;
    // Outer size, frame included, converted to twips, the unit of all the layout constants below.
    float width = float(frameGeometry().width() * Form1Controls::kTwipsPerPixel);
    float height = float(frameGeometry().height() * Form1Controls::kTwipsPerPixel);
    QSize client = size();
    // Below the minimum, the client size is raised until the outer size equals the minimum, and
    // the twip value is recomputed from the pixels actually used.
    if (height < float(kMinHeight)) {
        client.setHeight(toPixels(kMinHeight) - frameExtra.height());
        height = float((client.height() + frameExtra.height()) * Form1Controls::kTwipsPerPixel);
    }
    if (width < float(kMinWidth)) {
        client.setWidth(toPixels(kMinWidth) - frameExtra.width());
        width = float((client.width() + frameExtra.width()) * Form1Controls::kTwipsPerPixel);
    }
    if (client != size())
        resize(client); // raises Form_Resize again with the same outcome

    const float frame1Width = float(m_ui.Frame1->width() * Form1Controls::kTwipsPerPixel);
    m_ui.Toolbar1->resize(centralWidget()->width(), m_ui.Toolbar1->height());
    // Frame1's right edge sits 150 twips inside the outer right edge.
    m_ui.Frame1->move(toPixels(width - frame1Width - 150), m_ui.Frame1->y());
    const float gridWidth = width - frame1Width - 210;
    // The grid fills the width left of Frame1, less 210 twips, and the outer height less 1455
    // twips.
    m_ui.Grid1->resize(toPixels(gridWidth), toPixels(height - 1455));
    // The designed column width is a whole number of twips, halves going to the even neighbour.
    m_ui.Grid1->setColumnWidth(1, toPixels(std::nearbyint(gridWidth - 4350.0f)));
}

void Form1::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void Form1::Form_Unload()
{
    // Closes the port, ends a waiting exchange and the wait for the progress bar; the download
    // then returns without another exchange or message.
    m_closing = true;
    m_timer1.stop();
    m_session.abort();
    // Ends the application's event loop; any wait still nested inside a download returns through
    // m_closing.
    QCoreApplication::quit();
}

void Form1::MnuExit_Click()
{
    close();
}

void Form1::setStatus(const QString &text)
{
    m_ui.Bar1->setText(text);
}

void Form1::Toolbar1_ButtonClick(QAction *button)
{
    // The toolbar action's data is its drawn icon name; an unknown key does nothing.
    const QString key = button->data().toString();
    if (key == QLatin1String("link"))
        MnuDownLoad_Click();
    else if (key == QLatin1String("open"))
        MnuOpen_Click();
    else if (key == QLatin1String("save"))
        MnuSave_Click();
    else if (key == QLatin1String("savetext"))
        MnuExport_Click();
    else if (key == QLatin1String("about"))
        MnuAbout_Click();
    else if (key == QLatin1String("analysis"))
        MnuAnalysis_Click();
}

void Form1::selectPort(int n)
{
    // The session switches the port first; SelectComPort then makes the menus show the new choice.
    m_session.selectPort(n);
    SelectComPort();
}

void Form1::selectDevice(const QString &path)
{
    m_session.selectPort(path);
    SelectComPort();
}

QString Form1::selectedDevice() const
{
    // A numbered port maps to its device path when the session holds no explicit device.
    return m_session.myPortDevice().isEmpty() ? deviceForComPort(m_session.myComPort())
                                              : m_session.myPortDevice();
}

void Form1::SelectComPort()
{
    // The session has closed the port and set it to the choice; the menu shows the choice.
    const int n = m_session.myComPort();
    const QString device = m_session.myPortDevice();
    // A numbered port in range checks its COM item and clears the device items. Otherwise a device
    // path checks the item carrying that path. With neither, the marks are left as they are.
    if (n >= 1 && n <= Form1Controls::kComPorts) {
        for (int i = 0; i < Form1Controls::kComPorts; ++i)
            m_ui.MnuCom[i]->setChecked(i + 1 == n);
        for (QAction *item : std::as_const(m_ui.MnuPorts))
            item->setChecked(false);
    } else if (!device.isEmpty()) {
        for (QAction *item : m_ui.MnuCom)
            item->setChecked(false);
        for (QAction *item : std::as_const(m_ui.MnuPorts))
            item->setChecked(item->data().toString() == device);
    }
}

void Form1::refreshPortItems()
{
    // The previous items are removed and deleted before the list is built again, so none are
    // duplicated.
    for (QAction *item : std::as_const(m_ui.MnuPorts)) {
        m_ui.MnuConfig->removeAction(item);
        delete item;
    }
    m_ui.MnuPorts.clear();

    // A device counts as chosen only while no numbered port is selected.
    const QString chosen = m_session.myComPort() == 0 ? m_session.myPortDevice() : QString();
    const QIcon checkMark = m_ui.MnuCom[0]->icon();
    auto addItem = [&](QString caption, const QString &path) {
        auto *item =
            new QAction(caption.replace(QLatin1Char('&'), QLatin1String("&&")), m_ui.MnuConfig);
        item->setData(path);
        item->setCheckable(true);
        item->setChecked(!chosen.isEmpty() && path == chosen);
        item->setIcon(checkMark);
        // Items created during a download or a probe get the same locked state as the rest of the
        // menu.
        item->setEnabled(!m_portsLocked);
        connect(item, &QAction::triggered, this, [this, path] { selectDevice(path); });
        // Inserted before MnuSFind, so the device items stay together above it.
        m_ui.MnuConfig->insertAction(m_ui.MnuSFind, item);
        m_ui.MnuPorts << item;
    };
    // Starts true when nothing is chosen, so no "not connected" item is added.
    bool chosenListed = chosen.isEmpty();
    for (const DetectedPort &port : portsBeyondComPorts(m_portSource())) {
        addItem(port.caption(), port.path());
        chosenListed = chosenListed || port.path() == chosen;
    }
    // The chosen adapter stays in the menu while it is unplugged, so the check mark is not lost.
    if (!chosenListed)
        addItem(QStringLiteral("%1 - not connected").arg(QFileInfo(chosen).fileName()), chosen);
}

// Commands that need an image in the session: off at load and after a failed download, on once an
// image is dumped or opened.
void Form1::setImageCommandsEnabled(bool enabled)
{
    m_ui.MnuAnalysis->setEnabled(enabled);
    m_ui.button(11)->setEnabled(enabled);
    m_ui.MnuSave->setEnabled(enabled);
    m_ui.MnuExport->setEnabled(enabled);
    m_ui.button(5)->setEnabled(enabled);
    m_ui.button(7)->setEnabled(enabled);
}

void Form1::setDownloadLocked(bool locked)
{
    m_ui.button(2)->setEnabled(!locked);
    m_ui.button(4)->setEnabled(!locked);
    m_ui.MnuDownLoad->setEnabled(!locked);
    m_ui.MnuOpen->setEnabled(!locked);
    for (QAction *item : m_ui.MnuCom)
        item->setEnabled(!locked);
    // Kept so that port items built later by refreshPortItems start in the same state.
    m_portsLocked = locked;
    for (QAction *item : std::as_const(m_ui.MnuPorts))
        item->setEnabled(!locked);
    m_ui.MnuFindTester->setEnabled(!locked);
}

// Returns true after warning the user; `what` completes the sentence, for example "saved".
bool Form1::refuseWhileDownloading(const QString &what)
{
    if (!m_downloading)
        return false;
    m_dialogs.message(this,
                      QStringLiteral("A download is running. The readings can be %1 when it has "
                                     "finished.")
                          .arg(what),
                      vbExclamation);
    return true;
}

void Form1::Timer1_Timer()
{
    const int max = m_ui.Progress1->maximum();
    const int value = m_ui.Progress1->value();
    // Stops once the bar is full.
    if (float(max) <= float(value))
        return;
    // One step a tick, and the steps of ticks the event loop delivered late are made up, so
    // the bar's (count + 1) x 26 ticks of 10 ms take that long and not longer.
    const int interval = m_timer1.interval();
    // A zero interval gives due 0, so the clamp below still moves one step per tick.
    const qint64 due = interval > 0 ? m_timer1Clock.elapsed() / interval : 0;
    // At least one step per tick, never past the maximum. At 10 ms, with 95 ms elapsed and value
    // 3, due 9 sets 9; with 20 ms elapsed, due 2 is raised to 4.
    m_ui.Progress1->setValue(int(std::clamp<qint64>(due, value + 1, max)));
}

void Form1::MnuDownLoad_Click()
{
    DownloadMemory();
}

void Form1::DownloadMemory()
{
    // No second download, none while closing, and none while a probe holds the ports.
    if (m_downloading || m_closing || m_probe)
        return;
    m_downloading = true;
    m_ui.Progress1->setValue(0);
    setDownloadLocked(true);
    m_stopKey->setEnabled(true);
    m_stopHint->show();
    m_archiveNote->hide();
    // Lives on this stack frame; m_download points at it only until the guard below runs.
    Download download(m_session);
    m_download = &download;
    // Runs on every return path, early ones included, and restores the idle state of the stop key,
    // hint, timer and flag.
    const auto unlock = qScopeGuard([this] {
        m_download = nullptr;
        m_stopKey->setEnabled(false);
        m_stopHint->hide();
        m_timer1.stop();
        m_downloading = false;
    });

    Download::Hooks hooks;
    // Timer and clock start together, so elapsed time matches the ticks. The maximum is
    // (RecordCount + 1) x 26: 9 records give 260 steps, 2.6 s at 10 ms.
    hooks.dumped = [this](const TorqueImage &image) {
        m_timer1.start();
        m_timer1Clock.start();
        m_ui.Progress1->setMaximum(qint16((image.RecordCount + 1) * 26));
        setStatus(kStatusCommOk);
    };
    // The bar always runs to its end, unless the operator stopped the download.
    hooks.pace = [this, &download] {
        // Runs events until the bar is full, a stop is asked for, or the window closes; each
        // wake-up comes from the timer or another event.
        while (!m_closing && !download.stopRequested() &&
               m_ui.Progress1->value() < m_ui.Progress1->maximum())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    hooks.showing = [this] {
        // The bar stops where it is before the settings are filled in.
        m_timer1.stop();
        showSettings();
    };
    hooks.shown = [this] {
        showReadings();
    };
    const DownloadOutcome outcome = download.run(hooks);
    // The guard has already been armed; nothing more is shown after an abort or a close.
    if (m_closing || outcome.aborted)
        return;

    if (outcome.dumped) {
        if (outcome.missing.isEmpty())
            setStatus(kStatusComplete);
        else
            setStatus(incompleteStatusText(int(outcome.missing.size()), outcome.held));
        setImageCommandsEnabled(true);
        // The outcome is shown; the archive takes its copy on its own thread.
        if (m_archiver)
            m_archiver->archive(outcome.imageBytes);
    }
    const QStringList messages = outcome.messages();
    // Each text is a copy, so the port hint can be appended to it.
    for (QString text : messages) {
        if (!outcome.dumped) {
            // The hint about other ports is added only when nothing was dumped.
            const QString others = otherPortsText(m_portSource(), selectedDevice());
            if (!others.isEmpty())
                text += QStringLiteral("\r\n\r\nOther serial ports on this computer: %1.\r\nTo "
                                       "look for the tester on every port, use Find Tester in the "
                                       "Config menu.")
                            .arg(others);
        }
        m_dialogs.message(this, text, vbExclamation);
        // A message box runs its own event loop, during which the window may close.
        if (m_closing)
            return;
    }
    // A failed dump clears the image commands; the download lock is lifted in every outcome that
    // reaches this point.
    if (!outcome.dumped)
        setImageCommandsEnabled(false);
    setDownloadLocked(false);
}

void Form1::reportCappedReadings(const QString &holder)
{
    m_dialogs.message(this, cappedReadingsText(holder, m_session.torqueImage().RecordCount),
                      vbExclamation);
}

void Form1::ShowImage()
{
    showSettings();
    showReadings();
}

void Form1::showSettings()
{
    const TorqueImage &image = m_session.torqueImage();
    m_ui.Label1->setText(shownText(image.Model.read()));
    m_ui.Label11->setText(shownText(image.MBSerial.read()));
    m_ui.Label12->setText(shownText(image.FirmVer.read()));
    // Texts beyond the tree's nodes, or nodes beyond the texts, are skipped.
    const QStringList nodes = settingsNodeTexts(image);
    for (qsizetype i = 0; i < nodes.size() && i < m_ui.nodes.size(); ++i)
        m_ui.nodes[i]->setText(0, nodes[i]);

    // Headers and cells are blanked first and the titles put back after, so no reading from an
    // earlier image remains.
    for (int c = 0; c < Form1Controls::kGridColumns; ++c) {
        m_ui.Grid1->horizontalHeaderItem(c)->setText({});
        for (int r = 0; r < Form1Controls::kGridRows; ++r) {
            if (QTableWidgetItem *cell = m_ui.Grid1->item(r, c))
                cell->setText({});
        }
    }
    for (int c = 0; c < Form1Controls::kGridColumns; ++c)
        m_ui.Grid1->horizontalHeaderItem(c)->setText(kReadingTitles[c]);
}

void Form1::showReadings()
{
    const TorqueImage &image = m_session.torqueImage();
    // Nothing is written for an empty image, or after closing.
    if (image.RecordCount <= 0 || m_closing)
        return;
    // Row n is the current row while it is written, the current column moving from 0 to 4. The
    // table does not scroll after it: the operator still sees the first readings.
    const bool autoScroll = m_ui.Grid1->hasAutoScroll();
    m_ui.Grid1->setAutoScroll(false);
    // May be fewer than RecordCount; the rows held are 1-based and go to table rows 0 and up.
    const int count = image.heldReadings();
    for (int n = 1; n <= count; ++n) {
        const auto columns = readingColumns(image.record(n));
        for (int c = 0; c < Form1Controls::kGridColumns; ++c) {
            m_ui.Grid1->setCurrentCell(n - 1, c);
            cellItem(n - 1, c)->setText(shownText(columns[c]));
        }
    }
    // Puts back whatever auto-scroll setting the grid had before.
    m_ui.Grid1->setAutoScroll(autoScroll);
}

// Cells are created on first write and handed to the table, which owns them.
QTableWidgetItem *Form1::cellItem(int row, int column)
{
    QTableWidgetItem *cell = m_ui.Grid1->item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        m_ui.Grid1->setItem(row, column, cell);
    }
    return cell;
}

void Form1::MnuOpen_Click()
{
    if (refuseWhileDownloading(QStringLiteral("replaced by a file")))
        return;
    const QString name = m_dialogs.openFileName(this, QString::fromLatin1(kTorqueFileFilter));
    // An empty name means the dialog was cancelled.
    if (name.isEmpty())
        return;
    openTorqueFile(name);
}

void Form1::openTorqueFile(const QString &name)
{
    if (refuseWhileDownloading(QStringLiteral("replaced by a file")))
        return;
    TorqueFileRead read = readTorqueFile(name);
    if (!read.image) {
        m_dialogs.message(this, read.error, vbExclamation);
        return;
    }
    // The image is named by its absolute path with native separators.
    showOpenedImage(*read.image, QDir::toNativeSeparators(QFileInfo(name).absoluteFilePath()));
}

void Form1::openTorqueBytes(const QByteArray &bytes, const QString &name)
{
    if (refuseWhileDownloading(QStringLiteral("replaced by a file")))
        return;
    // Bytes whose size is not kFileSize are rejected, as the message says.
    const std::optional<TorqueImage> image = TorqueImage::fromFileBytes(bytes);
    if (!image) {
        m_dialogs.message(this,
                          QStringLiteral("\"%1\" is not a torque file: it holds %2 bytes, a torque "
                                         "file holds %3.")
                              .arg(name)
                              .arg(bytes.size())
                              .arg(TorqueImage::kFileSize),
                          vbExclamation);
        return;
    }
    showOpenedImage(*image, name);
}

void Form1::showOpenedImage(const TorqueImage &image, const QString &name)
{
    // The session takes the image first, so ShowImage and the capped check below read the new one.
    m_session.replaceImage(image, name);
    ShowImage();
    setImageCommandsEnabled(true);
    if (m_session.torqueImage().readingsCapped())
        reportCappedReadings(QStringLiteral("\"%1\"").arg(name));
}

void Form1::MnuSave_Click()
{
    if (refuseWhileDownloading(QStringLiteral("saved")))
        return;
    const QString name = m_dialogs.saveFileName(this, QString::fromLatin1(kTorqueFileFilter));
    if (name.isEmpty())
        return;
    const QString error = writeTorqueFile(name, m_session.torqueImage());
    if (!error.isEmpty())
        m_dialogs.message(this, error, vbExclamation);
}

void Form1::MnuExport_Click()
{
    if (refuseWhileDownloading(QStringLiteral("exported")))
        return;
    // An empty result means nothing was written, so the status keeps its text.
    const QString written = m_export.run(m_session.torqueImage(), m_dialogs, this);
    if (!written.isEmpty())
        setStatus(QStringLiteral("STATUS : Exported to %1").arg(QDir::toNativeSeparators(written)));
}

void Form1::MnuAnalysis_Click()
{
    if (refuseWhileDownloading(QStringLiteral("analysed")))
        return;
    // Created once as a child window and reused on later calls.
    if (!m_analysis)
        m_analysis = new AnalysisWindow(m_session, m_dialogs, this);
    m_analysis->show();
    m_analysis->raise();
    m_analysis->activateWindow();
}

void Form1::MnuHistory_Click()
{
    if (m_closing)
        return;
    // The archiver's finished signal is connected here when the history window is created, and in
    // setArchiver when the archiver arrives later, so either order leaves one connection.
    if (!m_history) {
        m_history = new HistoryWindow(this);
        connect(m_history, &HistoryWindow::openRequested, this, &Form1::openTorqueBytes);
        if (m_archiver)
            connect(m_archiver, &DownloadArchiver::finished, m_history,
                    &HistoryWindow::refreshIfShown);
    }
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
    m_history->refresh();
}

void Form1::MnuArchive_Click()
{
    if (m_closing)
        return;
    // At most one archive dialog: an open one is brought forward instead of another being made.
    if (ArchiveDialog *open = findChild<ArchiveDialog *>(); open) {
        open->raise();
        open->activateWindow();
        return;
    }
    auto *dialog = new ArchiveDialog(m_dialogs, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this] {
        if (m_history)
            m_history->refreshIfShown();
    });
    dialog->open();
}

void Form1::setArchiver(DownloadArchiver *archiver)
{
    // Drops only the old archiver's connections to this form.
    if (m_archiver)
        m_archiver->disconnect(this);
    m_archiver = archiver;
    if (m_archiver) {
        connect(m_archiver, &DownloadArchiver::finished, this, &Form1::archiveFinished);
        if (m_history)
            connect(m_archiver, &DownloadArchiver::finished, m_history,
                    &HistoryWindow::refreshIfShown);
    }
}

void Form1::archiveFinished(const ArchiveOutcome &outcome)
{
    // Beside the designed status text, which keeps the download's own outcome.
    if (outcome.archived) {
        m_archiveNote->hide();
        return;
    }
    m_archiveNote->setText(outcome.spooled
                               ? QStringLiteral("Archive not reached: this download is kept for "
                                                "later")
                               : QStringLiteral("This download could not be archived"));
    m_archiveNote->setToolTip(outcome.message);
    m_archiveNote->show();
}

void Form1::MnuCheckTool_Click()
{
    if (m_closing)
        return;
    if (!m_toolCheck) {
        // The archive in force: $VARNIX_ARCHIVE, else the setting, else the default file.
        const auto openArchive = [] {
            const ArchiveLocationParse location = windowArchiveLocation(loadArchiveSettings());
            if (!location.location)
                return ArchiveOpen{nullptr, location.error};
            return Archive::open(*location.location);
        };
        m_toolCheck = new ToolCheckWindow(m_session, m_dialogs, openArchive, this);
    }
    m_toolCheck->show();
    m_toolCheck->raise();
    m_toolCheck->activateWindow();
}

void Form1::MnuAbout_Click()
{
    if (m_closing)
        return;
    // Modal and on the stack: it is gone as soon as exec returns.
    Form2 box(m_session, m_dialogs, this);
    box.exec();
}

void Form1::MnuGuide_Click()
{
    // Searched once: the first candidate that exists is kept. If none exists, the last candidate
    // stays, and the message names it.
    if (m_userGuide.isEmpty()) {
        const QDir bin(QCoreApplication::applicationDirPath());
        for (const QString &candidate : {QStringLiteral("../share/doc/varnix/user-guide.html"),
                                         QStringLiteral("../docs/user-guide.html")}) {
            m_userGuide = QDir::cleanPath(bin.filePath(candidate));
            if (QFileInfo::exists(m_userGuide))
                break;
        }
    }
    const QString guide = QDir::toNativeSeparators(m_userGuide);
    if (!QFileInfo(m_userGuide).isFile()) {
        m_dialogs.message(
            this, QStringLiteral("The user guide is not installed (%1 is missing).").arg(guide),
            vbExclamation);
        return;
    }
    // The lambda captures a pointer to the dialogs, not the member.
    Dialogs *dialogs = &m_dialogs;
    m_dialogs.openOnDesktop(
        QUrl::fromLocalFile(m_userGuide), this, [this, dialogs, guide](const QString &why) {
            dialogs->message(
                this, QStringLiteral("Nothing could open the user guide %1 (%2).").arg(guide, why),
                vbExclamation);
        });
}

void Form1::MnuFindTester_Click()
{
    if (m_closing || m_probe)
        return;
    // The session may be in an exchange even when no download flag is set.
    if (m_downloading || m_session.exchangeRunning()) {
        m_dialogs.message(this,
                          QStringLiteral("A download is running. Find Tester can look for the "
                                         "tester when it has finished."),
                          vbExclamation);
        return;
    }
    const QList<PortCandidate> candidates = probeCandidates(m_portSource());
    // Each probe waits the session's reply timeout for an answer.
    m_probe = std::make_unique<PortProbe>(candidates, m_session.replyTimeout());
    m_findCancelled = false;
    setDownloadLocked(true);
    setStatus(kStatusFinding);

    // Shown only when the search takes a moment; cancelling stops every probe.
    auto *progress = new QProgressDialog(
        QStringLiteral("Looking for the tester on %1 ports...").arg(candidates.size()),
        QStringLiteral("Cancel"), 0, int(candidates.size()), this);
    progress->setObjectName(QStringLiteral("FindTesterProgress"));
    progress->setWindowTitle(kAppTitle);
    progress->setWindowModality(Qt::WindowModal);
    // Stays up at its maximum and without resetting, until findTesterFinished deletes it; it
    // appears only after 300 ms.
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    progress->setMinimumDuration(300);
    progress->setValue(0);
    m_findProgress = progress;
    connect(progress, &QProgressDialog::canceled, this, [this] {
        m_findCancelled = true;
        if (m_probe)
            m_probe->cancel();
    });
    // The probe's progress moves the dialog's bar directly.
    connect(m_probe.get(), &PortProbe::progress, progress, &QProgressDialog::setValue);
    connect(m_probe.get(), &PortProbe::finished, this, &Form1::findTesterFinished);
    m_probe->start();
}

void Form1::findTesterFinished()
{
    // Gone before any box is shown: its pending show timer must not bring it back over the box,
    // and a deferred delete would wait for the box to close.
    if (m_findProgress) {
        m_findProgress->disconnect(this);
        delete m_findProgress;
    }
    // finished() is being delivered by the probe itself.
    PortProbe *probe = m_probe.release();
    probe->deleteLater();
    setDownloadLocked(false);
    if (m_closing)
        return;

    // Read before any box is shown; the probe stays alive until control returns to the event loop.
    const QList<PortProbeOutcome> testers = probe->testers();
    if (m_findCancelled) {
        setStatus(kStatusFindCancelled);
    } else if (testers.isEmpty()) {
        setStatus(kStatusNotFound);
        m_dialogs.message(this, probe->notFoundText(), vbExclamation);
    } else {
        // A single tester is used directly; several are offered as a choice.
        qsizetype chosen = 0;
        if (testers.size() > 1) {
            QStringList captions;
            for (const PortProbeOutcome &tester : testers)
                captions << PortProbe::testerCaption(tester);
            chosen = m_dialogs.choice(
                this,
                probe->severalFoundText().section(QLatin1Char('\n'), 0, 0) +
                    QStringLiteral("\nChoose the port of the tester to download from."),
                captions);
            if (m_closing)
                return;
            // Any index outside the list, such as a cancelled choice, counts as cancelled.
            if (chosen < 0 || chosen >= testers.size()) {
                setStatus(kStatusFindCancelled);
                return;
            }
        }
        const PortProbeOutcome &found = testers[chosen];
        // A positive comPort means a numbered port; otherwise the tester's device path is
        // selected.
        if (found.candidate.comPort > 0)
            selectPort(found.candidate.comPort);
        else
            selectDevice(found.candidate.device);
        setStatus(QStringLiteral("STATUS : Tester found on %1").arg(found.candidate.label));
        // The found message is shown only when there was nothing to choose between.
        if (testers.size() == 1)
            m_dialogs.message(this, probe->foundText(), vbInformation);
    }
}
