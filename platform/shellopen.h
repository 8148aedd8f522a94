#pragma once

#include <QUrl>

namespace platform {

// The desktop's "open" for addresses: web pages go to the user's default browser.
class ShellOpen
{
public:
    virtual ~ShellOpen() = default;

    // Hands address to the desktop and returns at once; whether it opened is not reported.
    virtual void open(const QUrl& address) = 0;
};

} // namespace platform
