#pragma once

#include <QDateTime>

namespace platform {

// Wakes the computer from suspend at a set moment, where the system allows it. Without that
// right it does nothing, and the alarm still rings whenever the computer is awake.
class WakeAlarm
{
public:
    virtual ~WakeAlarm() = default;

    // The one moment to wake at, replacing the previous; an invalid one: no waking at all.
    virtual void setMoment(const QDateTime& moment) = 0;
};

} // namespace platform
