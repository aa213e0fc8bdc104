#pragma once

#include "simoptions.h"
#include "tester.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>

// The tester's end of the serial line: a pseudo-terminal master, a slave descriptor kept open so
// the master never sees a hang-up while the program has the port closed, and the queue of reply
// bytes with their delivery times.
class PtyLine {
public:
    using Clock = std::chrono::steady_clock;

    PtyLine(SimOptions::Delivery delivery, int pieceSize, QString link);
    ~PtyLine();
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    // Opens the pseudo-terminal, points the link at it and returns the path to announce; empty
    // on failure with errorString() set.
    QString open();
    // Closes master and slave, so the device disappears, and removes the link.
    void closeLine();
    // A new pseudo-terminal in place of the closed one (opened before the old one is released,
    // so it gets another name), the link re-pointed. Returns the path to announce.
    QString reopen();
    bool isOpen() const { return m_master >= 0; }
    int masterFd() const { return m_master; }
    QString errorString() const { return m_error; }

    // Reads what the program wrote; empty when nothing is waiting.
    QByteArray read();
    // Queues a reply. Whatever of an earlier reply has not left yet is dropped: the tester
    // abandons it for the new command; but a late reply or junk still queued is finished first
    // and the new reply follows it.
    void send(const Reply &reply);

    // Writes what is due. Returns true when the line was closed by a reply (--close-at).
    bool service();
    // How long until service() has something to do; -1 when nothing is queued.
    int msUntilDue() const;
    // True when the queue waits for the master to accept more bytes.
    bool wantsWrite() const;

    // Removes the link if it still points at our device.
    void removeLink();

private:
    struct Chunk {
        QByteArray bytes;
        std::chrono::microseconds gap{0}; // after the previous chunk was due (or was read)
        bool afterRead = false;           // wait until the program has read everything before
        bool close = false;               // close the line once this chunk is out
    };

    void appendSegment(const QByteArray &bytes, qsizetype gluedTail, bool afterRead,
                       std::chrono::microseconds firstGap = {});
    bool openPty(int &master, int &slave, QString &device);
    int slaveQueued() const;
    bool pointLink();

    SimOptions::Delivery m_delivery;
    int m_pieceSize;
    QString m_link;
    QString m_device;
    QString m_error;
    int m_master = -1;
    int m_slave = -1;

    QList<Chunk> m_queue;
    bool m_finishQueue = false; // the queue holds a late reply or junk: later replies go behind
    bool m_headStarted = false;
    bool m_waitingForRead = false;
    Clock::time_point m_lastDue;
    Clock::time_point m_headDue;
    Clock::time_point m_readCheckFrom;
    Clock::time_point m_readDeadline;
};
