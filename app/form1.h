#pragma once

#include "form1controls.h"
#include "portdiscovery.h"
#include "workbookexport.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <memory>

class Dialogs;
class AnalysisWindow;
class DownloadArchiver;
class HistoryWindow;
struct ArchiveOutcome;
class QShortcut;
class Download;
class PortProbe;
class QProgressDialog;
class Session;
class TorqueImage;
class ToolCheckWindow;
class QTableWidgetItem;

// The main window: identity labels and settings tree on the right, the readings table on the
// left, menus and toolbar for every command, progress and status bars. The designed controls are
// built by Form1Controls; this class reacts to the commands and drives the controls. The
// download itself runs below the window (Download), which the command line shares.
class Form1 : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 10000; // outer size, twips
    static constexpr int kMinHeight = 8595;

    Form1(Session &session, Dialogs &dialogs, QWidget *parent = nullptr);
    ~Form1() override;

    // The designed controls; also reachable by object name (Grid1, MnuDownLoad, MnuCOM3, ...).
    const Form1Controls &controls() const { return m_ui; }
    // The progress timer; tests may shorten its interval.
    QTimer &timer1() { return m_timer1; }

    // Runs the download (Download::run) with the window's part plugged in: the progress bar
    // paces the wait after the readings, ShowImage's two halves run around the second fetch of
    // reading 1, Escape stops it; then the outcome is told.
    void DownloadMemory();
    // Copies the image onto the window: identity, settings and an emptied table
    // (showSettings), then the readings (showReadings). At the end of a download the sequence
    // fetches reading 1 once more between the two.
    void ShowImage();
    void SelectComPort();

    void MnuDownLoad_Click();
    void MnuOpen_Click();
    // What "&Open" does once a name was chosen: reads the torque file at `path` and shows it, or
    // tells why it cannot and keeps the image and the window as they were.
    void openTorqueFile(const QString &path);
    // The same for torque file bytes kept elsewhere (the archive); `name` names them in messages.
    void openTorqueBytes(const QByteArray &bytes, const QString &name);
    void MnuSave_Click();
    void MnuExport_Click();
    // Opens the "Readings Analysis" window (one, non-modal), which then follows the image.
    void MnuAnalysis_Click();
    // Opens the "Download History" window (one, non-modal) on the archive.
    void MnuHistory_Click();
    // The archive's settings, in a dialog of their own that does not block the window.
    void MnuArchive_Click();
    // Opens the "Tool Check" window (one, non-modal), which then follows the image.
    void MnuCheckTool_Click();
    void MnuExit_Click();
    void MnuAbout_Click();
    // Hands the user guide (HTML) to the desktop's browser; says so when it is not installed or
    // nothing opens it.
    void MnuGuide_Click();
    // The user guide's file; by default the installed one (share/doc/varnix beside the program's
    // bin folder), or the one the build made when the program runs from its build tree.
    void setUserGuide(const QString &path) { m_userGuide = path; }
    const QString &userGuide() const { return m_userGuide; }
    void Toolbar1_ButtonClick(QAction *button);
    // Probes every port with "DUMP SYS" behind a progress dialog and selects the one where the
    // tester answers. Returns at once; the outcome is told when the probes have ended.
    void MnuFindTester_Click();
    bool findingTester() const { return m_probe != nullptr; }

    // Keeps every download that got a system block in the archive (main() hands one over);
    // without one downloads are not archived. The window does not own it.
    void setArchiver(DownloadArchiver *archiver);
    DownloadArchiver *archiver() const { return m_archiver; }

    // Where the Config menu's detected ports come from; the machine's by default.
    void setPortSource(PortSource source) { m_portSource = std::move(source); }

protected:
    void showEvent(QShowEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void connectCommands();
    void Form_Load();
    void Form_Resize();
    // The platform's frame around the client area (outer minus client size); empty until the
    // window manager has framed the window.
    QSize frameExtra() const;
    void settleOuterSize();
    void Form_Unload();
    void Timer1_Timer();
    void selectPort(int n);
    // Selects a detected port by the path it is opened with.
    void selectDevice(const QString &path);
    // Rebuilds the Config menu's detected port items; runs whenever the menu opens.
    void refreshPortItems();
    void findTesterFinished();
    // The device the selected port leads to.
    QString selectedDevice() const;
    void setStatus(const QString &text);
    // Grid1's item of table row `row`, created when the cell is first written.
    QTableWidgetItem *cellItem(int row, int column);
    // Save and export, menu items and buttons 5 and 7 together.
    void setImageCommandsEnabled(bool enabled);
    // Download, open and the port items; buttons 2 and 4.
    void setDownloadLocked(bool locked);
    bool refuseWhileDownloading(const QString &what);
    void reportCappedReadings(const QString &holder);
    // Shows an image read from a file or the archive, as Open does.
    void showOpenedImage(const TorqueImage &image, const QString &name);
    void archiveFinished(const ArchiveOutcome &outcome);
    void showSettings();
    void showReadings();

    Session &m_session;
    Dialogs &m_dialogs;
    WorkbookExport m_export;
    Form1Controls m_ui;
    QTimer m_timer1;
    QElapsedTimer m_timer1Clock; // since Timer1 started
    QString m_userGuide;
    AnalysisWindow *m_analysis = nullptr;   // made when first opened, so start-up reads no settings
    HistoryWindow *m_history = nullptr;     // likewise
    ToolCheckWindow *m_toolCheck = nullptr; // likewise; it opens the archive
    DownloadArchiver *m_archiver = nullptr;
    QLabel *m_archiveNote = nullptr; // beside the designed status text, after a spooled entry
    QShortcut *m_stopKey = nullptr;  // Escape, only while a download runs
    QLabel *m_stopHint = nullptr;    // beside the designed status text, only while it runs

    QSize m_loadSize; // client size Form_Load gave before the frame was known; empty once settled
    QSize m_layoutFrame; // the frame the layout was last computed with
    bool m_downloading = false;
    Download *m_download = nullptr; // while DownloadMemory runs
    bool m_portsLocked = false;     // setDownloadLocked's state, for port items made later
    PortSource m_portSource;
    std::unique_ptr<PortProbe> m_probe; // Find Tester's search while it runs
    QPointer<QProgressDialog> m_findProgress;
    bool m_findCancelled = false;
    bool m_closing = false; // Form_Unload ran: every wait ends, nothing more is done
};
