#include "toolregister.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>

namespace {

QString newEventId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

AppendResult refused(const QString &message)
{
    AppendResult result;
    result.error = message;
    return result;
}

} // namespace

const QStringList &signatureMeanings()
{
    static const QStringList meanings = {QStringLiteral("checked"), QStringLiteral("approved")};
    return meanings;
}

bool ToolState::due(const QDate &today) const
{
    return !lastCheck || !lastCheck->nextDue.isValid() || lastCheck->nextDue <= today;
}

const ToolState *RegisterRead::tool(const QString &id) const
{
    for (const ToolState &state : tools)
        if (state.tool.id == id)
            return &state;
    return nullptr;
}

const CheckRecord *RegisterRead::check(const QString &eventId) const
{
    for (const CheckRecord &record : checks)
        if (record.eventId == eventId)
            return &record;
    return nullptr;
}

RegisterRead ToolRegister::read() const
{
    RegisterRead out;
    const EventsRead events = m_archive.events();
    if (!events.error.isEmpty()) {
        out.error = events.error;
        return out;
    }
    QList<ToolState> tools;
    const auto toolIndex = [&](const QString &id) {
        for (qsizetype i = 0; i < tools.size(); ++i)
            if (tools[i].tool.id == id)
                return i;
        return qsizetype(-1);
    };
    for (const StoredEvent &event : events.events) {
        if (event.kind == EventKind::kTool) {
            const std::optional<Tool> tool = toolFromJson(event.content);
            // A second addition of an id (two stations at once) does not replace the first.
            if (!tool || toolIndex(tool->id) >= 0)
                continue;
            ToolState state;
            state.tool = *tool;
            state.eventId = event.eventId;
            state.lastEventId = event.eventId;
            state.added = event.takenAt;
            state.history.append(event);
            tools.append(state);
        } else if (event.kind == EventKind::kToolCorrection) {
            const std::optional<Tool> tool = toolFromJson(event.content);
            const qsizetype i = tool ? toolIndex(tool->id) : -1;
            if (i < 0)
                continue;
            tools[i].tool = *tool;
            tools[i].lastEventId = event.eventId;
            tools[i].history.append(event);
        } else if (event.kind == EventKind::kCheck) {
            CheckRecord record;
            record.eventId = event.eventId;
            record.hash = event.hash;
            record.seq = event.seq;
            record.content = event.content;
            record.toolId = event.content.value(QLatin1String("tool")).toString();
            record.checked = QDateTime::fromString(
                event.content.value(QLatin1String("checked")).toString(), Qt::ISODate);
            const QString verdict = event.content.value(QLatin1String("verdict")).toString();
            record.verdict = verdict == QLatin1String("pass")   ? CheckVerdict::Pass
                             : verdict == QLatin1String("fail") ? CheckVerdict::Fail
                                                                : CheckVerdict::Incomplete;
            record.nextDue = QDate::fromString(
                event.content.value(QLatin1String("next_due")).toString(), Qt::ISODate);
            out.checks.append(record);
        } else if (event.kind == EventKind::kSignature) {
            const QString checkId = event.content.value(QLatin1String("check_event")).toString();
            for (CheckRecord &record : out.checks) {
                if (record.eventId != checkId)
                    continue;
                CheckSignature signature;
                signature.loginName = event.content.value(QLatin1String("login")).toString();
                signature.fullName = event.content.value(QLatin1String("full_name")).toString();
                signature.meaning = event.content.value(QLatin1String("meaning")).toString();
                signature.signedAt = QDateTime::fromString(
                    event.content.value(QLatin1String("signed_at")).toString(), Qt::ISODate);
                signature.checkHash = event.content.value(QLatin1String("check_hash")).toString();
                record.signatures.append(signature);
            }
        }
    }
    for (const CheckRecord &record : std::as_const(out.checks)) {
        const qsizetype i = toolIndex(record.toolId);
        if (i >= 0)
            tools[i].lastCheck = record; // checks are in sequence order: the last one stays
    }
    std::sort(tools.begin(), tools.end(),
              [](const ToolState &a, const ToolState &b) { return a.tool.id < b.tool.id; });
    out.tools = tools;
    return out;
}

AppendResult ToolRegister::addTool(const Tool &tool)
{
    if (const QString problem = toolProblem(tool); !problem.isEmpty())
        return refused(problem);
    const RegisterRead current = read();
    if (!current.error.isEmpty())
        return refused(current.error);
    if (current.tool(tool.id))
        return refused(QStringLiteral("The tool id %1 is taken: use another id, or correct the "
                                      "tool.")
                           .arg(tool.id));
    return m_archive.appendEvent(EventKind::kTool, newEventId(), toolJson(tool));
}

AppendResult ToolRegister::correctTool(const Tool &tool, const QString &reason)
{
    if (const QString problem = toolProblem(tool); !problem.isEmpty())
        return refused(problem);
    if (reason.trimmed().isEmpty())
        return refused(QStringLiteral("A correction of tool %1 needs a reason.").arg(tool.id));
    const RegisterRead current = read();
    if (!current.error.isEmpty())
        return refused(current.error);
    const ToolState *state = current.tool(tool.id);
    if (!state)
        return refused(QStringLiteral("Tool %1 is not in the register.").arg(tool.id));
    if (state->tool == tool)
        return refused(QStringLiteral("Tool %1 already has these values.").arg(tool.id));
    return m_archive.appendEvent(EventKind::kToolCorrection, newEventId(), toolJson(tool),
                                 state->lastEventId, reason.trimmed());
}

QString ToolRegister::sourceOf(const QByteArray &torqueFile, const QString &fileName,
                               CheckSource *source)
{
    source->fileName = fileName;
    source->fileSha256 = ArchiveHash::sha256(torqueFile);
    QString error;
    const std::optional<bool> held = m_archive.holdsTorqueFile(torqueFile, &error);
    if (!held)
        return error;
    if (*held) {
        const DownloadsRead all = m_archive.downloads();
        if (!all.error.isEmpty())
            return all.error;
        for (const DownloadSummary &download : all.downloads)
            if (download.fileSha256 == source->fileSha256) {
                source->downloadEventId = download.eventId;
                if (source->fileName.isEmpty())
                    source->fileName = download.fileName;
                return {};
            }
    }
    DownloadInput input;
    input.eventId = newEventId();
    input.source = EventKind::kImport;
    input.fileName = fileName;
    input.torqueFile = torqueFile;
    const AppendResult stored = m_archive.archiveDownload(input);
    if (!stored.ok())
        return stored.error;
    source->downloadEventId = stored.event->eventId;
    return {};
}

AppendResult ToolRegister::saveCheck(const CheckResult &check, const CheckSource &source)
{
    const RegisterRead current = read();
    if (!current.error.isEmpty())
        return refused(current.error);
    const ToolState *state = current.tool(check.tool.id);
    if (!state)
        return refused(QStringLiteral("Tool %1 is not in the register: add it before saving a "
                                      "check of it.")
                           .arg(check.tool.id));
    QJsonObject content = checkJson(check);
    content.insert(QStringLiteral("tool_event"), state->lastEventId);
    QJsonObject from;
    from.insert(QStringLiteral("download_event"), source.downloadEventId);
    from.insert(QStringLiteral("file"), source.fileName);
    from.insert(QStringLiteral("sha256"), source.fileSha256);
    content.insert(QStringLiteral("source"), from);
    return m_archive.appendEvent(EventKind::kCheck, newEventId(), content);
}

AppendResult ToolRegister::sign(const QString &checkEventId, const QString &fullName,
                                const QString &meaning, const QDateTime &signedAt,
                                const QString &login)
{
    const QString name = fullName.simplified();
    if (name.isEmpty())
        return refused(QStringLiteral("A signature needs the signer's full name."));
    if (!signatureMeanings().contains(meaning))
        return refused(QStringLiteral("\"%1\" is not a meaning of a signature: use %2.")
                           .arg(meaning, signatureMeanings().join(QStringLiteral(" or "))));
    const AppendResult check = m_archive.event(checkEventId);
    if (!check.ok())
        return refused(check.error);
    if (check.event->kind != EventKind::kCheck)
        return refused(
            QStringLiteral("Event %1 is not a check: only checks are signed.").arg(checkEventId));
    const QDateTime at = signedAt.isValid() ? signedAt : QDateTime::currentDateTime();
    QJsonObject content;
    content.insert(QStringLiteral("check_event"), checkEventId);
    content.insert(QStringLiteral("check_hash"), check.event->hash);
    content.insert(QStringLiteral("tool"), check.event->content.value(QLatin1String("tool")));
    content.insert(QStringLiteral("full_name"), name);
    content.insert(QStringLiteral("meaning"), meaning);
    content.insert(QStringLiteral("login"), login.isEmpty() ? archiveLogin() : login);
    content.insert(QStringLiteral("signed_at"),
                   at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs));
    EventInput input;
    input.kind = EventKind::kSignature;
    input.eventId = newEventId();
    input.content = content;
    input.takenAt = at;
    input.login = login;
    return m_archive.appendEvent(input);
}
