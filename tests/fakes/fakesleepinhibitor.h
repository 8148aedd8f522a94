#pragma once

#include "platform/sleepinhibitor.h"

// Whether sleep is held off now, and how often it was taken.
class FakeSleepInhibitor final : public platform::SleepInhibitor
{
public:
    void hold() override
    {
        if (!held)
            ++holds;
        held = true;
    }
    void release() override { held = false; }

    bool held = false;
    int holds = 0;
};
