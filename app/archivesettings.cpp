#include "archivesettings.h"

#include "programsettings.h"

#include <QSettings>

ArchiveSettings loadArchiveSettings()
{
    const QSettings settings = programSettings();
    ArchiveSettings archive;
    archive.enabled = settings.value(kArchiveEnabledKey, true).toBool();
    archive.location = settings.value(kArchiveLocationKey).toString().trimmed();
    return archive;
}

QString saveArchiveSettings(const ArchiveSettings &archive)
{
    QSettings settings = programSettings();
    settings.setValue(kArchiveEnabledKey, archive.enabled);
    if (archive.location.trimmed().isEmpty())
        settings.remove(kArchiveLocationKey);
    else
        settings.setValue(kArchiveLocationKey, archive.location.trimmed());
    return saveSettings(settings);
}

ArchiveLocationParse windowArchiveLocation(const ArchiveSettings &settings)
{
    return chooseArchiveLocation({}, settings.location);
}
