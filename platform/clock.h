#pragma once

#include <QDateTime>
#include <QString>

namespace platform {

// The local wall clock and calendar.
class Clock
{
public:
    virtual ~Clock() = default;

    // Current local date and time, to the millisecond.
    virtual QDateTime now() const = 0;

    // Day of the week of the current date: 0 Monday .. 6 Sunday.
    int weekdayIndex() const { return now().date().dayOfWeek() - 1; }

    // Current time of day as HH:MM:SS on a 24-hour clock.
    QString timeText() const { return now().time().toString(QStringLiteral("HH:mm:ss")); }
};

} // namespace platform
