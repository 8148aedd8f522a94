#pragma once

#include "core/dayslot.h"

#include <QDateTime>
#include <array>

namespace core {

using Week = std::array<DaySlot, kDaysPerWeek>;

// Index of the day slot for a date: 0 Monday .. 6 Sunday.
int dayIndex(const QDate& date);

// True when the day slot of when's date is on and its wake time is when's time text exactly.
bool wakeTimeMatches(const Week& week, const QDateTime& when);

// How far in the past a wake time may lie and still ring, whatever the gap before this run of
// the check (a stalled tick, a suspended computer, a clock stepped forward). An older one is
// stale: it is told, not rung.
constexpr qint64 kCatchUpSeconds = 15;

// Which seconds a run of the alarm check at now must look at, given the second of the previous
// run (invalid before the first). Normally just now; after a gap every second since the previous
// run, but none older than kCatchUpSeconds; the same second again only when asked (an activation
// re-runs the check within its second); after a clock set back, just now.
struct CheckWindow
{
    QDateTime first; // inclusive
    QDateTime last;  // inclusive, == now truncated to the second
    bool isEmpty() const { return !first.isValid() || first > last; }
};
CheckWindow checkWindow(const QDateTime& previousRun, const QDateTime& now, bool recheckSameSecond);

// The latest second of the window that matches the schedule; invalid when none does.
QDateTime wakeTimeIn(const Week& week, const CheckWindow& window);
// True when some second of the window matches the schedule.
bool wakeTimeInWindow(const Week& week, const CheckWindow& window);

// The most recent wake time of a day that is on which passed after the previous run of the check
// but too long before now to ring; invalid when there is none (or no previous run).
QDateTime missedWakeTime(const Week& week, const QDateTime& previousRun, const QDateTime& now);

// True when a wake time of the schedule falls into one of the `seconds` whole seconds after now's.
// The player gets ready then, so the ring need not wait for it to be built.
bool wakeTimeAhead(const Week& week, const QDateTime& now, int seconds);

// The first second after `after` at which a day that is on rings, within the coming week;
// invalid when no day can (all off, or none holds an exact time text). A time the clock skips on
// its date (the hour summer time begins) is passed over.
QDateTime nextWakeTime(const Week& week, const QDateTime& after);

// A suspended computer is woken this long before a wake time: to resume, and for its sound to
// come back, before the ring.
constexpr int kWakeLeadSeconds = 20;

// The moment to wake the computer for `wake`: kWakeLeadSeconds before it, or the wake time itself
// once that lead has begun; invalid when `wake` is.
QDateTime computerWakeMoment(const QDateTime& wake, const QDateTime& now);

// Sleep is held off from a ring's start, but not past this long after its wake time: a repeat
// every few minutes with nobody there must not keep a laptop awake for ever.
constexpr int kStayAwakeMinutes = 30;

// Milliseconds from now until a few milliseconds past the next full second of the wall clock.
int msUntilNextTick(const QTime& now);

// A ring that no option ends and nobody silences stops sounding after this long, so a computer
// left alone does not ring all day; the ringing state stays until "UCISZ".
constexpr int kLoneRingMinutes = 30;

// The extra task of a ring, chosen beside "UCISZ".
enum class ExtraTask {
    None,         // "Brak dodatkowych zadań": the sound loops, capped at kLoneRingMinutes
    RepeatEvery,  // "Powtórz po N min.": the file plays once, and again every N minutes
    SilenceAfter, // "Ucisz po N min.": the ring is silenced after N minutes
};

// Quarter-minute counters of the silence and repeat options.
constexpr float kQuarterMinute = 0.25f;
// True when a counter has reached the minutes.
bool minutesReached(float elapsed, int minutes);

// A minute field keeps a whole number 1..99; anything else becomes "1".
QString sanitisedMinutes(const QString& text);

} // namespace core
