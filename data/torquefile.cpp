#include "torquefile.h"

#include "userfiles.h"

#include <QFile>

TorqueFileRead readTorqueFile(const QString &path)
{
    const QString name = shownPath(path);
    QFile file;
    if (const QString why = openRegularFile(file, path); !why.isEmpty())
        return {std::nullopt,
                why.startsWith(QLatin1String("it is "))
                    ? QStringLiteral("Cannot open \"%1\": %2, not a torque file.").arg(name, why)
                    : QStringLiteral("Cannot open \"%1\": %2.").arg(name, why)};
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

QString torqueFileTargetProblem(const QString &path)
{
    const QString why = writeTargetProblem(path);
    return why.isEmpty() ? QString()
                         : QStringLiteral("Cannot save \"%1\": %2.").arg(shownPath(path), why);
}

QString writeTorqueFile(const QString &path, const TorqueImage &image)
{
    const QString why = writeUserFile(path, image.toFileBytes());
    return why.isEmpty() ? QString()
                         : QStringLiteral("Cannot save \"%1\": %2.").arg(shownPath(path), why);
}

QString readingsNotSaved(const QString &saveError)
{
    return QStringLiteral("%1 The readings were not saved.").arg(saveError);
}
