#pragma once

#include "core/alarm.h"

#include <QDateTime>
#include <QString>

namespace core {

// A snoozed ring comes back this long after "Drzemka", as most alarm clocks give.
constexpr int kSnoozeMinutes = 10;

// The ring a snooze plans: the same sound and extra task as the ring it silenced.
struct Snooze
{
    // Invalid while nothing is snoozed.
    QDateTime until;
    QString sound;
    ExtraTask task = ExtraTask::None;
    int minutes = 1;

    bool isValid() const { return until.isValid(); }
    bool operator==(const Snooze&) const = default;
};

// A snooze never waits longer than a "Drzemka" pressed now would: one further ahead (a settings
// file edited by hand, a clock set back) is brought to kSnoozeMinutes after now's second. It is
// kept rather than dropped: dropping it would lose a ring.
Snooze clampedSnooze(const Snooze& snooze, const QDateTime& now);

// A snooze rings the sound of the ring it silenced, which was the built-in sound or the chosen
// file; a stored sound that is neither (a hand edit) becomes the built-in sound.
Snooze snoozeWithKnownSound(const Snooze& snooze, const QString& builtInSound,
                            const QString& chosenFile);

// The short name of day index 0 (Monday) .. 6 (Sunday): pn, wt, śr, czw, pt, sob, nd.
QString dayAbbreviation(int index);

// The tooltip's second line: "Najbliższe budzenie: wtorek 06:30:00", "Brak zaplanowanego
// budzenia" when next is invalid, or the warning that nothing rings without a kind of sound.
QString nextAlarmLine(const QDateTime& next, bool kindChosen);

// The menu item that skips the upcoming wake time once, or brings a skipped one back:
// "Pomiń najbliższe budzenie (wt 06:30:00)", "Przywróć budzenie (wt 06:30:00)", or
// "Pomiń najbliższe budzenie" when nothing is planned (upcoming invalid).
QString skipItemText(const QDateTime& upcoming, bool skipped);

// The first wake time after `after`, passing over `skipped` (one ring skipped once).
QDateTime nextWakeTime(const Week& week, const QDateTime& after, const QDateTime& skipped);

} // namespace core
