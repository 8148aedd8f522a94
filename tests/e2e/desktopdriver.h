#pragma once

#include "support/programrun.h"

#include <QPoint>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace e2e {

// A top-level window as the desktop numbers it.
using WindowId = quint64;

// What an end-to-end test does to a desktop and reads from it, whatever the display server:
// pointer and keys go through the server as a person's do, and only what the desktop shows
// comes back.
class DesktopDriver
{
public:
    virtual ~DesktopDriver() = default;

    // Points a program run at this desktop, before it starts.
    virtual void prepare(testsupport::ProgramRun& run,
                         const testsupport::UserProfile& profile) const = 0;
    // Once the program's window shows: whatever else of it the desktop should show is there (its
    // icon, on a desktop with a notification area).
    virtual bool settled(const testsupport::ProgramRun& run) = 0;
    virtual bool hasNotificationArea() const = 0;

    // The run's first shown top-level window whose title matches; 0 once the program ended or
    // the wait gave up.
    virtual WindowId waitForWindow(const testsupport::ProgramRun& run,
                                   const QRegularExpression& title) = 0;
    virtual bool isShown(WindowId window) const = 0;
    virtual QString title(WindowId window) const = 0;

    // Clicks (count 2: a double click) at a place of a window, in pixels from the top left
    // corner of its content.
    virtual bool click(WindowId window, QPoint at, int count = 1) = 0;
    // Key presses as xdotool names them: "Tab", "shift+Tab", "ctrl+v", "4".
    virtual bool keys(const QStringList& keys) = 0;
    // What a click-to-focus window manager does: the window gets the keyboard.
    virtual bool focus(WindowId window) = 0;
    // What the close box of the title bar does.
    virtual bool requestClose(WindowId window) = 0;

    // The clipboard emptied, so an old text is never read twice, and read back once filled.
    virtual void clearClipboard() = 0;
    virtual std::optional<QString> clipboardText(int timeoutMs) = 0;

    // The tray menu's "Ustaw budzenie" and a day (0 Monday); false without a notification area.
    virtual bool chooseDayInTrayMenu(const testsupport::ProgramRun& run, int day) = 0;
};

} // namespace e2e
