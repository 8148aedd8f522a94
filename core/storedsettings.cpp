#include "core/storedsettings.h"

namespace core {

namespace {

// One day as its two stored texts give it.
DaySlot readDay(const QString& wakeTime, const QString& switchText)
{
    DaySlot slot;
    slot.switchCode = parseSwitchCode(switchText);
    // A day's box holds as much as the first characters of a longer text.
    slot.wakeTime = normalisedWakeTime(wakeTime.left(kWakeTimeMaxLength));
    return slot;
}

// The stored kind if it is a list entry, otherwise no kind.
QString knownKind(const QString& stored)
{
    return stored == kKindFile || stored == kKindBuiltIn ? stored : QString();
}

} // namespace

bool StoredSettings::isFirstRun(const SettingsStore& store)
{
    return store.read(keys::wakeTime(1)).isEmpty();
}

StoredSettings StoredSettings::load(SettingsStore& store)
{
    StoredSettings settings;
    if (isFirstRun(store))
        return settings;
    settings.week = loadWeek(store);
    settings.kind = knownKind(store.read(keys::kKind));
    settings.soundFile = loadSoundFile(store);
    settings.view = keys::parseView(store.read(keys::kView)).value_or(kViewUnchecked);
    return settings;
}

Week StoredSettings::loadWeek(SettingsStore& store)
{
    Week week;
    bool wroteDefault = false;
    for (int day = 1; day <= kDaysPerWeek; ++day) {
        const QString switchKey = keys::daySwitch(day);
        if (store.read(switchKey).isEmpty()) {
            store.write(switchKey, QString::number(kSwitchOn));
            wroteDefault = true;
        }
        week[size_t(day - 1)] = readDay(store.read(keys::wakeTime(day)), store.read(switchKey));
    }
    if (wroteDefault)
        store.commit();
    return week;
}

QString StoredSettings::loadSoundFile(const SettingsStore& store)
{
    return store.read(keys::kSoundFile);
}

void StoredSettings::save(SettingsStore& store) const
{
    for (int day = 1; day <= kDaysPerWeek; ++day) {
        const DaySlot& slot = week[size_t(day - 1)];
        store.write(keys::wakeTime(day), slot.wakeTime);
        store.write(keys::daySwitch(day), QString::number(slot.switchCode));
    }
    store.write(keys::kKind, kind);
    store.write(keys::kSoundFile, soundFile);
    store.write(keys::kView, QString::number(view));
    store.commit();
}

} // namespace core
