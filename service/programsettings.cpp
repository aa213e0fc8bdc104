#include "programsettings.h"

#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kOrganisation = QStringLiteral("Varnix");
const QString kApplication = QStringLiteral("Varnix");

QString settingsProblem(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot write the settings file %1: %2.").arg(shownPath(path), reason);
}

} // namespace

QString programSettingsFile()
{
    // QSettings reads a file as soon as it is made, so the path comes from one made for a name
    // that holds nothing (the path set by QSettings::setPath() included).
    const QSettings probe(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                          QStringLiteral(".no-such-settings"));
    return QFileInfo(probe.fileName()).dir().filePath(kApplication + QStringLiteral(".conf"));
}

QSettings programSettings()
{
    // Reading a FIFO would wait for ever, a device could be read without end.
    const QFileInfo file(programSettingsFile());
    if (!file.exists() || file.isFile())
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, kOrganisation,
                         kApplication);
    // Without a file: held in memory, and every attempt to keep it fails.
    return QSettings(QString(), QSettings::IniFormat);
}

QString saveSettings(QSettings &settings)
{
    const QString path = programSettingsFile();
    if (settings.fileName().isEmpty()) {
        const QString problem = writeTargetProblem(path);
        return settingsProblem(path, problem.isEmpty() ? QStringLiteral("it was not readable when "
                                                                        "the program opened it")
                                                       : problem);
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return settingsProblem(
            path, QStringLiteral("the folder %1 cannot be created").arg(shownPath(folder)));
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return settingsProblem(path, problem);
    // A new file starts private: it may hold the service password's hash, and a replacement
    // keeps the mode of the file it replaces.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
    // Always a complete new file that replaces the old one, never a rewrite in place: a failed
    // write then keeps the old settings.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return {};
    if (settings.status() == QSettings::FormatError)
        return settingsProblem(path, QStringLiteral("what it holds cannot be read as settings"));
    const QString problem = writeTargetProblem(path);
    return settingsProblem(path, problem.isEmpty() ? QStringLiteral("the file system refused it")
                                                   : problem);
}
