/*
 * Names the stored keys and converts the plan moments and the view to and from their stored text.
 */
#include "core/settingskeys.h"

#include "core/dayslot.h"

namespace core::keys {

QString wakeTime(int dayNumber)
{
    // Takes day number 1..7, not the 0-based slot index: day 3 gives "dzien3".
    return QStringLiteral("dzien%1").arg(dayNumber);
}

QString daySwitch(int dayNumber)
{
    return QStringLiteral("dzien%1Działa").arg(dayNumber);
}

QStringList all()
{
    QStringList keys;
    for (int day = 1; day <= kDaysPerWeek; ++day)
        keys << wakeTime(day) << daySwitch(day);
    // The three form keys follow the fourteen day keys, so the list holds 17 keys.
    keys << kKind << kSoundFile << kView;
    return keys;
}

QStringList plans()
{
    return {kSnooze, kSnoozeSound, kSnoozeTask, kSnoozeMinutes, kSkipped};
}

namespace {
const QString kMomentFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");
} // namespace

QDateTime parseMoment(const QString& stored)
{
    // The format has no time zone, so the moment is read as local time.
    QDateTime moment = QDateTime::fromString(stored.trimmed(), kMomentFormat);
    // A time the clock skips on its date would come back moved by an hour.
    if (!moment.isValid() || momentText(moment) != stored.trimmed())
        return {};
    return moment;
}

QString momentText(const QDateTime& moment)
{
    // An invalid moment is stored as the empty text, which parseMoment reads back as invalid.
    return moment.isValid() ? moment.toString(kMomentFormat) : QString();
}

std::optional<int> parseView(const QString& stored)
{
    bool ok = false;
    // toShort rejects a text beyond 16 bits outright, so it never wraps; after that only 0..2
    // pass.
    const int value = stored.trimmed().toShort(&ok, 10);
    if (!ok || value < 0 || value > 2)
        return std::nullopt;
    return value;
}

} // namespace core::keys
