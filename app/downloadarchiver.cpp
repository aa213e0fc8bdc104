#include "downloadarchiver.h"

#include "archivesettings.h"
#include "downloadinput.h"

DownloadArchiver::DownloadArchiver(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("archive"));
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

DownloadArchiver::~DownloadArchiver()
{
    // Queued behind the entries still waiting, so each of them is stored or spooled first.
    QThread *thread = &m_thread;
    QMetaObject::invokeMethod(m_worker, [thread] { thread->quit(); });
    m_thread.wait();
}

bool DownloadArchiver::archive(const QByteArray &torqueFile, const QString &fileName)
{
    const ArchiveSettings settings = loadArchiveSettings();
    if (!settings.enabled)
        return false;
    const ArchiveLocationParse location = windowArchiveLocation(settings);

    const DownloadInput input = finishedDownloadInput(torqueFile, fileName);

    ++m_pending;
    QMetaObject::invokeMethod(m_worker, [this, location, input] {
        Spool spool;
        ArchiveOutcome outcome;
        if (location.location) {
            outcome = archiveOrSpool(*location.location, input, spool);
        } else if (const QString kept = spool.keepDownload(input); kept.isEmpty()) {
            // A location that does not parse loses nothing either: the entry waits for a
            // location that does.
            outcome.spooled = true;
            outcome.message = location.error + QStringLiteral(" The entry is kept in \"%1\" and "
                                                              "will be archived later.")
                                                   .arg(spool.folder());
        } else {
            outcome.message = location.error + QLatin1Char(' ') + kept;
        }
        QMetaObject::invokeMethod(this, [this, outcome] {
            --m_pending;
            emit finished(outcome);
        });
    });
    return true;
}
