#pragma once

#include "archive.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TrendChart;

// "Download History": the archived downloads, newest first, filtered by serial number or model
// and a date range; the selected one can be opened in the main window, and its tester's trend is
// drawn below. It also shows the last verification of the archive's chain and runs one.
// Non-modal; it reads the archive where the settings in force point, each time it refreshes.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    // At most this many downloads are listed; a filter finds older ones.
    static constexpr int kMaxRows = 1000;

    explicit HistoryWindow(QWidget *parent = nullptr);
    ~HistoryWindow() override;

    // Lists the downloads again (after a download was archived, or the settings changed).
    void refresh();
    // The same while the window is shown; a hidden one refreshes when it is shown again.
    void refreshIfShown();
    // Hands the selected download's torque file to openRequested().
    void openSelected();
    // Walks the archive's chain, keeps the verdict and shows it.
    void verify();

    QTableWidget *table() const { return m_table; }
    TrendChart *trendChart() const { return m_trend; }
    // Archive ids of the listed rows, top to bottom.
    QList<qint64> listedIds() const;

signals:
    // The torque file of an archived download, named for messages.
    void openRequested(const QByteArray &torqueFile, const QString &name);

private:
    // The archive where the settings point, opened once per location; nullptr with the reason
    // shown when it cannot be opened.
    Archive *archive();
    DownloadsRead query(Archive &archive) const;
    void showTrend();
    void showVerification(Archive &archive);
    void showStatus(const QString &text);

    std::unique_ptr<Archive> m_archive;
    QString m_location; // text of m_archive's location
    QLineEdit *m_filter = nullptr;
    QCheckBox *m_fromCheck = nullptr;
    QDateEdit *m_from = nullptr;
    QCheckBox *m_toCheck = nullptr;
    QDateEdit *m_to = nullptr;
    QTableWidget *m_table = nullptr;
    QPushButton *m_open = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_verdict = nullptr;
    TrendChart *m_trend = nullptr;
};
