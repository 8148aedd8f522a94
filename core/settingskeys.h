#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace core::keys {

// Wake time of day number 1 (Monday) .. 7 (Sunday).
QString wakeTime(int dayNumber);
// Switch (colour code as decimal text) of day number 1 .. 7.
QString daySwitch(int dayNumber);

inline const QString kKind = QStringLiteral("rodzaj");
inline const QString kSoundFile = QStringLiteral("mp3wav");
inline const QString kView = QStringLiteral("widok");

// Every key, in the order a full save writes them.
QStringList all();

// The stored view: 0 unchecked, 1 checked, 2 grayed. Empty, non-numeric or out-of-range texts
// give nothing, and the view keeps its state of creation.
std::optional<int> parseView(const QString& stored);

} // namespace core::keys
