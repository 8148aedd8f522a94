#pragma once

namespace platform {

// A source of random numbers, seeded once when it is made.
class RandomSource
{
public:
    virtual ~RandomSource() = default;

    // The next random number, uniform in [0, 1).
    virtual double next() = 0;
};

} // namespace platform
