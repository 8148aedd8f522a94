/*
 * Counts every claim and answers with onlyCopy, so a test can act as a second running copy.
 */
#pragma once

#include "platform/singleinstance.h"

class FakeSingleInstance final : public platform::SingleInstance
{
public:
    bool claim() override
    {
        ++claims;
        return onlyCopy;
    }

    bool onlyCopy = true;
    int claims = 0;
};
