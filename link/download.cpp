#include "download.h"

#include "session.h"

Download::Download(Session &session)
    : m_session(session)
{}

bool Download::DumpSystem()
{
    m_outcome = {};
    m_outcome.dumped = m_session.DumpSystem();
    if (!m_outcome.dumped) {
        m_outcome.dumpError = m_session.lastError();
        return false;
    }
    const TorqueImage &image = m_session.torqueImage();
    m_outcome.held = image.heldReadings();
    m_outcome.capped = image.readingsCapped();
    return true;
}

void Download::FetchAllRecords()
{
    if (!m_outcome.dumped)
        return;
    const auto connection =
        QObject::connect(&m_session, &Session::readingFetched, [this](int, int, bool arrived) {
            if (!arrived && m_outcome.fetchError.isEmpty())
                m_outcome.fetchError = m_session.lastError();
        });
    m_outcome.missing = m_session.FetchAllRecords();
    m_outcome.stopped = m_session.stopRequested();
    QObject::disconnect(connection);
}

void Download::fetchFirstAgain()
{
    if (!m_outcome.dumped || m_session.torqueImage().RecordCount <= 0 || m_session.stopRequested())
        return;
    if (m_session.FetchRecord(1))
        m_outcome.missing.removeAll(1);
}

void Download::finish()
{
    if (m_outcome.dumped)
        emit m_session.imageChanged();
}
