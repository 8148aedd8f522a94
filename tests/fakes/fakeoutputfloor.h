#pragma once

#include "platform/outputfloor.h"

// Whether the device is raised now, and how often it was raised and put back.
class FakeOutputFloor final : public platform::OutputFloor
{
public:
    void raise() override
    {
        ++raises;
        raised = true;
    }
    void restore() override
    {
        if (raised)
            ++restores;
        raised = false;
    }

    bool raised = false;
    int raises = 0;
    int restores = 0;
};
