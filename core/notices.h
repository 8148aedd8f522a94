#pragma once

#include <QString>

namespace core {

// The texts of a desktop notification.
struct NoticeText
{
    QString summary;
    QString body;
};

// A ring told while the window is out of sight, or whose sound cannot be played at all.
NoticeText ringNotice(const QString& wakeTime, bool soundUnavailable);

// Why a wake time passed without a ring.
enum class MissedBecause {
    Asleep, // the computer slept or the clock was stepped over it
    NoKind, // no kind of sound was chosen
};
NoticeText missedNotice(const QString& wakeTime, MissedBecause why);

// A snoozed ring waiting: it rings again at `until` (HH:mm:ss).
NoticeText snoozeNotice(const QString& until);

} // namespace core
