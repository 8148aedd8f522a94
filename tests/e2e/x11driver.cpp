/*
 * Carries out the desktop driver's steps on an X display. Window reads, clicks, keys, focus, close
 * requests and the clipboard go straight to the XDesktop, while the docked icon and window lookups
 * go through the Desktop. Clicks are given relative to a window and become screen points through
 * its geometry. chooseDayInTrayMenu builds on openTrayMenu: it opens the menu, walks to the
 * submenu by keys, waits for that submenu's popup, then clicks the day's row.
 */
#include "x11driver.h"

#include <QTest>

namespace e2e {

void X11Driver::prepare(testsupport::ProgramRun&, const testsupport::UserProfile&) const
{
    // The program inherits this process's DISPLAY and xcb platform from the test display.
}

bool X11Driver::settled(const testsupport::ProgramRun& run)
{
    // The program counts as settled once it has docked an icon in the notification area; 0 means
    // none yet.
    return m_desktop.dockedIcon(run) != 0;
}

WindowId X11Driver::waitForWindow(const testsupport::ProgramRun& run,
                                  const QRegularExpression& title)
{
    return m_desktop.waitForWindow(run, title);
}

bool X11Driver::isShown(WindowId window) const
{
    return m_x.isViewable(window);
}

QString X11Driver::title(WindowId window) const
{
    return m_x.title(window);
}

bool X11Driver::click(WindowId window, QPoint at, int count)
{
    const QRect place = m_x.geometry(window);
    // An empty geometry fails the click without sending any input; otherwise the point is offset
    // from the window's top-left, so a window at (100, 50) clicked at (10, 5) gets (110, 55).
    return !place.isEmpty() && m_x.click(place.topLeft() + at, 1, count);
}

bool X11Driver::keys(const QStringList& keys)
{
    return m_x.keys(keys);
}

bool X11Driver::focus(WindowId window)
{
    return m_x.focus(window);
}

bool X11Driver::requestClose(WindowId window)
{
    return m_x.requestClose(window);
}

void X11Driver::clearClipboard()
{
    m_x.takeClipboard();
}

std::optional<QString> X11Driver::clipboardText(int timeoutMs)
{
    return m_x.clipboardText(timeoutMs);
}

XWindowId X11Driver::openTrayMenu(const testsupport::ProgramRun& run)
{
    const XWindowId icon = m_desktop.dockedIcon(run);
    // Button 3 at the icon's centre; no docked icon or a failed click gives 0 at once.
    if (icon == 0 || !m_x.click(m_x.geometry(icon).center(), 3))
        return 0;
    XWindowId menu = 0;
    (void)QTest::qWaitFor(
        [&] {
            const auto menus = m_x.popupMenus(run.pid());
            // Only exactly one popup of the program counts; with none or several the wait goes on,
            // and after the timeout 0 is returned.
            menu = menus.size() == 1 ? menus.first() : 0;
            return menu != 0;
        },
        kTimeoutMs);
    return menu;
}

// The keys walk to the submenu from the menu's end, whose items stay put while the plan items
// above come and go; the mouse picks the day from its seven equal rows.
bool X11Driver::chooseDayInTrayMenu(const testsupport::ProgramRun& run, int day)
{
    const XWindowId menu = openTrayMenu(run);
    if (menu == 0)
        return false;
    QStringList keys(6, QStringLiteral("Up"));
    keys << QStringLiteral("Right");
    if (!m_x.keys(keys))
        return false;
    XWindowId submenu = 0;
    const bool opened = QTest::qWaitFor(
        [&] {
            const auto menus = m_x.popupMenus(run.pid());
            for (const XWindowId shown : menus)
                submenu = shown != menu ? shown : submenu;
            return menus.size() == 2 && submenu != 0;
        },
        kTimeoutMs);
    if (!opened)
        return false;
    const QRect rows = m_x.geometry(submenu);
    // The height is split into seven rows, so day d's centre lies at (2d+1)/14 of it: with height
    // 140, day 2 is at top + 140 * 5 / 14 = top + 50. Multiplying before dividing keeps the
    // integer rounding small.
    return m_x.click({rows.center().x(), rows.top() + rows.height() * (2 * day + 1) / 14}, 1);
}

} // namespace e2e
