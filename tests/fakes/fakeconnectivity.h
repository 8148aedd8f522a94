#pragma once

#include "platform/connectivity.h"

class FakeConnectivity final : public platform::Connectivity
{
public:
    bool isConnected() override
    {
        ++queries;
        return connected;
    }

    bool connected = true;
    int queries = 0;
};
