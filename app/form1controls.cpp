#include "form1controls.h"

#include "programicons.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>

#include <cmath>

namespace {

QRect twipsRect(int left, int top, int width, int height)
{
    return {Form1Controls::toPixels(left), Form1Controls::toPixels(top),
            Form1Controls::toPixels(width), Form1Controls::toPixels(height)};
}

// A frame with a coloured bold caption. Children set their own colours and fonts.
QGroupBox *captionFrame(QWidget *parent, const char *name, const QString &caption,
                        const QColor &colour, const QRect &geometry)
{
    auto *frame = new QGroupBox(caption, parent);
    frame->setObjectName(QLatin1String(name));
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
QLabel *identityLabel(QWidget *parent, const char *name, const QString &caption,
                      const QColor &colour, qreal pointSize)
{
    auto *label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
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

int Form1Controls::toPixels(float twips)
{
    return int(std::lround(twips / kTwipsPerPixel));
}

QIcon checkMarkIcon(const QPalette &palette)
{
    QIcon icon;
    QPixmap none(16, 16);
    none.fill(Qt::transparent);
    const std::array<std::pair<QIcon::Mode, QColor>, 4> modes = {{
        {QIcon::Normal, palette.color(QPalette::Active, QPalette::ButtonText)},
        {QIcon::Active, palette.color(QPalette::Active, QPalette::HighlightedText)},
        {QIcon::Selected, palette.color(QPalette::Active, QPalette::HighlightedText)},
        {QIcon::Disabled, palette.color(QPalette::Disabled, QPalette::ButtonText)},
    }};
    for (const auto &[mode, colour] : modes) {
        icon.addPixmap(checkMarkPixmap(colour), mode, QIcon::On);
        icon.addPixmap(none, mode, QIcon::Off);
    }
    return icon;
}

QAction *Form1Controls::button(int n) const
{
    return n >= 1 && n <= m_buttons.size() ? m_buttons[n - 1] : nullptr;
}

QString Form1Controls::gridText(int row, int column) const
{
    if (column < 0 || column >= kGridColumns || row < 0 || row > kGridRows)
        return {};
    if (row == 0)
        return Grid1->horizontalHeaderItem(column)->text();
    const QTableWidgetItem *cell = Grid1->item(row - 1, column);
    return cell ? cell->text() : QString();
}

void Form1Controls::build(QMainWindow *window)
{
    buildClientArea(window);
    buildMenus(window);
    buildToolbar(window);
}

void Form1Controls::buildClientArea(QMainWindow *window)
{
    auto *client = new QWidget(window);
    QFont clientFont = client->font();
    clientFont.setPointSizeF(8.25);
    client->setFont(clientFont);
    window->setCentralWidget(client);

    // Rows are added once the row header is hidden and sized, so the hidden header never
    // measures 200 labels.
    Grid1 = new QTableWidget(0, kGridColumns, client);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setGeometry(twipsRect(0, 360, 4215, 7095));
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->verticalHeader()->hide();
    Grid1->verticalHeader()->setMinimumSectionSize(toPixels(240));
    Grid1->verticalHeader()->setDefaultSectionSize(toPixels(240));
    Grid1->horizontalHeader()->setStretchLastSection(false);
    Grid1->horizontalHeader()->setHighlightSections(false);
    Grid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    Grid1->setRowCount(kGridRows);
    // Cells get their items when first written; an empty cell needs none.
    for (int c = 0; c < kGridColumns; ++c)
        Grid1->setHorizontalHeaderItem(c, new QTableWidgetItem);

    Frame1 = new QGroupBox(client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(4320, 240, 4455, 7215));

    Frame2 = captionFrame(Frame1, "Frame2", QStringLiteral("Model"), QColor(0, 0, 255),
                          twipsRect(120, 240, 4215, 735));
    Label1 = identityLabel(Frame2, "Label1", QStringLiteral("Digital Torque Tester"),
                           QColor(0, 0, 255), 12);

    Frame3 = captionFrame(Frame1, "Frame3", QStringLiteral("M/B Serial Number"), QColor(0, 192, 0),
                          twipsRect(120, 960, 4215, 735));
    Label11 = identityLabel(Frame3, "Label11", QStringLiteral("...."), QColor(0, 255, 0), 9.75);

    Frame5 = captionFrame(Frame1, "Frame5", QStringLiteral("Firmware Version"), QColor(255, 0, 0),
                          twipsRect(120, 1680, 4215, 735));
    Label12 = identityLabel(Frame5, "Label12", QStringLiteral("...."), QColor(255, 0, 0), 9.75);

    Frame4 = captionFrame(Frame1, "Frame4", QStringLiteral("Default Setting"), QColor(128, 0, 0),
                          twipsRect(120, 2520, 4215, 4215));
    TreeView1 = new QTreeWidget(Frame4);
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setGeometry(twipsRect(120, 240, 3975, 3855));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    // The frame's caption colour and bold face are not the tree's.
    QPalette treePalette = TreeView1->palette();
    for (auto role : {QPalette::Text, QPalette::WindowText})
        treePalette.setColor(role, QApplication::palette(TreeView1).color(role));
    TreeView1->setPalette(treePalette);
    QFont treeFont = TreeView1->font();
    treeFont.setPointSizeF(9.75);
    treeFont.setBold(false);
    TreeView1->setFont(treeFont);

    Progress1 = new QProgressBar(Frame1);
    Progress1->setObjectName(QStringLiteral("Progress1"));
    Progress1->setGeometry(twipsRect(120, 6840, 4215, 255));
    Progress1->setTextVisible(false);
    Progress1->setRange(0, 100);
    Progress1->setValue(0);

    auto *bar = new QStatusBar(window);
    bar->setObjectName(QStringLiteral("Bar1"));
    bar->setFixedHeight(toPixels(375));
    Bar1 = new QLabel(bar);
    Bar1->setTextFormat(Qt::PlainText);
    // A permanent label: hovering a menu item would otherwise clear a temporary message.
    bar->addWidget(Bar1, 1);
    window->setStatusBar(bar);
}

void Form1Controls::buildMenus(QMainWindow *window)
{
    auto addItem = [](QMenu *menu, const char *name, const QString &caption) {
        QAction *action = menu->addAction(caption);
        action->setObjectName(QLatin1String(name));
        return action;
    };
    auto addSeparator = [](QMenu *menu, const char *name) {
        menu->addSeparator()->setObjectName(QLatin1String(name));
    };

    QMenu *file = window->menuBar()->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("MnuFile"));
    MnuDownLoad = addItem(file, "MnuDownLoad", QStringLiteral("&Down Load"));
    addSeparator(file, "MnuS1");
    MnuOpen = addItem(file, "MnuOpen", QStringLiteral("&Open"));
    MnuSave = addItem(file, "MnuSave", QStringLiteral("&Save"));
    addSeparator(file, "MnuS2");
    MnuExport = addItem(file, "MnuExport", QStringLiteral("&Export To Excel"));
    MnuAnalysis = addItem(file, "MnuAnalysis", QStringLiteral("&Analysis and Report..."));
    MnuHistory = addItem(file, "MnuHistory", QStringLiteral("Download &History..."));
    MnuCheckTool = addItem(file, "MnuCheckTool", QStringLiteral("&Check Tool..."));
    addSeparator(file, "MnuS3");
    MnuExit = addItem(file, "MnuExit", QStringLiteral("E&xit"));

    QMenu *config = window->menuBar()->addMenu(QStringLiteral("&Config"));
    config->setObjectName(QStringLiteral("MnuConfig"));
    MnuConfig = config;
    const QIcon checkMark = checkMarkIcon(window->palette());
    static constexpr std::array<const char *, kComPorts> kPortNames = {
        "MnuCom1", "MnuCom2", "MnuCOM3", "MnuCOM4", "MnuCOM5", "MnuCOM6"};
    for (int i = 0; i < kComPorts; ++i) {
        QAction *item = addItem(config, kPortNames[i], QStringLiteral("COM &%1").arg(i + 1));
        item->setCheckable(true);
        item->setChecked(i == 0); // the design's check mark
        item->setIcon(checkMark);
        MnuCom[i] = item;
    }
    MnuSPorts = config->addSeparator();
    MnuSPorts->setObjectName(QStringLiteral("MnuSPorts"));
    MnuSFind = config->addSeparator();
    MnuSFind->setObjectName(QStringLiteral("MnuSFind"));
    MnuFindTester = addItem(config, "MnuFindTester", QStringLiteral("&Find Tester"));
    MnuArchive = addItem(config, "MnuArchive", QStringLiteral("&Archive..."));

    QMenu *help = window->menuBar()->addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("MnuHelp"));
    MnuGuide = addItem(help, "MnuGuide", QStringLiteral("User &Guide")); // addition, before About
    MnuAbout = addItem(help, "MnuAbout", QStringLiteral("&About"));
}

void Form1Controls::buildToolbar(QMainWindow *window)
{
    Toolbar1 = new QToolBar(window->centralWidget());
    Toolbar1->setObjectName(QStringLiteral("Toolbar1"));
    Toolbar1->setMovable(false);
    Toolbar1->setFloatable(false);
    Toolbar1->setIconSize(QSize(16, 16));
    Toolbar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    Toolbar1->setGeometry(twipsRect(0, 0, 10425, 360));

    struct ButtonDesign {
        const char *key; // empty: separator; otherwise also the icon's name
        const char *toolTip;
    };
    static constexpr std::array<ButtonDesign, kButtons> kDesign = {{
        {"", ""},
        {"link", "Down Load Data from TORQUE METER"},
        {"", ""},
        {"open", "Open Torque File"},
        {"save", "Save Torque File"},
        {"", ""},
        {"savetext", "Export Data to Microsoft Excel"},
        {"", ""},
        {"about", "About This Program"},
        {"", ""},
    }};
    for (const auto &design : kDesign) {
        const QString key = QLatin1String(design.key);
        QAction *action;
        if (key.isEmpty()) {
            action = Toolbar1->addSeparator();
        } else {
            action = Toolbar1->addAction(programIcon(key), QLatin1String(design.toolTip));
            action->setToolTip(QLatin1String(design.toolTip));
            action->setData(key);
        }
        m_buttons << action;
    }
    // Additions keep the designed buttons' numbers by coming after them.
    QAction *analysis = Toolbar1->addAction(programIcon(QStringLiteral("analysis")),
                                            QStringLiteral("Readings Analysis and Report"));
    analysis->setToolTip(QStringLiteral("Readings Analysis and Report"));
    analysis->setData(QStringLiteral("analysis"));
    m_buttons << analysis;
    Toolbar1->raise(); // Frame1's top edge lies under the toolbar, as designed
}
