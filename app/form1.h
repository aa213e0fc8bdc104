#pragma once

#include "workbookexport.h"

#include <QList>
#include <QMainWindow>
#include <QTimer>

#include <array>

class Dialogs;
class Session;
class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QTableWidget;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

// The main window: identity labels and settings tree on the right, the readings table on the
// left, menus and toolbar for every command, progress and status bars. Positions and sizes are
// the designed ones in twips, shown at 15 twips a pixel.
//
// Grid1 shows the designed 201 rows as a fixed header (row 0) and 200 table rows (1..200);
// gridText(row, column) reads them by the designed row numbers.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kTwipsPerPixel = 15;
    static constexpr int kMinWidth = 10000; // outer size, twips
    static constexpr int kMinHeight = 8595;
    static constexpr int kGridRows = 200; // below the header row

    Form1(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);
    ~Form1() override;

    // The commands, also reachable by object name (MnuDownLoad, MnuCOM3, ...).
    QAction *menuItem(const QString &name) const;
    // Toolbar button 1..10 in display order (separators included); nullptr outside.
    QAction *toolbarButton(int n) const;
    QToolBar *toolbar() const { return m_toolbar; }

    QTableWidget *grid() const { return m_grid; }
    // Row 0 is the header row, rows 1..200 the readings.
    QString gridText(int row, int column) const;
    QTreeWidget *treeView() const { return m_tree; }
    // Settings node 1..10 in the order it was added.
    QTreeWidgetItem *node(int n) const;
    QLabel *label1() const { return m_label1; }
    QLabel *label11() const { return m_label11; }
    QLabel *label12() const { return m_label12; }
    QGroupBox *frame1() const { return m_frame1; }
    QProgressBar *progress1() const { return m_progress; }
    QString statusText() const;
    // The progress timer; tests may shorten its interval.
    QTimer &timer1() { return m_timer1; }
    bool downloading() const { return m_downloading; }

    void DownloadMemory();
    // Copies the image onto the window. With fetchFirstReading (the end of a download) reading 1
    // is fetched once more before the table is filled; returns true when that fetch got a reply.
    bool ShowImage(bool fetchFirstReading);
    void SelectComPort();

    void MnuDownLoad_Click();
    void MnuOpen_Click();
    void MnuSave_Click();
    void MnuExport_Click();
    void MnuExit_Click();
    void MnuAbout_Click();
    void Toolbar1_ButtonClick(QAction *button);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildControls();
    void buildMenus();
    void buildToolbar();
    void Form_Load();
    void Form_Resize();
    void Form_Unload();
    void Timer1_Timer();
    void selectPort(int n);
    void setStatus(const QString &text);
    // Save and export, menu items and buttons 5 and 7 together.
    void setImageCommandsEnabled(bool enabled);
    // Download, open and the port items; buttons 2 and 4.
    void setDownloadLocked(bool locked);
    bool refuseWhileDownloading(const QString &what);
    void reportMissingReadings(const QList<int> &missing, int total);
    void reportCappedReadings(const QString &source);

    Session &m_session;
    Dialogs &m_dialogs;
    WorkbookExport m_export;

    QToolBar *m_toolbar = nullptr;
    QTableWidget *m_grid = nullptr;
    QGroupBox *m_frame1 = nullptr;
    QLabel *m_label1 = nullptr;
    QLabel *m_label11 = nullptr;
    QLabel *m_label12 = nullptr;
    QTreeWidget *m_tree = nullptr;
    QList<QTreeWidgetItem *> m_nodes;
    QProgressBar *m_progress = nullptr;
    QLabel *m_bar1 = nullptr;
    QTimer m_timer1;

    QAction *m_mnuDownLoad = nullptr;
    QAction *m_mnuOpen = nullptr;
    QAction *m_mnuSave = nullptr;
    QAction *m_mnuExport = nullptr;
    QAction *m_mnuExit = nullptr;
    QAction *m_mnuAbout = nullptr;
    std::array<QAction *, 6> m_mnuCom{};
    QList<QAction *> m_buttons; // Toolbar1 buttons 1..10 at index 0..9

    QSize m_loadSize; // client size Form_Load gave before the platform's frame was known
    bool m_downloading = false;
    bool m_closing = false; // Form_Unload ran: every wait ends, nothing more is done
};
