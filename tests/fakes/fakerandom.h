#pragma once

#include "platform/random.h"

#include <QList>

// Gives the queued numbers in turn, then 0.5; counts the draws.
class FakeRandom final : public platform::RandomSource
{
public:
    double next() override
    {
        ++draws;
        return values.isEmpty() ? 0.5 : values.takeFirst();
    }

    QList<double> values;
    int draws = 0;
};
