#pragma once

#include "archive.h"

#include <QString>
#include <QStringList>

// Entries that could not be archived (server down, disk full, a locked or damaged file) wait in
// a folder, one file per event named by its event id, and are archived later by syncInto().
// Since the event id travels with the entry, an entry archived before (a sync that stopped
// between storing and removing it) is not stored twice.
class Spool {
public:
    explicit Spool(const QString &folder = defaultSpoolFolder());

    const QString &folder() const { return m_folder; }

    // Keeps an entry. Empty header fields (time, station, login) are filled in now, so the
    // archived event says when it happened, not when it was synchronised. Returns an empty
    // string or what failed.
    [[nodiscard]] QString keepDownload(const DownloadInput &input);
    [[nodiscard]] QString keepEvent(const EventInput &input);

    // Files of the waiting entries, oldest first.
    QStringList entries() const;

    struct SyncResult {
        int stored = 0;        // newly archived
        int alreadyStored = 0; // found archived already
        int left = 0;          // still waiting
        QStringList errors;    // each names the entry and what failed
    };
    // Archives every waiting entry, oldest first, and removes each once it is archived. Stops at
    // the first entry the archive refuses; an entry that cannot be read stays in place.
    SyncResult syncInto(Archive &archive);

private:
    QString entryPath(const QString &eventId) const;
    QString keep(const QString &eventId, const QJsonObject &entry);

    QString m_folder;
};

// What happened to one download handed to archiveOrSpool().
struct ArchiveOutcome {
    bool archived = false;       // stored (or found stored) in the archive
    bool spooled = false;        // kept in the spool for later
    QString message;             // why it could not be archived; empty when archived
    Spool::SyncResult spoolSync; // entries the successful connection took from the spool
};

// Archives a download at `location`; when that fails, keeps it in `spool`. After a successful
// store the waiting entries of the spool follow.
ArchiveOutcome archiveOrSpool(const ArchiveLocation &location, const DownloadInput &input,
                              Spool &spool);
