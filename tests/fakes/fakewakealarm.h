#pragma once

#include "platform/wakealarm.h"

#include <QList>

// Records every moment handed over, in order.
class FakeWakeAlarm final : public platform::WakeAlarm
{
public:
    void setMoment(const QDateTime& moment) override { moments.append(moment); }

    // The moment in force: the last one handed over (invalid: none yet, or no waking).
    QDateTime current() const { return moments.isEmpty() ? QDateTime() : moments.last(); }

    QList<QDateTime> moments;
};
