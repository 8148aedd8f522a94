#pragma once

#include "platform/windowtitle.h"

#include <QHash>

#include <cstdint>

// Sets the title without hearing it come back. On X11 every title write comes back to the
// writer as two property-change events, which wake the program twice more: with the clock's
// title written every second, that is three wake-ups a second instead of one. The window's
// property-change events are switched off for the instant of the write (the X server handles
// the three requests in order); the desktop still sees every change. Elsewhere a plain write.
class QuietWindowTitle final : public platform::WindowTitle
{
public:
    void set(QWidget& window, const QString& title) override;

private:
    // The event mask Qt gave each native window, read once per window.
    QHash<std::uint32_t, std::uint32_t> m_eventMasks;
};
