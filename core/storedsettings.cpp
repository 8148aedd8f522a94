#include "core/storedsettings.h"

namespace core {

DaySlot StoredSettings::readDay(const QString& wakeTime, const QString& switchText)
{
    DaySlot slot;
    slot.switchCode = parseSwitchCode(switchText);
    // A day's box holds as much as the first characters of a longer text.
    slot.wakeTime = normalisedWakeTime(wakeTime.left(kWakeTimeMaxLength));
    return slot;
}

QString StoredSettings::knownKind(const QString& stored)
{
    return stored == kKindFile || stored == kKindBuiltIn ? stored : QString();
}

} // namespace core
