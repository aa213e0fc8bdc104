#pragma once

#include <QList>
#include <QString>

class Session;

// What a download brought in.
struct DownloadOutcome {
    bool dumped = false;  // the system block arrived and was decoded
    int held = 0;         // readings the image holds: RecordCount clamped to 0..200
    bool capped = false;  // the tester claims more readings than the image can hold
    QList<int> missing;   // readings that did not arrive, ascending
    QString dumpError;    // why the system dump failed
    QString fetchError;   // why the first missing reading did not arrive
    bool stopped = false; // the operator stopped the download; what arrived is kept

    // Every reading the image can hold is in its own slot.
    bool complete() const { return dumped && missing.isEmpty(); }
};

// The download as the window and varnix-cli both run it: the system dump, every reading in
// order, then reading 1 once more (the window does that from its display routine). The caller
// drives its own display between the steps; the outcome and its texts are the same for both.
class Download {
public:
    explicit Download(Session &session);

    // Step 1. False when no valid system block arrived; outcome().dumpError says why.
    bool DumpSystem();
    // Step 2: readings 1..held; a slot that got no reply is emptied and listed as missing.
    void FetchAllRecords();
    // Step 3: reading 1 again, which clears it from the missing list when it arrives now.
    // Nothing is sent when the image holds no readings or the download was stopped.
    void fetchFirstAgain();
    // Announces the new image once the dump succeeded.
    void finish();

    const DownloadOutcome &outcome() const { return m_outcome; }

private:
    Session &m_session;
    DownloadOutcome m_outcome;
};
