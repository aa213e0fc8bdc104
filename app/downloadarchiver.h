#pragma once

#include "spool.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

// Keeps the window's downloads in the archive. Each entry is stored on a thread of its own, in
// the order handed over, so a slow or unreachable database never holds up the window; an entry
// the archive cannot take waits in the spool (spool.h) and goes in at the next successful store.
class DownloadArchiver : public QObject {
    Q_OBJECT
public:
    explicit DownloadArchiver(QObject *parent = nullptr);
    // Waits for the entries handed over to be stored or spooled: none is lost at exit.
    ~DownloadArchiver() override;

    // Hands a downloaded torque file (26110 bytes) over and returns at once. Reads the archive
    // settings now; returns false and stores nothing when archiving is switched off.
    bool archive(const QByteArray &torqueFile, const QString &fileName = {});
    // Entries handed over and not yet stored or spooled.
    int pending() const { return m_pending; }

signals:
    // One entry was stored, or kept in the spool, or neither (the message says why).
    void finished(const ArchiveOutcome &outcome);

private:
    QThread m_thread;
    QObject *m_worker = nullptr; // lives on m_thread
    int m_pending = 0;
};
