#pragma once

#include "platform/connectivity.h"

// Asks the system's network information (NetworkManager or GLib); where none can tell, a network
// interface other than loopback that is up with a routable address counts as connected.
class QtConnectivity final : public platform::Connectivity
{
public:
    QtConnectivity();

    bool isConnected() override;

    // The fallback on its own: some non-loopback interface is up and running with an address
    // that is neither loopback nor link-local.
    static bool anyInterfaceConnected();
};
