/*
 * Loads the form and plan state from a SettingsStore at start and writes it back on save. load
 * reads every key once into a map, then builds the week, kind, sound file, view, snooze and
 * skipped moment from it, repairing what it must. Only weekFrom writes while loading: it restores
 * missing day switches and commits them. save writes every form key, removes the plan keys that
 * have no plan, and then commits once.
 */
#include "core/storedsettings.h"

namespace core {

namespace {

// One day as its two stored texts give it.
DaySlot readDay(const QString& wakeTime, const QString& switchText)
{
    DaySlot slot;
    // A missing or unreadable switch text reads as on.
    slot.switchCode = parseSwitchCode(switchText);
    // A day's box holds as much as the first characters of a longer text.
    slot.wakeTime = normalisedWakeTime(wakeTime.left(kWakeTimeMaxLength));
    return slot;
}

// The stored kind if it is a list entry, otherwise no kind.
QString knownKind(const QString& stored)
{
    // Only the two exact list entries survive; any other stored text leaves no kind chosen.
    return stored == kKindFile || stored == kKindBuiltIn ? stored : QString();
}

Snooze snoozeFrom(const SettingsStore::Values& values)
{
    Snooze snooze;
    snooze.until = keys::parseMoment(values.value(keys::kSnooze));
    snooze.sound = values.value(keys::kSnoozeSound);
    // A snooze needs both a readable moment and a sound. Without either, the whole snooze is
    // dropped, along with its task and minutes.
    if (!snooze.until.isValid() || snooze.sound.isEmpty())
        return {};
    bool ok = false;
    const int task = values.value(keys::kSnoozeTask).trimmed().toInt(&ok);
    // Task and minutes fall back separately: a task outside 0..2 leaves None, and minutes outside
    // 1..99 leave 1, but the snooze itself is kept.
    if (ok && task >= 0 && task <= 2)
        snooze.task = static_cast<ExtraTask>(task);
    const int minutes = values.value(keys::kSnoozeMinutes).trimmed().toInt(&ok);
    if (ok && minutes >= 1 && minutes <= 99)
        snooze.minutes = minutes;
    return snooze;
}

} // namespace

bool StoredSettings::isFirstRun(const SettingsStore& store)
{
    // save always writes day 1's wake time, and readDay never yields an empty one, so an empty
    // value means a store that was never saved.
    return store.read(keys::wakeTime(1)).isEmpty();
}

StoredSettings StoredSettings::load(SettingsStore& store)
{
    StoredSettings settings;
    // On a first run every field keeps its default, and nothing is written to the store.
    if (isFirstRun(store))
        return settings;
    SettingsStore::Values values;
    // Plan keys are read as well; a file without them gives empty texts, which parse as no plan.
    for (const QString& key : keys::all() + keys::plans())
        values.insert(key, store.read(key));
    settings.week = weekFrom(values, store);
    settings.kind = knownKind(values.value(keys::kKind));
    settings.soundFile = values.value(keys::kSoundFile);
    // An unreadable view falls back to unchecked.
    settings.view = keys::parseView(values.value(keys::kView)).value_or(kViewUnchecked);
    settings.snooze = snoozeFrom(values);
    settings.skipped = keys::parseMoment(values.value(keys::kSkipped));
    return settings;
}

QStringList StoredSettings::weekKeys()
{
    // These are the fourteen day keys, in the same order that keys::all() begins with.
    QStringList week;
    for (int day = 1; day <= kDaysPerWeek; ++day)
        week << keys::wakeTime(day) << keys::daySwitch(day);
    return week;
}

Week StoredSettings::weekFrom(const SettingsStore::Values& values, SettingsStore& store)
{
    Week week;
    bool wroteDefault = false;
    for (int day = 1; day <= kDaysPerWeek; ++day) {
        const QString switchKey = keys::daySwitch(day);
        QString switchText = values.value(switchKey);
        // A missing switch is written back as on, so the file holds it from now on. A present but
        // unreadable text is not rewritten; it is only read as on.
        if (switchText.isEmpty()) {
            switchText = QString::number(kSwitchOn);
            store.write(switchKey, switchText);
            wroteDefault = true;
        }
        week[size_t(day - 1)] = readDay(values.value(keys::wakeTime(day)), switchText);
    }
    // There is one commit for all restored switches, and none when every day already had one.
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
    // An invalid snooze removes all four snooze keys, so no stale sound, task or minutes reach the
    // next load.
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
    // A single commit makes all the writes and removals above durable together.
    store.commit();
}

} // namespace core
