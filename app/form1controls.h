#pragma once

#include <QList>
#include <QString>

#include <array>

class QAction;
class QIcon;
class QGroupBox;
class QLabel;
class QMainWindow;
class QMenu;
class QPalette;
class QProgressBar;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The designed controls of the main window, named as designed, created and placed in one place.
// Positions and sizes are the designed ones in twips, shown at 15 twips a pixel. The window's
// own file holds behaviour only.
struct Form1Controls {
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kComPorts = 6;   // "COM &1" .. "COM &6"
    static constexpr int kGridRows = 200; // below the header row
    static constexpr int kGridColumns = 5;
    static constexpr int kButtons = 10; // as designed; additions follow from button 11

    QToolBar *Toolbar1 = nullptr;
    QTableWidget *Grid1 = nullptr; // the header is the designed row 0; table row r is row r + 1
    QGroupBox *Frame1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QGroupBox *Frame3 = nullptr;
    QGroupBox *Frame4 = nullptr;
    QGroupBox *Frame5 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label11 = nullptr;
    QLabel *Label12 = nullptr;
    QTreeWidget *TreeView1 = nullptr;
    QProgressBar *Progress1 = nullptr;
    QLabel *Bar1 = nullptr;         // the status bar's text
    QList<QTreeWidgetItem *> nodes; // the ten settings nodes in the order Form_Load adds them

    QAction *MnuDownLoad = nullptr;
    QAction *MnuOpen = nullptr;
    QAction *MnuSave = nullptr;
    QAction *MnuExport = nullptr;
    QAction *MnuAnalysis = nullptr;  // addition: "&Analysis and Report...", and button 11
    QAction *MnuHistory = nullptr;   // addition: "Download &History..."
    QAction *MnuCheckTool = nullptr; // addition: "&Check Tool..."
    QAction *MnuExit = nullptr;
    QAction *MnuGuide = nullptr; // addition: "User &Guide" in the Help menu, before "&About"
    QAction *MnuAbout = nullptr;
    std::array<QAction *, kComPorts> MnuCom{}; // MnuCom1, MnuCom2, MnuCOM3 .. MnuCOM6

    // Additions to the Config menu, below the six port items: the detected ports between two
    // separators (rebuilt by the window whenever the menu opens), then "&Find Tester".
    QMenu *MnuConfig = nullptr;
    QAction *MnuSPorts = nullptr; // separator above the detected ports
    QAction *MnuSFind = nullptr;  // separator above Find Tester
    QAction *MnuFindTester = nullptr;
    QAction *MnuArchive = nullptr; // addition: "&Archive...", after Find Tester
    QList<QAction *> MnuPorts;     // one per detected port, in menu order; data(): its path

    // Toolbar1's buttons by designed number 1..10 (separators included); nullptr outside.
    QAction *button(int n) const;

    // Grid1's text by designed row (0: the header) and column 0..4; empty outside.
    QString gridText(int row, int column) const;

    // Builds every designed control of `window` (central widget, menus, toolbar, status bar).
    void build(QMainWindow *window);

    static int toPixels(float twips);

private:
    void buildClientArea(QMainWindow *window);
    void buildMenus(QMainWindow *window);
    void buildToolbar(QMainWindow *window);

    QList<QAction *> m_buttons;
};

// The port items' check mark: a tick in the checked state and nothing at all in the unchecked
// one, so no style draws an empty box beside the items that are not selected.
QIcon checkMarkIcon(const QPalette &palette);
