#pragma once

#include "analysislimits.h"

#include <QByteArray>

class QSettings;

// The limit choice the analysis window remembers per model and unit, in the program's settings
// (programsettings.h).

// The choice remembered for a model and unit (trimmed bytes; any byte is allowed) in `settings`;
// the default choice (no limits) when nothing was stored.
LimitChoice loadLimitChoice(QSettings &settings, const QByteArray &model, const QByteArray &unit);
void saveLimitChoice(QSettings &settings, const QByteArray &model, const QByteArray &unit,
                     const LimitChoice &choice);

// The limits the analysis window applies to `image` when it opens: the choice remembered for its
// model and main unit, resolved.
ResolvedLimits rememberedLimits(QSettings &settings, const TorqueImage &image);
