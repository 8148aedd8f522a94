#pragma once

#include "platform/shellopen.h"

// The desktop's URL handler (xdg-open on Linux desktops).
class QtShellOpen final : public platform::ShellOpen
{
public:
    void open(const QUrl& address) override;
};
