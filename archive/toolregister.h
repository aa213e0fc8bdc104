#pragma once

// The register of torque tools and their checks, kept as events of the archive: a tool added,
// a tool corrected (a new event naming the one it corrects and why), a check, a signature on a
// check. Nothing is changed in place; the register's state is the fold of those events in
// sequence order.

#include "archive.h"
#include "toolcertificate.h"
#include "toolcheck.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// A stored check with the signatures given to it.
struct CheckRecord {
    QString eventId;
    QString hash; // of the check event; signatures name it
    qint64 seq = 0;
    QString toolId;
    QDateTime checked; // with the zone of the station that checked
    CheckVerdict verdict = CheckVerdict::Incomplete;
    QDate nextDue;
    QJsonObject content; // the whole check as stored (checkJson() and its source)
    QList<CheckSignature> signatures;
};

// A tool as the register holds it now, with the events behind it.
struct ToolState {
    Tool tool;
    QString eventId;            // the event that added it
    QString lastEventId;        // the event of its current values (the addition or a correction)
    QDateTime added;            // UTC
    QList<StoredEvent> history; // its addition and corrections, oldest first
    std::optional<CheckRecord> lastCheck;

    // Never checked, or the next due date is today or earlier.
    bool due(const QDate &today) const;
};

struct RegisterRead {
    QList<ToolState> tools;    // by id
    QList<CheckRecord> checks; // in sequence order
    QString error;

    const ToolState *tool(const QString &id) const;
    const CheckRecord *check(const QString &eventId) const;
};

// What a check was made from: an archived download or import, named by its event.
struct CheckSource {
    QString downloadEventId; // empty when the readings were not archived
    QString fileName;
    QString fileSha256; // of the torque file, 64 hex digits
};

class ToolRegister {
public:
    explicit ToolRegister(Archive &archive)
        : m_archive(archive)
    {}

    [[nodiscard]] RegisterRead read() const;

    // Adds a tool. Refused, with nothing stored, when toolProblem() finds one or the id is taken.
    [[nodiscard]] AppendResult addTool(const Tool &tool);
    // Stores new values of a registered tool as a correction of its current event.
    [[nodiscard]] AppendResult correctTool(const Tool &tool, const QString &reason);
    // The archived download or import holding these torque file bytes, found by their SHA-256;
    // when the archive does not hold them yet they are archived now as an import.
    [[nodiscard]] QString sourceOf(const QByteArray &torqueFile, const QString &fileName,
                                   CheckSource *source);
    // Stores a check of a registered tool; the check's tool values are stored with it.
    [[nodiscard]] AppendResult saveCheck(const CheckResult &check, const CheckSource &source);
    // Signs a stored check: the typed full name, its meaning ("checked" or "approved"), the
    // login name and the time with its zone (now and the user's login when left empty), and the
    // hash of the check event.
    [[nodiscard]] AppendResult sign(const QString &checkEventId, const QString &fullName,
                                    const QString &meaning, const QDateTime &signedAt = {},
                                    const QString &login = {});

private:
    Archive &m_archive;
};

// The signature meanings a signer may give.
const QStringList &signatureMeanings();
