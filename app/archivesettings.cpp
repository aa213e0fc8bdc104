#include "archivesettings.h"

#include "analysislimits.h"

#include <QSettings>

namespace {

const QString kEnabledKey = QStringLiteral("Archive/Enabled");
const QString kLocationKey = QStringLiteral("Archive/Location");

} // namespace

ArchiveSettings loadArchiveSettings()
{
    const QSettings settings = programSettings();
    ArchiveSettings archive;
    archive.enabled = settings.value(kEnabledKey, true).toBool();
    archive.location = settings.value(kLocationKey).toString().trimmed();
    return archive;
}

QString saveArchiveSettings(const ArchiveSettings &archive)
{
    QSettings settings = programSettings();
    settings.setValue(kEnabledKey, archive.enabled);
    if (archive.location.trimmed().isEmpty())
        settings.remove(kLocationKey);
    else
        settings.setValue(kLocationKey, archive.location.trimmed());
    settings.sync();
    if (settings.status() != QSettings::NoError)
        return QStringLiteral("Cannot keep the archive settings in \"%1\": the file cannot be "
                              "written.")
            .arg(settings.fileName());
    return {};
}

ArchiveLocationParse windowArchiveLocation(const ArchiveSettings &settings)
{
    return chooseArchiveLocation({}, settings.location);
}
