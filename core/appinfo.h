#pragma once

#include <QString>

namespace core {

inline const QString kVersion = QStringLiteral("1.04");
inline const QString kTitle = QStringLiteral("Zegarnik 1.04 by KORVINEX");
inline const QString kTitleSuffix = QStringLiteral(" - Zegarnik 1.04 by KORVINEX");

// Where the settings live: organisation (the file name) and section.
inline const QString kSettingsOrganisation = QStringLiteral("KORVINEX");
inline const QString kSettingsSection = QStringLiteral("Zegarnik");

// The built-in alarm sound, relative to the program's directory.
inline const QString kBuiltInSoundRelative = QStringLiteral("/alarm/01.mp3");

} // namespace core
