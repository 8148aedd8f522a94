#pragma once

#include "desktopdriver.h"
#include "e2e.h"

namespace e2e {

// An X display with a notification area (Xvfb with trayer): windows read through Xlib, input
// through xdotool (XTEST).
class X11Driver final : public DesktopDriver
{
public:
    X11Driver(testsupport::XDesktop& x, Desktop& desktop) : m_x(x), m_desktop(desktop) {}

    void prepare(testsupport::ProgramRun& run,
                 const testsupport::UserProfile& profile) const override;
    bool settled(const testsupport::ProgramRun& run) override;
    bool hasNotificationArea() const override { return true; }

    WindowId waitForWindow(const testsupport::ProgramRun& run,
                           const QRegularExpression& title) override;
    bool isShown(WindowId window) const override;
    QString title(WindowId window) const override;

    bool click(WindowId window, QPoint at, int count = 1) override;
    bool keys(const QStringList& keys) override;
    bool focus(WindowId window) override;
    bool requestClose(WindowId window) override;

    void clearClipboard() override;
    std::optional<QString> clipboardText(int timeoutMs) override;

    bool chooseDayInTrayMenu(const testsupport::ProgramRun& run, int day) override;
    // The tray menu as a right click on the icon opens it; 0 when none opened.
    XWindowId openTrayMenu(const testsupport::ProgramRun& run);

private:
    testsupport::XDesktop& m_x;
    Desktop& m_desktop;
};

} // namespace e2e
