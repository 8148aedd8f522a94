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

Snooze loadSnooze(const SettingsStore& store)
{
    Snooze snooze;
    snooze.until = keys::parseMoment(store.read(keys::kSnooze));
    snooze.sound = store.read(keys::kSnoozeSound);
    if (!snooze.until.isValid() || snooze.sound.isEmpty())
        return {};
    bool ok = false;
    const int task = store.read(keys::kSnoozeTask).trimmed().toInt(&ok);
    if (ok && task >= 0 && task <= 2)
        snooze.task = static_cast<ExtraTask>(task);
    const int minutes = store.read(keys::kSnoozeMinutes).trimmed().toInt(&ok);
    if (ok && minutes >= 1 && minutes <= 99)
        snooze.minutes = minutes;
    return snooze;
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
    settings.snooze = loadSnooze(store);
    settings.skipped = keys::parseMoment(store.read(keys::kSkipped));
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
    if (snooze.isValid()) {
        store.write(keys::kSnooze, keys::momentText(snooze.until));
        store.write(keys::kSnoozeSound, snooze.sound);
        store.write(keys::kSnoozeTask, QString::number(int(snooze.task)));
        store.write(keys::kSnoozeMinutes, QString::number(snooze.minutes));
    } else {
        for (const QString& key :
             {keys::kSnooze, keys::kSnoozeSound, keys::kSnoozeTask, keys::kSnoozeMinutes})
            store.remove(key);
    }
    if (skipped.isValid())
        store.write(keys::kSkipped, keys::momentText(skipped));
    else
        store.remove(keys::kSkipped);
    store.commit();
}

} // namespace core
