#include "userfiles.h"

#include "displaytext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QString systemText(int error)
{
    return error != 0 ? qt_error_string(error) : QStringLiteral("unknown system error");
}

#ifdef Q_OS_UNIX
// What a path that is not a regular file is, for "it is ...".
QString kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}
#endif

// The file that writing `path` ends up in: links followed the way QSaveFile follows them, so that
// the checks look at what is actually written.
QString finalTarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

} // namespace

QString shownPath(const QString &path)
{
    return withoutControls(QDir::toNativeSeparators(path));
}

QString openRegularFile(QFile &file, const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name was given");
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) != 0)
        return systemText(errno);
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("it is %1").arg(kindOf(st.st_mode));
    // O_NONBLOCK: should the path have become a FIFO since the check, open() returns at once,
    // and the second check refuses it.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemText(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why = QStringLiteral("it is %1").arg(kindOf(st.st_mode));
        ::close(fd);
        return why;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return file.errorString();
    }
    return {};
#else
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return info.isDir() ? QStringLiteral("it is a folder")
                            : QStringLiteral("it is not a regular file");
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    return {};
#endif
}

QString writeTargetProblem(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("no file name was given");
    const QString target = finalTarget(path);
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    if (::stat(native.constData(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return QStringLiteral("it is %1").arg(kindOf(st.st_mode));
        // The user may replace only what they could also have written in place.
        if (::access(native.constData(), W_OK) != 0)
            return QStringLiteral("it is read-only (%1)").arg(systemText(errno));
        return {};
    }
    if (errno != ENOENT)
        return systemText(errno);
    // A new file, possibly behind a link: its folder must take it.
    const QString folder = QFileInfo(target).absolutePath();
    const QByteArray nativeFolder = QFile::encodeName(folder);
    if (::stat(nativeFolder.constData(), &st) != 0)
        return errno == ENOENT
                   ? QStringLiteral("the folder %1 does not exist").arg(shownPath(folder))
                   : QStringLiteral("the folder %1: %2").arg(shownPath(folder), systemText(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(shownPath(folder));
    if (::access(nativeFolder.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("the folder %1 is not writable (%2)")
            .arg(shownPath(folder), systemText(errno));
    return {};
#else
    const QFileInfo info(target);
    if (info.exists()) {
        if (!info.isFile())
            return info.isDir() ? QStringLiteral("it is a folder")
                                : QStringLiteral("it is not a regular file");
        if (!info.isWritable())
            return QStringLiteral("it is read-only");
        return {};
    }
    if (!info.dir().exists())
        return QStringLiteral("the folder %1 does not exist").arg(shownPath(info.absolutePath()));
    return {};
#endif
}

QString writeUserFile(const QString &path, const QByteArray &bytes)
{
    if (const QString problem = writeTargetProblem(path); !problem.isEmpty())
        return problem;
    QSaveFile file(path);
    // Only where no new file can be made beside the old one; then a failed write damages it.
    file.setDirectWriteFallback(true);
    // Unbuffered and written until a write fails: a short write (a full disk) then comes back
    // with the system's reason instead of "Unknown error".
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    for (qint64 done = 0; ok && done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        ok = n > 0;
        done += std::max<qint64>(n, 0);
    }
    if (!ok) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}
