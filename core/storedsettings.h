#pragma once

#include "core/alarm.h"
#include "core/plans.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "core/soundkind.h"

namespace core {

// What the program keeps between runs, as one value: the seventeen keys of the window's form, and
// beside them the plans a run leaves to the next (a snooze, a skipped wake time).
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
    // Invalid when none; the alarm drops what has passed or no longer fits the week.
    Snooze snooze;
    QDateTime skipped;

    bool operator==(const StoredSettings&) const = default;

    // A store without the first day's wake time holds nothing of the program's, whatever else
    // it holds: a first run.
    static bool isFirstRun(const SettingsStore& store);

    // The stored settings, or the defaults on a first run. What only a hand edit can produce is
    // made harmless: a wake time is cut to its box and becomes 00:00:00 unless it reads as a time
    // or date; a switch that is no whole 32-bit number is on; a kind that is no list entry is no
    // kind; a view other than 0, 1, 2 is unchecked; a plan whose moment does not read exactly as
    // saved is none, as is a snooze without its sound, and its task and minutes fall back to none
    // and 1. A switch that reads empty is written back as
    // on, so the store holds every switch. Every read comes before the first write, so a write
    // that waits for the disk never holds up a read.
    static StoredSettings load(SettingsStore& store);

    // The keys of the week alone, and the week from their values as the store gave them, read as
    // load reads it; the view box reads it back at every change.
    static QStringList weekKeys();
    static Week weekFrom(const SettingsStore::Values& values, SettingsStore& store);

    // The sound file as stored.
    static QString loadSoundFile(const SettingsStore& store);

    // Writes every key as the value holds it, unchecked, then makes the store durable once. A plan
    // that is not there takes its keys away.
    void save(SettingsStore& store) const;
};

} // namespace core
