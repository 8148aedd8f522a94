#pragma once

#include "core/appversion.h"

#include <QString>

namespace core {

inline const QString kVersion = QStringLiteral(ZEGARNIK_VERSION);
inline const QString kTitle = QStringLiteral("Zegarnik " ZEGARNIK_VERSION " by KORVINEX");
inline const QString kTitleSuffix = QStringLiteral(" - Zegarnik " ZEGARNIK_VERSION " by KORVINEX");

// Where the settings live: organisation (the file name) and section.
inline const QString kSettingsOrganisation = QStringLiteral("KORVINEX");
inline const QString kSettingsSection = QStringLiteral("Zegarnik");

// The built-in alarm sound, relative to the program's directory.
inline const QString kBuiltInSoundRelative = QStringLiteral("/alarm/01.mp3");

} // namespace core
