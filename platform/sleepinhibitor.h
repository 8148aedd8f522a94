#pragma once

namespace platform {

// Keeps the computer from sleeping while something must be heard.
class SleepInhibitor
{
public:
    virtual ~SleepInhibitor() = default;

    // From now until release(); a second hold() while held changes nothing.
    virtual void hold() = 0;
    // At once; nothing happens when nothing is held.
    virtual void release() = 0;
};

} // namespace platform
