#pragma once

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

// A file's whole content; empty when it cannot be read.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes `bytes` as the whole file; false when any of it could not be written.
inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What lstat() says of a path, so that "left untouched" covers the kind, mode, device number,
// owner, size (none for a character device), where a link points and a regular file's content.
// "missing" when there is nothing there.
inline QString fingerprint(const QString &path)
{
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("missing");
    QString text = QStringLiteral("mode %1 rdev %2 uid %3 size %4")
                       .arg(st.st_mode, 0, 8)
                       .arg(st.st_rdev)
                       .arg(st.st_uid)
                       .arg(S_ISCHR(st.st_mode) ? 0 : st.st_size);
    if (S_ISLNK(st.st_mode))
        text += QStringLiteral(" -> ") + QFileInfo(path).symLinkTarget();
    if (S_ISREG(st.st_mode)) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral(" content ") + QString::fromLatin1(file.readAll().toHex());
    }
    return text;
}
