#pragma once

namespace platform {

// Keeps the output device that a ring's sound plays on audible while it plays: unmuted and, on
// loudspeakers, at least at a floor. What the person had comes back when the sound stops.
class OutputFloor
{
public:
    virtual ~OutputFloor() = default;

    // Asks for the floor on the device our sound plays on, followed while the sound moves;
    // returns at once. A second raise() while raised looks at the device again.
    virtual void raise() = 0;
    // Asks for what raise() changed to be put back, where the person has not changed it since;
    // returns at once. Nothing happens when nothing is raised.
    virtual void restore() = 0;
};

} // namespace platform
