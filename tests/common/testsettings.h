#pragma once

#include "servicepassword.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

// Points the per-user settings at `dir`, so no test reads or writes the real user's. Call before
// the first QSettings of the process. (Every suite also runs with HOME and the XDG folders inside
// the build tree, so a stray write lands there, never in the user's home.)
inline void isolateUserSettings(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir.path());
}

// The factory service password, as a technician types it.
inline const QString kFactoryPassword = QStringLiteral("3915264");

// Service passwords at a test's strength: new hashes take a thousand rounds and the factory
// password is stored at that strength, so a suite that types it does not pay the program's full
// work factor on every check. (tst_servicepassword checks the shipped hash at full strength.)
[[nodiscard]] inline bool useQuickServicePassword()
{
    ServicePassword::setIterationsForTests(1000);
    return ServicePassword::store(kFactoryPassword);
}
