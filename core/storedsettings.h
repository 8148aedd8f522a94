#pragma once

#include "core/alarm.h"
#include "core/settingskeys.h"
#include "core/soundkind.h"

namespace core {

// What the program keeps between runs, as one value: the seventeen keys of the store.
struct StoredSettings
{
    // The view box as stored: 0 unchecked (recommendations shown), 1 checked (schedule shown),
    // 2 grayed, which only a stored value brings.
    static constexpr int kViewUnchecked = 0;
    static constexpr int kViewChecked = 1;
    static constexpr int kViewGrayed = 2;

    // Every day "gg:mm:ss" and on.
    Week week{};
    // kKindFile, kKindBuiltIn, or the empty text while no kind is chosen.
    QString kind;
    QString soundFile;
    int view = kViewUnchecked;

    bool operator==(const StoredSettings&) const = default;

    // The store is any key-value store with read, write and commit (the program's settings store
    // in the program, a map in tests): the rules stay here, the I/O stays behind the store.

    // A store without the first day's wake time holds nothing of the program's, whatever else
    // it holds: a first run.
    template <class Store> static bool isFirstRun(const Store& store)
    {
        return store.read(keys::wakeTime(1)).isEmpty();
    }

    // The stored settings, or the defaults on a first run. What only a hand edit can produce is
    // made harmless: a wake time is cut to its box and becomes 00:00:00 unless it reads as a time
    // or date; a switch that is no whole 32-bit number is on; a kind that is no list entry is no
    // kind; a view other than 0, 1, 2 is unchecked. A switch that reads empty is written back as
    // on, so the store holds every switch.
    template <class Store> static StoredSettings load(Store& store)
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

    // The week alone, read as load reads it; the view box reads it back at every change.
    template <class Store> static Week loadWeek(Store& store)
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

    // The sound file as stored.
    template <class Store> static QString loadSoundFile(const Store& store)
    {
        return store.read(keys::kSoundFile);
    }

    // Writes every key as the value holds it, unchecked, then makes the store durable once.
    template <class Store> void save(Store& store) const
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

private:
    // One day as its two stored texts give it.
    static DaySlot readDay(const QString& wakeTime, const QString& switchText);
    // The stored kind if it is a list entry, otherwise no kind.
    static QString knownKind(const QString& stored);
};

} // namespace core
