#pragma once

#include "portdiscovery.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>

#include <memory>

class QSerialPort;

// How the probe of one port ended.
enum class ProbeResult {
    Pending,
    Found,      // a system block arrived and decodes
    OpenFailed, // missing, busy, no permission...; the reason says which
    Silent,     // nothing arrived within the time-out
    NotATester, // something answered, but not with a system block that decodes
    LineLost,   // the device went away while the probe waited
    Stopped,    // cancelled
};

struct PortProbeOutcome {
    PortCandidate candidate;
    ProbeResult result = ProbeResult::Pending;
    QString reason;   // why the port is not the tester's, naming the device where it helps
    QByteArray block; // Found: the system block
};

// Looks for the tester on several ports at once: opens each (9600 8N1, no flow control), sends
// "DUMP SYS" CR once and nothing else, and listens. A port whose answer is recognised as the
// system dump with a block that decodes (systemBlockProblem) holds a tester; a port that cannot
// be opened, stays silent for `timeoutMs` or answers anything else ends with its reason. Every
// probe is waited out, so two testers are both found. Never blocks: the ports are read as data
// arrives, and the whole search ends within `timeoutMs`.
// Uses its own ports, never the session's; the caller makes sure no exchange runs meanwhile.
class PortProbe : public QObject {
    Q_OBJECT
public:
    PortProbe(const QList<PortCandidate> &candidates, int timeoutMs, QObject *parent = nullptr);
    ~PortProbe() override;

    // Opens every port and sends the command. finished() follows, also when nothing could open.
    void start();
    // Stops every probe still waiting; finished() follows.
    void cancel();
    // start(), then waits on a local event loop until finished (the command line's way).
    void run();

    bool isRunning() const { return m_running; }
    const QList<PortProbeOutcome> &outcomes() const { return m_outcomes; }
    // The outcome of the one port where a tester answered; nullptr when none or several did.
    const PortProbeOutcome *found() const;
    // Every port where a tester answered, in candidate order.
    QList<PortProbeOutcome> testers() const;

    // "The tester (VT-200 Digital) answers on COM3 (/dev/pts/4)."
    QString foundText() const;
    // Several testers answered: "Testers answer on 2 ports:" and one line per port
    // (testerCaption()).
    QString severalFoundText() const;
    // "COM3 (/dev/pts/4) - VT-200 Digital, serial number VT2024-000315"
    static QString testerCaption(const PortProbeOutcome &outcome);
    // "No tester answered "DUMP SYS" on these ports:" and one line per port with its reason.
    QString notFoundText() const;

signals:
    // Another port's probe ended: `done` of `total`.
    void progress(int done, int total);
    // Every probe has ended. Always delivered from the event loop, never from inside start();
    // a receiver that is done with the probe deletes it with deleteLater().
    void finished();

private:
    struct Line;
    void openAndSend(int i);
    void readFrom(int i);
    void end(int i, ProbeResult result, const QString &reason);
    void timedOut();
    void stopPending(const QString &reason);
    void finishWhenDone();

    QList<PortProbeOutcome> m_outcomes;
    std::vector<std::unique_ptr<Line>> m_lines;
    int m_timeoutMs;
    QTimer m_timer;
    int m_done = 0;
    bool m_running = false;
    bool m_finishQueued = false;
};
