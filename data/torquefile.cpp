#include "torquefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

TorqueFileRead readTorqueFile(const QString &path)
{
    const QString name = QDir::toNativeSeparators(path);
    if (QFileInfo(path).isDir())
        return {std::nullopt,
                QStringLiteral("Cannot open \"%1\": it is a folder, not a torque file.").arg(name)};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {std::nullopt,
                QStringLiteral("Cannot open \"%1\": %2.").arg(name, file.errorString())};
    const QByteArray bytes = file.read(TorqueImage::kFileSize);
    if (file.error() != QFileDevice::NoError)
        return {std::nullopt,
                QStringLiteral("Cannot read \"%1\": %2.").arg(name, file.errorString())};
    auto image = TorqueImage::fromFileBytes(bytes);
    if (!image)
        return {std::nullopt, QStringLiteral("\"%1\" is not a torque file: it holds %2 bytes, a "
                                             "torque file holds %3.")
                                  .arg(name)
                                  .arg(bytes.size())
                                  .arg(TorqueImage::kFileSize)};
    return {std::move(image), {}};
}

QString writeTorqueFile(const QString &path, const TorqueImage &image)
{
    const QString name = QDir::toNativeSeparators(path);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QStringLiteral("Cannot save \"%1\": %2.").arg(name, file.errorString());
    const QByteArray bytes = image.toFileBytes();
    if (file.write(bytes) != bytes.size()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return QStringLiteral("Cannot save \"%1\": %2.").arg(name, why);
    }
    if (!file.commit())
        return QStringLiteral("Cannot save \"%1\": %2.").arg(name, file.errorString());
    return {};
}
