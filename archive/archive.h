#pragma once

#include "archivelocation.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

// The archive: an append-only log of events in an SQLite file or a PostgreSQL database.
//
// Every event (a download, an import, a tool, a check, a signature, a correction ...) gets the
// next sequence number and a SHA-256 hash over its whole content and the hash of the event
// before it, so any later edit, deletion or reordering is found by verify(). Nothing stored is
// ever changed or removed: a correction is a new event that names the event it corrects and why,
// and the current state of a thing is the fold of its events in sequence order.
//
// Event ids are chosen by the caller (a UUID), so that a retry of the same entry, from the spool
// or after a lost reply, stores nothing a second time.
//
// One Archive is one database connection for the thread that opened it. Several processes may
// append at once: appends are serialised on the chain head and the chain stays linear.
// No function throws; failures come back as a message naming the archive and what failed.

// Kinds of the program's own events. Downloads and imports are stored by archiveDownload(), all
// others by appendEvent().
namespace EventKind {
inline const QString kDownload = QStringLiteral("download");
inline const QString kImport = QStringLiteral("import");
inline const QString kTool = QStringLiteral("tool");
inline const QString kToolCorrection = QStringLiteral("tool-correction");
inline const QString kCheck = QStringLiteral("check");
inline const QString kCheckWithdrawal = QStringLiteral("check-withdrawal");
inline const QString kSignature = QStringLiteral("signature");
} // namespace EventKind

// What a caller hands to appendEvent(). Empty header fields are filled in: takenAt with the
// current time, station with the host name, login with the user's login name.
struct EventInput {
    QString kind;
    QString eventId;     // unique, chosen by the caller (QUuid); required
    QJsonObject content; // the event's own data; hashed as compact JSON with sorted keys
    QString corrects;    // event id this event corrects; empty for none
    QString reason;      // why (required with `corrects`)
    QDateTime takenAt;   // when it happened, stored as UTC
    QString station;
    QString login;
};

// An event as stored. For downloads and imports `content` holds the download's summary fields
// (id, source, file, model, serial ...); the readings and the torque file are read with
// download().
struct StoredEvent {
    qint64 seq = 0;
    QString eventId;
    QString kind;
    QDateTime takenAt; // UTC
    QString station;
    QString login;
    QString corrects; // empty for none
    QString reason;
    QJsonObject content;
    QString contentHash;  // SHA-256 of the canonical content, 64 hex digits
    QString previousHash; // hash of event seq - 1 (64 zeros for the first event)
    QString hash;         // SHA-256 over this event and previousHash, 64 hex digits
};

struct AppendResult {
    std::optional<StoredEvent> event; // set on success
    bool alreadyStored = false;       // the event id was stored before; nothing was added
    bool sameContent = false;         // onlyNewContent: these bytes are archived already;
                                      // nothing was added and `event` is empty
    QString error;                    // names the archive and what failed
    bool ok() const { return event.has_value() || sameContent; }
};

struct EventsRead {
    QList<StoredEvent> events; // in sequence order
    QString error;
};

// A download or import to archive. The typed fields (model, serial, readings ...) are derived
// from the torque file.
struct DownloadInput {
    QString eventId;       // unique, chosen by the caller
    QString source;        // EventKind::kDownload or EventKind::kImport
    QString fileName;      // the torque file's name where there is one
    QByteArray torqueFile; // the whole 26110-byte torque file as written or read
    QDateTime takenAt;     // empty: now
    QString station;       // empty: the host name
    QString login;         // empty: the login name
    // Imports: store nothing when a torque file with the same bytes is archived already
    // (decided under the chain lock, so two importers never both store it).
    bool onlyNewContent = false;
};

// One archived download, without its readings.
struct DownloadSummary {
    qint64 id = 0;
    QString eventId;
    QDateTime takenAt; // UTC
    QString station;
    QString login;
    QString source;   // "download" or "import"
    QString fileName; // may be empty
    QString model;    // fields of the torque file, Latin-1, trimmed
    QString serial;
    QString firmware;
    QJsonObject settings; // mode, unit, autoMemory, arLevel, gngUpper, gngLower, gngSound,
                          // decimalPlace
    QString mainUnit;     // the unit most readings carry
    int readings = 0;     // readings held (1..200)
    int missing = 0;      // of those, blank ones (did not arrive)
    QString fileSha256;   // of the torque file, 64 hex digits
};

struct ArchivedReading {
    int index = 0;               // 1..200
    QString torque;              // the torque text, trimmed; empty when missing
    std::optional<double> value; // empty when missing or unreadable
    QString unit;
    QString date; // as the tester gave it, trimmed
    QString time;
};

struct DownloadRead {
    std::optional<DownloadSummary> download;
    QList<ArchivedReading> readings; // in index order
    QByteArray torqueFile;           // byte for byte as archived
    QString error;                   // names the id when it is not archived
};

// Conditions of downloads(); empty ones do not restrict.
struct DownloadFilter {
    QString serial;  // exact
    QString model;   // exact
    QDateTime since; // taken at or after
    QDateTime until; // taken at or before
    int limit = 0;   // newest first; 0 for all
};

struct DownloadsRead {
    QList<DownloadSummary> downloads; // newest first
    QString error;
};

// One download's figures of its main unit.
struct TrendPoint {
    qint64 downloadId = 0;
    QDateTime takenAt;
    QString unit;
    int count = 0; // readings with a value in that unit
    std::optional<double> mean;
    std::optional<double> min;
    std::optional<double> max;
};

struct TrendRead {
    QList<TrendPoint> points; // oldest first
    QString error;
};

struct VerifyResult {
    bool ok = false;   // the whole chain matched
    qint64 count = 0;  // events checked (all of them when ok)
    QString headHash;  // hash of the last event when ok; empty for an empty archive
    qint64 badSeq = 0; // the first event that does not match (0 when ok or not an event)
    QString badEventId;
    QString problem; // what does not match, naming the event and the download it belongs to
    QString error;   // the archive could not be read at all
};

// The outcome of a verification, kept in the archive for the history window.
struct VerificationRecord {
    QDateTime verifiedAt;
    QString station;
    QString login;
    bool ok = false;
    qint64 count = 0;
    QString headHash;
    QString problem;
};

// One line of the audit trail.
struct TrailEntry {
    qint64 seq = 0;
    QDateTime takenAt;
    QString station;
    QString login;
    QString kind;
    QString subject; // what the event names ("download 12 MODEL SN-1 file.trq", a tool id ...)
    QString corrects;
    QString reason;
    QString eventId;
    QString hash;
};

struct TrailRead {
    QList<TrailEntry> entries; // in sequence order
    QString error;
};

class QSqlDatabase;
class Archive;

struct ArchiveOpen {
    std::unique_ptr<Archive> archive; // set on success
    QString error;                    // names the location and what failed
};

class Archive {
public:
    // The schema version this program writes.
    static constexpr int kSchemaVersion = 2;

    // Opens the archive, creating an SQLite file (and its folder) when missing and upgrading
    // an older schema in one transaction. A newer schema is refused. An existing file that is
    // not an SQLite database is named and left untouched. A read-only file is opened for
    // reading; appends to it fail with a message.
    [[nodiscard]] static ArchiveOpen open(const ArchiveLocation &location);
    // As open(), but creates or upgrades a new archive only up to `version` (tests of the
    // upgrade path).
    [[nodiscard]] static ArchiveOpen openAtVersion(const ArchiveLocation &location, int version);

    ~Archive();
    Archive(const Archive &) = delete;
    Archive &operator=(const Archive &) = delete;

    const ArchiveLocation &location() const { return m_location; }
    int schemaVersion() const { return m_version; }

    // Appends one event of any kind but "download" and "import". An event id already stored
    // returns that event with alreadyStored set. `corrects` must name a stored event.
    [[nodiscard]] AppendResult appendEvent(const EventInput &input);
    [[nodiscard]] AppendResult appendEvent(const QString &kind, const QString &eventId,
                                           const QJsonObject &content, const QString &corrects = {},
                                           const QString &reason = {});
    // Events of one kind (all kinds when empty), in sequence order.
    [[nodiscard]] EventsRead events(const QString &kind = {}) const;
    // One event by id; error when it is not stored.
    [[nodiscard]] AppendResult event(const QString &eventId) const;

    // Archives a download or an import: its event, its typed row, its readings and the torque
    // file, in one transaction. A torque file shorter than 26110 bytes is refused.
    [[nodiscard]] AppendResult archiveDownload(const DownloadInput &input);
    // Several at once in one transaction (imports); each result in input order. When one
    // fails nothing of the batch is stored and every result carries the error.
    [[nodiscard]] QList<AppendResult> archiveDownloads(const QList<DownloadInput> &inputs);

    [[nodiscard]] DownloadsRead downloads(const DownloadFilter &filter = {}) const;
    [[nodiscard]] DownloadRead download(qint64 id) const;
    // Whether a torque file with these bytes is archived already (by its SHA-256).
    [[nodiscard]] std::optional<bool> holdsTorqueFile(const QByteArray &torqueFile,
                                                      QString *error) const;
    // Mean, min and max of the main unit per download of one serial number, oldest first.
    [[nodiscard]] TrendRead trend(const QString &serial) const;

    // Walks the whole chain and recomputes every hash from the stored rows.
    [[nodiscard]] VerifyResult verify() const;
    // Keeps the outcome of a verification (an insert; nothing earlier changes).
    [[nodiscard]] QString recordVerification(const VerifyResult &result);
    // The last kept verification, if any.
    [[nodiscard]] std::optional<VerificationRecord> lastVerification(QString *error) const;

    // Every event from `since` on (all when invalid), in sequence order.
    [[nodiscard]] TrailRead trail(const QDateTime &since = {}) const;

private:
    Archive(const ArchiveLocation &location, const QString &connection);
    QSqlDatabase db() const;
    QString failure(const QString &what, const QString &why) const;
    QString beginAppend();
    QString commitAppend();
    void rollback();

    ArchiveLocation m_location;
    QString m_connection;
    int m_version = 0;
    bool m_readOnly = false;
};

// Helpers of the canonical forms, shared with the spool and the tests.
namespace ArchiveHash {
// 64 hex digits of SHA-256.
QString sha256(const QByteArray &bytes);
// Compact JSON with sorted keys: the canonical text of a content object.
QByteArray canonicalJson(const QJsonObject &object);
// The hash of the first event's "previous" event.
inline const QString kGenesis = QString(64, QLatin1Char('0'));
} // namespace ArchiveHash

// The station and login recorded when a caller gives none.
QString archiveStation();
QString archiveLogin();
// Times as stored: ISO 8601 UTC with milliseconds ("2026-12-13T05:40:55.123Z").
QString archiveTimeText(const QDateTime &time);
