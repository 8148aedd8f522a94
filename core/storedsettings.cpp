#include "core/storedsettings.h"

#include "core/settingskeys.h"
#include "core/soundkind.h"
#include "platform/settingsstore.h"

namespace core {

bool StoredSettings::isFirstRun(const platform::SettingsStore& store)
{
    return store.read(keys::wakeTime(1)).isEmpty();
}

StoredSettings StoredSettings::load(platform::SettingsStore& store)
{
    StoredSettings settings;
    if (isFirstRun(store))
        return settings;
    settings.week = loadWeek(store);
    const QString kind = store.read(keys::kKind);
    if (kind == kKindFile || kind == kKindBuiltIn)
        settings.kind = kind;
    settings.soundFile = loadSoundFile(store);
    settings.view = keys::parseView(store.read(keys::kView)).value_or(kViewUnchecked);
    return settings;
}

Week StoredSettings::loadWeek(platform::SettingsStore& store)
{
    Week week;
    bool wroteDefault = false;
    for (int day = 1; day <= kDaysPerWeek; ++day) {
        const QString switchKey = keys::daySwitch(day);
        if (store.read(switchKey).isEmpty()) {
            store.write(switchKey, QString::number(kSwitchOn));
            wroteDefault = true;
        }
        DaySlot& slot = week[size_t(day - 1)];
        slot.switchCode = parseSwitchCode(store.read(switchKey));
        // A day's box holds as much as the first characters of a longer text.
        slot.wakeTime =
            normalisedWakeTime(store.read(keys::wakeTime(day)).left(kWakeTimeMaxLength));
    }
    if (wroteDefault)
        store.commit();
    return week;
}

QString StoredSettings::loadSoundFile(const platform::SettingsStore& store)
{
    return store.read(keys::kSoundFile);
}

void StoredSettings::save(platform::SettingsStore& store) const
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
