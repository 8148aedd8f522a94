#pragma once

#include "platform/trayicon.h"

// An icon that is there or not, in a notification area the test switches on and off.
class FakeTrayIcon final : public platform::TrayIcon
{
    Q_OBJECT

public:
    void add() override
    {
        ++adds;
        if (available)
            present = true;
    }
    void remove() override
    {
        ++removes;
        present = false;
    }
    bool isAvailable() const override { return available; }

    // The user does something with the mouse over the icon.
    void send(int code) { Q_EMIT mouseMessage(code); }

    bool available = true;
    bool present = false;
    int adds = 0;
    int removes = 0;
};
