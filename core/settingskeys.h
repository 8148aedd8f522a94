#pragma once

#include <QDateTime>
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

// Every key of the window's form, in the order a full save writes them.
QStringList all();

// The plans that outlive a run, beside the form's keys; an older copy of the program ignores
// them. A snoozed ring: its moment ("yyyy-MM-ddTHH:mm:ss", local time), its sound file, its extra
// task (0 none, 1 "Powtórz po", 2 "Ucisz po") and that task's minutes. The wake time skipped once,
// as a moment of the same form. A key without a plan is absent.
inline const QString kSnooze = QStringLiteral("drzemka");
inline const QString kSnoozeSound = QStringLiteral("drzemkaplik");
inline const QString kSnoozeTask = QStringLiteral("drzemkazadanie");
inline const QString kSnoozeMinutes = QStringLiteral("drzemkaminuty");
inline const QString kSkipped = QStringLiteral("pominiete");
QStringList plans();

// A stored moment of a plan; invalid unless it reads exactly as the form above.
QDateTime parseMoment(const QString& stored);
QString momentText(const QDateTime& moment);

// The stored view: 0 unchecked, 1 checked, 2 grayed. Empty, non-numeric or out-of-range texts
// give nothing, and the view keeps its state of creation.
std::optional<int> parseView(const QString& stored);

} // namespace core::keys
