#pragma once

#include <QString>

namespace core {

// The entries of the sound kind list, in their order; the empty text means no kind is chosen.
inline const QString kKindFile = QStringLiteral("Plik MP3/WAV/MID");
inline const QString kKindBuiltIn = QStringLiteral("Dźwięk zegarnika");

} // namespace core
