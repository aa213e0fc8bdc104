#pragma once

#include "archivelocation.h"

#include <QString>

// The archive's settings in the program's settings file: whether downloads are archived, and
// where (a location text as parseArchiveLocation() reads it; empty for the default file).
// A database password is never among them: libpq's ~/.pgpass or service file supplies it.
struct ArchiveSettings {
    bool enabled = true;
    QString location;
};

ArchiveSettings loadArchiveSettings();
// Returns an empty string, or a message naming the settings file and what failed.
[[nodiscard]] QString saveArchiveSettings(const ArchiveSettings &settings);

// The location in force for the window: $VARNIX_ARCHIVE when set, else the setting, else the
// default file.
ArchiveLocationParse windowArchiveLocation(const ArchiveSettings &settings);
