#include "form1.h"

#include "dialogs.h"
#include "displaytext.h"
#include "form2.h"
#include "session.h"
#include "torquefile.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

// Resources of the icons library; a static library's resources must be pulled in by name.
static void initIconResources()
{
    Q_INIT_RESOURCE(icons);
}

namespace {

constexpr int kColumns = 5;
constexpr std::array<int, kColumns> kColumnWidths = {720, 1080, 1080, 1150, 1080}; // twips
constexpr int kFrame1Width = 4455;
constexpr int kKeyRole = Qt::UserRole;

const QString kStatusIdle = QStringLiteral("STATUS");
const QString kStatusCommOk = QStringLiteral("STATUS : Communication is OK , wait few minute");
const QString kStatusComplete = QStringLiteral("STATUS : Download complete");
const QString kCommIncomplete =
    QStringLiteral("Communication Incomplete !! \r\nCheck Communication Line and Download again");

struct NodeDesign {
    const char *key;
    const char *parent; // nullptr: top level
    const char *text;
};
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
    return int(std::lround(twips / Form1::kTwipsPerPixel));
}

QRect twipsRect(int left, int top, int width, int height)
{
    return {toPixels(left), toPixels(top), toPixels(width), toPixels(height)};
}

QIcon loadIcon(const QString &name, const QString &themeName)
{
    QIcon icon(QStringLiteral(":/icons/%1.svg").arg(name));
    if (icon.pixmap(16, 16).isNull()) // no SVG support on this system
        icon = QIcon::fromTheme(themeName);
    return icon;
}

// A frame with a coloured bold caption. Children set their own colours and fonts.
QGroupBox *captionFrame(QWidget *parent, const QString &caption, const QColor &colour,
                        const QRect &geometry)
{
    auto *frame = new QGroupBox(caption, parent);
    QPalette palette = frame->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    frame->setPalette(palette);
    QFont font = frame->font();
    font.setBold(true);
    frame->setFont(font);
    frame->setGeometry(geometry);
    return frame;
}

// Coloured text on black, as the identity labels are designed.
QLabel *identityLabel(QWidget *parent, const QString &caption, const QColor &colour,
                      qreal pointSize)
{
    auto *label = new QLabel(caption, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setBold(true);
    label->setFont(font);
    label->setGeometry(twipsRect(120, 240, 3975, 375));
    return label;
}

} // namespace

Form1::Form1(Session &session, Dialogs &dialogs, QWidget *parent)
    : QMainWindow(parent)
    , m_session(session)
    , m_dialogs(dialogs)
{
    initIconResources();
    setWindowTitle(QStringLiteral("Kelto Trevalon"));
    setWindowIcon(loadIcon(QStringLiteral("varnix"), QStringLiteral("applications-science")));
    buildControls();
    buildMenus();
    buildToolbar();

    m_timer1.setInterval(10);
    connect(&m_timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);

    Form_Load();
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    auto *client = new QWidget(this);
    QFont clientFont = client->font();
    clientFont.setPointSizeF(8.25);
    client->setFont(clientFont);
    setCentralWidget(client);

    m_grid = new QTableWidget(kGridRows, kColumns, client);
    m_grid->setObjectName(QStringLiteral("Grid1"));
    m_grid->setGeometry(twipsRect(0, 360, 4215, 7095));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->verticalHeader()->setMinimumSectionSize(toPixels(240));
    m_grid->verticalHeader()->setDefaultSectionSize(toPixels(240));
    m_grid->horizontalHeader()->setStretchLastSection(false);
    m_grid->horizontalHeader()->setHighlightSections(false);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    for (int c = 0; c < kColumns; ++c) {
        m_grid->setHorizontalHeaderItem(c, new QTableWidgetItem);
        for (int r = 0; r < kGridRows; ++r)
            m_grid->setItem(r, c, new QTableWidgetItem);
    }

    m_frame1 = new QGroupBox(client);
    m_frame1->setObjectName(QStringLiteral("Frame1"));
    m_frame1->setGeometry(twipsRect(4320, 240, kFrame1Width, 7215));

    auto *frame2 = captionFrame(m_frame1, QStringLiteral("Model"), QColor(0, 0, 255),
                                twipsRect(120, 240, 4215, 735));
    frame2->setObjectName(QStringLiteral("Frame2"));
    m_label1 =
        identityLabel(frame2, QStringLiteral("Digital Torque Tester"), QColor(0, 0, 255), 12);
    m_label1->setObjectName(QStringLiteral("Label1"));

    auto *frame3 = captionFrame(m_frame1, QStringLiteral("M/B Serial Number"), QColor(0, 192, 0),
                                twipsRect(120, 960, 4215, 735));
    frame3->setObjectName(QStringLiteral("Frame3"));
    m_label11 = identityLabel(frame3, QStringLiteral("...."), QColor(0, 255, 0), 9.75);
    m_label11->setObjectName(QStringLiteral("Label11"));

    auto *frame5 = captionFrame(m_frame1, QStringLiteral("Firmware Version"), QColor(255, 0, 0),
                                twipsRect(120, 1680, 4215, 735));
    frame5->setObjectName(QStringLiteral("Frame5"));
    m_label12 = identityLabel(frame5, QStringLiteral("...."), QColor(255, 0, 0), 9.75);
    m_label12->setObjectName(QStringLiteral("Label12"));

    auto *frame4 = captionFrame(m_frame1, QStringLiteral("Default Setting"), QColor(128, 0, 0),
                                twipsRect(120, 2520, 4215, 4215));
    frame4->setObjectName(QStringLiteral("Frame4"));
    m_tree = new QTreeWidget(frame4);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setGeometry(twipsRect(120, 240, 3975, 3855));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // The frame's caption colour and bold face are not the tree's.
    QPalette treePalette = m_tree->palette();
    for (auto role : {QPalette::Text, QPalette::WindowText})
        treePalette.setColor(role, QApplication::palette(m_tree).color(role));
    m_tree->setPalette(treePalette);
    QFont treeFont = m_tree->font();
    treeFont.setPointSizeF(9.75);
    treeFont.setBold(false);
    m_tree->setFont(treeFont);

    m_progress = new QProgressBar(m_frame1);
    m_progress->setObjectName(QStringLiteral("Progress1"));
    m_progress->setGeometry(twipsRect(120, 6840, 4215, 255));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    auto *bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("Bar1"));
    bar->setFixedHeight(toPixels(375));
    m_bar1 = new QLabel(bar);
    m_bar1->setTextFormat(Qt::PlainText);
    // A permanent label: hovering a menu item would otherwise clear a temporary message.
    bar->addWidget(m_bar1, 1);
    setStatusBar(bar);
}

void Form1::buildMenus()
{
    auto addItem = [this](QMenu *menu, const char *name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    auto addSeparator = [](QMenu *menu, const char *name) {
        menu->addSeparator()->setObjectName(QLatin1String(name));
    };

    QMenu *file = menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    m_mnuDownLoad = addItem(file, "MnuDownLoad", QStringLiteral("&Down Load"));
    addSeparator(file, "MnuS1");
    m_mnuOpen = addItem(file, "MnuOpen", QStringLiteral("&Open"));
    m_mnuSave = addItem(file, "MnuSave", QStringLiteral("&Save"));
    addSeparator(file, "MnuS2");
    m_mnuExport = addItem(file, "MnuExport", QStringLiteral("&Export To Excel"));
    addSeparator(file, "MnuS3");
    m_mnuExit = addItem(file, "MnuExit", QStringLiteral("E&xit"));

    QMenu *config = menuBar()->addMenu(QStringLiteral("&Config"));
    config->setObjectName(QStringLiteral("MnuConfig"));
    static constexpr std::array<const char *, 6> kPortNames = {"MnuCom1", "MnuCom2", "MnuCOM3",
                                                               "MnuCOM4", "MnuCOM5", "MnuCOM6"};
    for (int i = 0; i < 6; ++i) {
        QAction *item = addItem(config, kPortNames[i], QStringLiteral("COM &%1").arg(i + 1));
        item->setCheckable(true);
        item->setChecked(i == 0); // the design's check mark
        connect(item, &QAction::triggered, this, [this, i] { selectPort(i + 1); });
        m_mnuCom[i] = item;
    }

    QMenu *help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MnuHelp"));
    m_mnuAbout = addItem(help, "MnuAbout", QStringLiteral("&About"));

    connect(m_mnuDownLoad, &QAction::triggered, this, &Form1::MnuDownLoad_Click);
    connect(m_mnuOpen, &QAction::triggered, this, &Form1::MnuOpen_Click);
    connect(m_mnuSave, &QAction::triggered, this, &Form1::MnuSave_Click);
    connect(m_mnuExport, &QAction::triggered, this, &Form1::MnuExport_Click);
    connect(m_mnuExit, &QAction::triggered, this, &Form1::MnuExit_Click);
    connect(m_mnuAbout, &QAction::triggered, this, &Form1::MnuAbout_Click);
}

void Form1::buildToolbar()
{
    m_toolbar = new QToolBar(centralWidget());
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setIconSize(QSize(16, 16));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setGeometry(twipsRect(0, 0, 10425, 360));

    struct ButtonDesign {
        const char *key; // empty: separator
        const char *toolTip;
        const char *theme;
    };
    static constexpr std::array<ButtonDesign, 10> kButtons = {{
        {"", "", ""},
        {"link", "Down Load Data from TORQUE METER", "network-receive"},
        {"", "", ""},
        {"open", "Open Torque File", "document-open"},
        {"save", "Save Torque File", "document-save"},
        {"", "", ""},
        {"savetext", "Export Data to Microsoft Excel", "x-office-spreadsheet"},
        {"", "", ""},
        {"about", "About This Program", "help-about"},
        {"", "", ""},
    }};
    for (const auto &design : kButtons) {
        const QString key = QLatin1String(design.key);
        QAction *button;
        if (key.isEmpty()) {
            button = m_toolbar->addSeparator();
        } else {
            button = m_toolbar->addAction(loadIcon(key, QLatin1String(design.theme)),
                                          QLatin1String(design.toolTip));
            button->setToolTip(QLatin1String(design.toolTip));
            button->setData(key);
        }
        m_buttons << button;
    }
    m_toolbar->raise(); // Frame1's top edge lies under the toolbar, as designed
    connect(m_toolbar, &QToolBar::actionTriggered, this, &Form1::Toolbar1_ButtonClick);
}

void Form1::Form_Load()
{
    // Outer size; the platform adds its frame only once the window is shown.
    const QSize frameExtra = frameGeometry().size() - size();
    resize(toPixels(kMinWidth) - frameExtra.width(), toPixels(kMinHeight) - frameExtra.height());
    m_loadSize = size();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    m_tree->setRootIsDecorated(true);
    for (const auto &design : kNodes) {
        auto *item = new QTreeWidgetItem(QStringList(QLatin1String(design.text)));
        item->setData(0, kKeyRole, QLatin1String(design.key));
        if (design.parent) {
            const auto parent = std::find_if(m_nodes.cbegin(), m_nodes.cend(), [&](auto *node) {
                return node->data(0, kKeyRole).toString() == QLatin1String(design.parent);
            });
            (*parent)->addChild(item);
        } else {
            m_tree->addTopLevelItem(item);
        }
        m_nodes << item;
    }

    for (int c = 0; c < kColumns; ++c)
        m_grid->setColumnWidth(c, toPixels(kColumnWidths[c]));
    for (int c = 0; c < kColumns; ++c)
        m_grid->horizontalHeaderItem(c)->setText(kReadingTitles[c]);
    m_grid->setCurrentCell(0, kColumns - 1); // row 1, column 4
    m_grid->setFocus();

    m_session.setMyComPort(1);
    setStatus(kStatusIdle);
    m_mnuSave->setEnabled(false);
    m_mnuExport->setEnabled(false);
    m_buttons[4]->setEnabled(false);
    m_buttons[6]->setEnabled(false);
}

void Form1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Once shown, the frame is known: make the outer size the one Form_Load meant, unless the
    // window was sized otherwise in between.
    if (m_loadSize.isValid() && size() == m_loadSize) {
        const QSize frameExtra = frameGeometry().size() - size();
        resize(QSize(toPixels(kMinWidth), toPixels(kMinHeight)) - frameExtra);
        if (const QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    }
    m_loadSize = QSize();
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void Form1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Form1::Form_Resize()
{
    if (isMinimized() || m_closing)
        return;
    // Width and Height are the outer size, frame included, in twips.
    const QSize frameExtra = frameGeometry().size() - size();
    float width = float(frameGeometry().width() * kTwipsPerPixel);
    float height = float(frameGeometry().height() * kTwipsPerPixel);
    QSize client = size();
    if (height < float(kMinHeight)) {
        client.setHeight(toPixels(kMinHeight) - frameExtra.height());
        height = float((client.height() + frameExtra.height()) * kTwipsPerPixel);
    }
    if (width < float(kMinWidth)) {
        client.setWidth(toPixels(kMinWidth) - frameExtra.width());
        width = float((client.width() + frameExtra.width()) * kTwipsPerPixel);
    }
    if (client != size())
        resize(client); // raises Form_Resize again with the same outcome

    const float frame1Width = float(m_frame1->width() * kTwipsPerPixel);
    m_toolbar->resize(centralWidget()->width(), m_toolbar->height());
    m_frame1->move(toPixels(width - frame1Width - 150), m_frame1->y());
    const float gridWidth = width - frame1Width - 210;
    m_grid->resize(toPixels(gridWidth), toPixels(height - 1455));
    // The designed column width is a whole number of twips, halves going to the even neighbour.
    m_grid->setColumnWidth(1, toPixels(std::nearbyint(gridWidth - 4350.0f)));
}

void Form1::closeEvent(QCloseEvent *event)
{
    Form_Unload();
    event->accept();
}

void Form1::Form_Unload()
{
    if (m_session.port().portOpen())
        m_session.port().setPortOpen(false);
    // Ends a waiting exchange and the wait for the progress bar; the download then returns
    // without another exchange or message.
    m_closing = true;
    m_timer1.stop();
    m_session.abort();
    QCoreApplication::quit();
}

void Form1::MnuExit_Click()
{
    close();
}

QAction *Form1::menuItem(const QString &name) const
{
    return findChild<QAction *>(name);
}

QAction *Form1::toolbarButton(int n) const
{
    return n >= 1 && n <= m_buttons.size() ? m_buttons[n - 1] : nullptr;
}

QString Form1::gridText(int row, int column) const
{
    if (column < 0 || column >= kColumns || row < 0 || row > kGridRows)
        return {};
    if (row == 0)
        return m_grid->horizontalHeaderItem(column)->text();
    return m_grid->item(row - 1, column)->text();
}

QTreeWidgetItem *Form1::node(int n) const
{
    return n >= 1 && n <= m_nodes.size() ? m_nodes[n - 1] : nullptr;
}

QString Form1::statusText() const
{
    return m_bar1->text();
}

void Form1::setStatus(const QString &text)
{
    m_bar1->setText(text);
}

void Form1::Toolbar1_ButtonClick(QAction *button)
{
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
}

void Form1::selectPort(int n)
{
    m_session.setMyComPort(qint16(n));
    SelectComPort();
}

void Form1::SelectComPort()
{
    CommPort &port = m_session.port();
    if (port.portOpen())
        port.setPortOpen(false);
    const int n = m_session.myComPort();
    port.setCommPort(n);
    if (n >= 1 && n <= 6) {
        for (int i = 0; i < 6; ++i)
            m_mnuCom[i]->setChecked(i + 1 == n);
    }
}

void Form1::setImageCommandsEnabled(bool enabled)
{
    m_mnuSave->setEnabled(enabled);
    m_mnuExport->setEnabled(enabled);
    m_buttons[4]->setEnabled(enabled);
    m_buttons[6]->setEnabled(enabled);
}

void Form1::setDownloadLocked(bool locked)
{
    m_buttons[1]->setEnabled(!locked);
    m_buttons[3]->setEnabled(!locked);
    m_mnuDownLoad->setEnabled(!locked);
    m_mnuOpen->setEnabled(!locked);
    for (QAction *item : m_mnuCom)
        item->setEnabled(!locked);
}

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
    if (float(m_progress->maximum()) > float(m_progress->value()))
        m_progress->setValue(m_progress->value() + 1);
}

void Form1::MnuDownLoad_Click()
{
    DownloadMemory();
}

void Form1::DownloadMemory()
{
    if (m_downloading || m_closing)
        return;
    m_downloading = true;
    m_progress->setValue(0);
    setDownloadLocked(true);

    const bool dumped = m_session.DumpSystem();
    if (m_closing) {
        m_downloading = false;
        return;
    }
    if (dumped) {
        const TorqueImage &image = m_session.torqueImage();
        m_timer1.start();
        const auto max = qint16((image.RecordCount + 1) * 26);
        m_progress->setMaximum(max);
        setStatus(kStatusCommOk);
        QList<int> missing = m_session.FetchAllRecords();
        // The bar always runs to its end.
        while (!m_closing && m_progress->value() < m_progress->maximum())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        m_timer1.stop();
        if (m_closing) {
            m_downloading = false;
            return;
        }
        const bool firstFetched = ShowImage(true);
        if (m_closing) {
            m_downloading = false;
            return;
        }
        if (firstFetched)
            missing.removeOne(1);
        if (missing.isEmpty())
            setStatus(kStatusComplete);
        else
            setStatus(QStringLiteral("STATUS : Download incomplete, %1 of %2 readings missing")
                          .arg(missing.size())
                          .arg(image.heldReadings()));
        setImageCommandsEnabled(true);
        emit m_session.imageChanged();
        if (!missing.isEmpty())
            reportMissingReadings(missing, image.heldReadings());
        if (image.readingsCapped())
            reportCappedReadings(QStringLiteral("The tester"));
    } else {
        QString text = kCommIncomplete;
        const QString why = m_session.lastError();
        if (!why.isEmpty())
            text += QStringLiteral("\r\n\r\n") + why;
        m_dialogs.message(this, text, vbExclamation);
        setImageCommandsEnabled(false);
    }
    m_timer1.stop();
    setDownloadLocked(false);
    m_downloading = false;
}

void Form1::reportMissingReadings(const QList<int> &missing, int total)
{
    const QString which = missing.size() == 1 ? QStringLiteral("Reading %1 of %2 did not arrive")
                                              : QStringLiteral("Readings %1 of %2 did not arrive");
    m_dialogs.message(this,
                      which.arg(numberRanges(missing)).arg(total) +
                          QStringLiteral(" from the tester; their rows are left empty.\r\n"
                                         "Check Communication Line and Download again"),
                      vbExclamation);
}

void Form1::reportCappedReadings(const QString &source)
{
    const TorqueImage &image = m_session.torqueImage();
    m_dialogs.message(
        this,
        QStringLiteral("%1 holds %2 readings, but only %3 can be held. Readings 1 to %3 are "
                       "shown; readings %4 to %2 could not be held.")
            .arg(source)
            .arg(image.RecordCount)
            .arg(TorqueImage::kMaxReadings)
            .arg(TorqueImage::kMaxReadings + 1),
        vbExclamation);
}

bool Form1::ShowImage(bool fetchFirstReading)
{
    const TorqueImage &image = m_session.torqueImage();
    m_label1->setText(shownText(image.Model.read()));
    m_label11->setText(shownText(image.MBSerial.read()));
    m_label12->setText(shownText(image.FirmVer.read()));
    const QStringList nodes = settingsNodeTexts(image);
    for (qsizetype i = 0; i < nodes.size() && i < m_nodes.size(); ++i)
        m_nodes[i]->setText(0, nodes[i]);

    for (int c = 0; c < kColumns; ++c) {
        m_grid->horizontalHeaderItem(c)->setText({});
        for (int r = 0; r < kGridRows; ++r)
            m_grid->item(r, c)->setText({});
    }
    for (int c = 0; c < kColumns; ++c)
        m_grid->horizontalHeaderItem(c)->setText(kReadingTitles[c]);
    if (image.RecordCount <= 0)
        return false;

    bool fetched = false;
    if (fetchFirstReading) {
        fetched = m_session.FetchRecord(1);
        if (m_closing)
            return false;
    }
    const int count = image.heldReadings();
    for (int n = 1; n <= count; ++n) {
        const auto columns = readingColumns(image.record(n));
        for (int c = 0; c < kColumns; ++c)
            m_grid->item(n - 1, c)->setText(shownText(columns[c]));
    }
    return fetched;
}

void Form1::MnuOpen_Click()
{
    if (refuseWhileDownloading(QStringLiteral("replaced by a file")))
        return;
    const QString name = m_dialogs.openFileName(this, QString::fromLatin1(kTorqueFileFilter));
    if (name.isEmpty())
        return;
    TorqueFileRead read = readTorqueFile(name);
    if (!read.image) {
        m_dialogs.message(this, read.error, vbExclamation);
        return;
    }
    m_session.replaceImage(*read.image);
    ShowImage(false);
    setImageCommandsEnabled(true);
    if (m_session.torqueImage().readingsCapped())
        reportCappedReadings(QStringLiteral("\"%1\"").arg(QDir::toNativeSeparators(name)));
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
    const QString written = m_export.run(m_session.torqueImage(), m_dialogs, this);
    if (!written.isEmpty())
        setStatus(QStringLiteral("STATUS : Exported to %1").arg(QDir::toNativeSeparators(written)));
}

void Form1::MnuAbout_Click()
{
    if (m_closing)
        return;
    Form2 box(m_session, m_dialogs, this);
    box.exec();
}
