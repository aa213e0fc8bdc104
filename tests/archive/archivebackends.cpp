#include "archivebackends.h"

#include <QFile>
#include <QTest>

void ArchiveBackends::addRows()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

bool ArchiveBackends::start(Home home)
{
    if (home == Home::Own) {
        if (!m_home.isValid()) {
            m_error = QStringLiteral("cannot make a home folder: ") + m_home.errorString();
            return false;
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("data"))));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("HOME", QFile::encodeName(m_home.path()));
        qunsetenv("VARNIX_ARCHIVE");
    }
    if (!m_pg.start()) {
        m_error = m_pg.errorString();
        return false;
    }
    return true;
}

bool ArchiveBackends::stop()
{
    if (!m_pg.stop()) {
        m_error = m_pg.errorString();
        return false;
    }
    return true;
}

bool ArchiveBackends::beginTest()
{
    QFETCH_GLOBAL(bool, postgres);
    m_postgres = postgres;
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("cannot make a test folder: ") + m_dir->errorString();
        return false;
    }
    if (m_postgres && !m_pg.isRunning() && !m_pg.start()) {
        m_error = m_pg.errorString();
        return false;
    }
    return true;
}

QString ArchiveBackends::path() const
{
    return m_dir ? m_dir->path() : QString();
}

QString ArchiveBackends::filePath(const QString &name) const
{
    return m_dir ? m_dir->filePath(name) : QString();
}

QString ArchiveBackends::freshLocationText()
{
    ++m_archives;
    if (!m_postgres)
        return QStringLiteral("sqlite:") +
               filePath(QStringLiteral("archive-%1.sqlite").arg(m_archives));
    const QString text = m_pg.createDatabase(QStringLiteral("archive_%1").arg(m_archives));
    if (text.isEmpty())
        m_error = m_pg.errorString();
    return text;
}

ArchiveLocation ArchiveBackends::freshLocation()
{
    const QString text = freshLocationText();
    if (text.isEmpty())
        qWarning("%s", qPrintable(m_error));
    return parseArchiveLocation(text).location.value_or(ArchiveLocation{});
}
