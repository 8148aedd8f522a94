#pragma once

#include <QDateTime>

namespace platform {

// The local wall clock and calendar.
class Clock
{
public:
    virtual ~Clock() = default;

    // Current local date and time, to the millisecond.
    virtual QDateTime now() const = 0;
};

} // namespace platform
