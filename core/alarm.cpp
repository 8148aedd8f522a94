#include "core/alarm.h"

#include <QRegularExpression>

#include <algorithm>

namespace core {

namespace {

QDateTime truncatedToSecond(const QDateTime& when)
{
    QDateTime second = when;
    second.setTime(QTime(when.time().hour(), when.time().minute(), when.time().second()));
    return second;
}

// The wake time of a day that is on, when its text is the one form that rings; invalid otherwise.
QTime ringingTime(const DaySlot& slot)
{
    return slot.isOn() ? timeFromText(slot.wakeTime) : QTime();
}

} // namespace

int dayIndex(const QDate& date)
{
    return date.dayOfWeek() - 1;
}

bool wakeTimeMatches(const Week& week, const QDateTime& when)
{
    const DaySlot& slot = week[size_t(dayIndex(when.date()))];
    return slot.isOn() && slot.wakeTime == timeText(when.time());
}

CheckWindow checkWindow(const QDateTime& previousRun, const QDateTime& now, bool recheckSameSecond)
{
    const QDateTime current = truncatedToSecond(now);
    if (!previousRun.isValid())
        return {current, current};
    const qint64 gap = truncatedToSecond(previousRun).secsTo(current);
    if (gap == 0)
        return recheckSameSecond ? CheckWindow{current, current} : CheckWindow{};
    if (gap > 0)
        return {current.addSecs(-std::min(gap - 1, kCatchUpSeconds)), current};
    return {current, current};
}

QDateTime wakeTimeIn(const Week& week, const CheckWindow& window)
{
    if (window.isEmpty())
        return {};
    for (QDateTime second = window.last; second >= window.first; second = second.addSecs(-1)) {
        if (wakeTimeMatches(week, second))
            return second;
    }
    return {};
}

bool wakeTimeInWindow(const Week& week, const CheckWindow& window)
{
    return wakeTimeIn(week, window).isValid();
}

QDateTime missedWakeTime(const Week& week, const QDateTime& previousRun, const QDateTime& now)
{
    if (!previousRun.isValid())
        return {};
    const QDateTime after = truncatedToSecond(previousRun);
    const QDateTime latest = truncatedToSecond(now).addSecs(-kCatchUpSeconds - 1);
    if (latest <= after)
        return {};
    // Day by day back from now: a week holds every slot, so an older wake time is never the most
    // recent one.
    for (int back = 0; back <= kDaysPerWeek; ++back) {
        const QDate date = latest.date().addDays(-back);
        const QTime time = ringingTime(week[size_t(dayIndex(date))]);
        if (!time.isValid())
            continue;
        const QDateTime wake(date, time);
        if (wake > after && wake <= latest)
            return wake;
        if (wake <= after)
            return {};
    }
    return {};
}

bool wakeTimeAhead(const Week& week, const QDateTime& now, int seconds)
{
    const QDateTime second = now.addMSecs(-now.time().msec());
    for (int ahead = 1; ahead <= seconds; ++ahead) {
        if (wakeTimeMatches(week, second.addSecs(ahead)))
            return true;
    }
    return false;
}

QDateTime nextWakeTime(const Week& week, const QDateTime& after)
{
    const QDateTime from = truncatedToSecond(after);
    // Eight dates: today's slot may have passed, and then rings again a week later.
    for (int ahead = 0; ahead <= kDaysPerWeek; ++ahead) {
        const QDate date = from.date().addDays(ahead);
        const QTime time = ringingTime(week[size_t(dayIndex(date))]);
        if (!time.isValid())
            continue;
        const QDateTime wake(date, time);
        // A time the clock skips that day (summer time begins) never rings.
        if (wake.time() != time)
            continue;
        if (wake > from)
            return wake;
    }
    return {};
}

QDateTime computerWakeMoment(const QDateTime& wake, const QDateTime& now)
{
    if (!wake.isValid())
        return {};
    const QDateTime early = wake.addSecs(-kWakeLeadSeconds);
    return early > now ? early : wake;
}

int msUntilNextTick(const QTime& now)
{
    // A few milliseconds late rather than early: an early tick would still read the old second.
    constexpr int margin = 2;
    return 1000 - now.msec() + margin;
}

bool minutesReached(float elapsed, int minutes)
{
    return !(float(minutes) > elapsed);
}

QString sanitisedMinutes(const QString& text)
{
    static const QRegularExpression oneOrTwoDigits(QStringLiteral("^[0-9]{1,2}$"));
    if (!oneOrTwoDigits.match(text).hasMatch() || text.toInt() == 0)
        return QStringLiteral("1");
    return text;
}

} // namespace core
