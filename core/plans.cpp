/*
 * Plans around the schedule: the tooltip and skip-menu texts, the next wake time with one skipped
 * ring passed over, and the checks that keep a stored snooze near and on a known sound. Each
 * function depends only on its arguments and builds on nextWakeTime, dayIndex and dayName.
 */
#include "core/plans.h"

#include "core/dayslot.h"

#include <array>

namespace core {

QString dayAbbreviation(int index)
{
    static const std::array<QString, kDaysPerWeek> names = {
        QStringLiteral("pn"), QStringLiteral("wt"),  QStringLiteral("śr"), QStringLiteral("czw"),
        QStringLiteral("pt"), QStringLiteral("sob"), QStringLiteral("nd")};
    Q_ASSERT(index >= 0 && index < kDaysPerWeek);
    return names[size_t(index)];
}

QString nextAlarmLine(const QDateTime& next, bool kindChosen)
{
    // The missing kind is checked first, so its warning wins even when a wake time is planned.
    if (!kindChosen)
        return QStringLiteral("Budzik nie zadzwoni – nie wybrano rodzaju budzenia");
    if (!next.isValid())
        return QStringLiteral("Brak zaplanowanego budzenia");
    // The day name is lowered: a Tuesday at 06:30:00 reads "Najbliższe budzenie: wtorek 06:30:00".
    return QStringLiteral("Najbliższe budzenie: %1 %2")
        .arg(dayName(dayIndex(next.date())).toLower(), timeText(next.time()));
}

QString skipItemText(const QDateTime& upcoming, bool skipped)
{
    if (!upcoming.isValid())
        return QStringLiteral("Pomiń najbliższe budzenie");
    const QString when = QStringLiteral("%1 %2").arg(dayAbbreviation(dayIndex(upcoming.date())),
                                                     timeText(upcoming.time()));
    return skipped ? QStringLiteral("Przywróć budzenie (%1)").arg(when)
                   : QStringLiteral("Pomiń najbliższe budzenie (%1)").arg(when);
}

QDateTime nextWakeTime(const Week& week, const QDateTime& after, const QDateTime& skipped)
{
    const QDateTime next = nextWakeTime(week, after);
    // Only one skip is honoured. Searching again from the skipped moment finds the ring after it,
    // for example the next day's slot or the same day a week later.
    return next.isValid() && next == skipped ? nextWakeTime(week, next) : next;
}

Snooze clampedSnooze(const Snooze& snooze, const QDateTime& now)
{
    // As "Drzemka" sets it: from the start of now's second.
    const QDateTime latest = now.addMSecs(-now.time().msec()).addSecs(kSnoozeMinutes * 60);
    // A snooze at or before the limit is returned unchanged, even one already past; only a later
    // one is pulled back. At 12:00:30.400 the limit is 12:10:30.
    if (!snooze.isValid() || snooze.until <= latest)
        return snooze;
    Snooze brought = snooze;
    brought.until = latest;
    return brought;
}

Snooze snoozeWithKnownSound(const Snooze& snooze, const QString& builtInSound,
                            const QString& chosenFile)
{
    // A match with the chosen file counts only when a file is chosen, so an empty stored sound
    // with no chosen file becomes the built-in sound.
    if (!snooze.isValid() || snooze.sound == builtInSound ||
        (!chosenFile.isEmpty() && snooze.sound == chosenFile))
        return snooze;
    Snooze known = snooze;
    known.sound = builtInSound;
    return known;
}

} // namespace core
