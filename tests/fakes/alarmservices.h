#pragma once

#include "alarm/services.h"

// The services the alarm uses, and no others: a test that makes the alarm alone hands these, fake
// or real, and the rest stay empty, so an alarm reaching for another service fails at once.
inline Services alarmServices(platform::Clock& clock, platform::MediaPlayer& player,
                              platform::FileSystem& files, platform::Notifier& notifier,
                              platform::WakeAlarm& wake, platform::SleepInhibitor& inhibitor,
                              platform::OutputFloor& floor)
{
    return {.clock = &clock,
            .player = &player,
            .files = &files,
            .notifier = &notifier,
            .wake = &wake,
            .inhibitor = &inhibitor,
            .floor = &floor};
}
