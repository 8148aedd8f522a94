#pragma once

namespace platform {

// Whether this computer has a working network connection.
class Connectivity
{
public:
    virtual ~Connectivity() = default;

    // True when the computer is connected to the internet, as far as the system can tell.
    virtual bool isConnected() = 0;
};

} // namespace platform
