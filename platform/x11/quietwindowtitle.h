#pragma once

#include "platform/windowtitle.h"

#include <QHash>
#include <QString>

#include <cstdint>

// Sets the title without hearing it come back, and without leaving anything behind.
//
// On X11 every title write comes back to the writer as two property-change events, which wake
// the program twice more: with the clock's title written every second, that is three wake-ups a
// second instead of one. The window's property-change events are switched off for the instant of
// the write (the X server handles the requests in order); the desktop still sees every change.
//
// Qt writes WM_NAME through Xlib, which keeps a note of every request it sends until it reads a
// reply, and with Qt reading the connection through xcb it never does: 24 bytes a write, and 32
// more in xcb while no event comes back, which the quiet write ensures. So once the native window
// exists both names are written here through xcb alone, and Qt is not told: nothing in the
// program reads the title back, and Qt writes its own copy only when it makes a native window.
class QuietWindowTitle final : public platform::WindowTitle
{
public:
    void set(QWidget& window, const QString& title) override;

private:
    struct Window
    {
        // The event mask Qt gave the native window.
        std::uint32_t eventMask = 0;
        QString title;
    };

    bool internAtoms();

    QHash<std::uint32_t, Window> m_windows;
    std::uint32_t m_netWmName = 0;
    std::uint32_t m_utf8String = 0;
};
