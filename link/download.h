#pragma once

#include "displaytext.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Session;
class TorqueImage;

// What a download brought in, and what the window and varnix-cli tell about it.
struct DownloadOutcome {
    bool dumped = false; // the system block arrived and was decoded
    int recordCount = 0; // readings the tester holds, as its system block says
    int held = 0;        // readings the image holds: RecordCount clamped to 0..200
    bool capped = false; // the tester holds more readings than the image can hold
    QList<int> missing;  // readings that did not arrive, ascending
    QList<MissingReadings> missingReasons; // the missing readings grouped by what failed
    QString dumpError;                     // why the system dump failed
    QString fetchError;                    // why the first missing reading did not arrive
    bool stopped = false; // the operator stopped the download; what arrived is kept
    bool aborted = false; // the program is ending; nobody is told anything
    // The image at the end in torque file form (26110 bytes), the same bytes "Save" writes;
    // empty when no system block arrived.
    QByteArray imageBytes;

    // Every reading the tester holds is in its own slot.
    bool complete() const { return dumped && missing.isEmpty() && !capped; }
    // The messages for the operator, in order; none after a complete download. The window
    // shows each in a message box, varnix-cli prints each on stderr.
    QStringList messages() const;
};

// The download, one sequence for the window and varnix-cli alike. run() sends, in this order:
// "DUMP SYS"; when the block arrived, "M#nnn" for every reading the image can hold; then, after
// the face's pace, reading 1 once more. A face plugs into the steps through Hooks and never
// drives them.
class Download : public QObject {
    Q_OBJECT
public:
    // Every hook may be empty. They run on the event thread inside run().
    struct Hooks {
        // The system block arrived and was decoded; the readings follow.
        std::function<void(const TorqueImage &image)> dumped;
        // Reading n of total was asked for; `arrived` says whether its reply came.
        std::function<void(int n, int total, bool arrived)> fetched;
        // Every reading was asked for once; returns when the face lets the sequence go on
        // (the window waits for its progress bar here). stop() ends this wait's purpose: the
        // face should return when stopRequested() is true.
        std::function<void()> pace;
        // Before reading 1 is fetched again (also when it is not, after a stop or with no
        // readings): the window shows the identity and settings and empties the table.
        std::function<void()> showing;
        // After reading 1 again: the image is final; the window fills the table.
        std::function<void()> shown;
    };

    explicit Download(Session &session, QObject *parent = nullptr);

    // Runs the whole sequence and returns its outcome; finished() carries the same. After the
    // program began to end (Session::abort()) it returns at once with `aborted` set and no hook
    // runs any more.
    DownloadOutcome run(const Hooks &hooks = {});
    bool isRunning() const { return m_running; }
    // The operator stops the download (Escape): the waiting exchange ends at once, no further
    // command is sent, what arrived is kept and the rest is reported missing.
    void stop();
    bool stopRequested() const;

signals:
    // The sequence has ended, with data or without; also when stopped. Not after an abort.
    // This is where the downloaded image can be handed on (an archive).
    void finished(const DownloadOutcome &outcome);

private:
    Session &m_session;
    bool m_running = false;
};
