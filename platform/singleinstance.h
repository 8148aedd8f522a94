#pragma once

namespace platform {

// Tells whether another copy of the program runs for this user.
class SingleInstance
{
public:
    virtual ~SingleInstance() = default;

    // True when this copy is the only one; the claim then lasts until this object is destroyed.
    virtual bool claim() = 0;
};

} // namespace platform
