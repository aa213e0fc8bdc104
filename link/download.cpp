#include "download.h"

#include "displaytext.h"
#include "session.h"

#include <QDateTime>
#include <QMap>

#include <utility>

namespace {

// Why one reading did not arrive.
struct Failure {
    ExchangeFailure kind = ExchangeFailure::None;
    QString reason;
};

// Consecutive missing readings that failed the same way share one line; the reason shown is the
// first one's, which names its reading.
QList<MissingReadings> groupByFailure(const QList<int> &missing, const QMap<int, Failure> &failures)
{
    QList<MissingReadings> groups;
    ExchangeFailure groupKind = ExchangeFailure::None;
    int previous = 0;
    for (int n : missing) {
        const Failure failure = failures.value(n);
        if (groups.isEmpty() || failure.kind != groupKind || n != previous + 1) {
            groups.append({{}, failure.reason});
            groupKind = failure.kind;
        }
        groups.last().readings << n;
        previous = n;
    }
    return groups;
}

} // namespace

QStringList DownloadOutcome::messages() const
{
    if (aborted)
        return {};
    if (!dumped)
        return {dumpFailedText(dumpError)};
    QStringList texts;
    if (stopped || !missing.isEmpty())
        texts << missingReadingsReport(missing, held, missingReasons, stopped);
    if (capped)
        texts << readingsLeftInTesterText(recordCount);
    return texts;
}

Download::Download(Session &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{}

void Download::stop()
{
    if (m_running)
        m_session.requestStop();
}

bool Download::stopRequested() const
{
    return m_running && m_session.stopRequested();
}

DownloadOutcome Download::run(const Hooks &hooks)
{
    DownloadOutcome outcome;
    if (m_running)
        return outcome;
    m_running = true;
    const auto ended = [&] {
        m_running = false;
        outcome.aborted = m_session.aborted();
        if (!outcome.aborted)
            emit finished(outcome);
        return outcome;
    };

    outcome.dumped = m_session.DumpSystem();
    if (m_session.aborted())
        return ended();
    if (!outcome.dumped) {
        outcome.dumpError = m_session.lastError();
        return ended();
    }
    const TorqueImage &image = m_session.torqueImage();
    outcome.recordCount = image.RecordCount;
    outcome.held = image.heldReadings();
    outcome.capped = image.readingsCapped();
    if (hooks.dumped)
        hooks.dumped(image);

    QMap<int, Failure> failures;
    {
        const auto connection = connect(
            &m_session, &Session::readingFetched, this, [&](int n, int total, bool arrived) {
                if (!arrived)
                    failures.insert(n, {m_session.lastFailure(), m_session.lastError()});
                if (hooks.fetched)
                    hooks.fetched(n, total, arrived);
            });
        outcome.missing = m_session.FetchAllRecords();
        disconnect(connection);
    }
    if (m_session.aborted())
        return ended();
    // Readings never asked for after a stop: the session says before which one it stopped.
    for (int n : std::as_const(outcome.missing)) {
        if (!failures.contains(n))
            failures.insert(n, {ExchangeFailure::Stopped, m_session.lastError()});
    }
    outcome.stopped = m_session.stopRequested();

    if (hooks.pace && !outcome.stopped)
        hooks.pace();
    if (m_session.aborted())
        return ended();
    outcome.stopped = m_session.stopRequested();
    if (hooks.showing)
        hooks.showing();
    if (m_session.aborted())
        return ended();
    // After a stop no further command goes to the tester.
    if (!outcome.stopped && image.RecordCount > 0) {
        if (m_session.FetchRecord(1))
            outcome.missing.removeAll(1);
        if (m_session.aborted())
            return ended();
    }
    outcome.stopped = m_session.stopRequested();
    if (hooks.shown)
        hooks.shown();
    if (m_session.aborted())
        return ended();

    outcome.missingReasons = groupByFailure(outcome.missing, failures);
    if (!outcome.missing.isEmpty())
        outcome.fetchError = failures.value(outcome.missing.first()).reason;
    outcome.imageBytes = image.toFileBytes();
    m_session.announceImage(downloadSourceText(m_session.portName(), QDateTime::currentDateTime()));
    return ended();
}
