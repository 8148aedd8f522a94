/*
 * Gives the platform clock Qt's current local date and time.
 */
#pragma once

#include "platform/clock.h"

class QtClock final : public platform::Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};
