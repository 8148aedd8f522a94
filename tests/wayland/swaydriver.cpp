/*
 * Adapts a SwayDesktop to the tests' DesktopDriver interface. prepare() points each program run at
 * the compositor, and the queries read sway's tree by window id. Waits poll until an answer comes,
 * the program exits or a timeout passes.
 */
#include "swaydriver.h"

#include "e2e/e2e.h"

#include <QTest>

namespace e2e {

void SwayDriver::prepare(testsupport::ProgramRun& run,
                         const testsupport::UserProfile& profile) const
{
    const QProcessEnvironment desktop = m_sway.clientEnvironment();
    // Copies WAYLAND_DISPLAY and SWAYSOCK into the program's environment.
    for (const QString& name : desktop.keys())
        run.setEnvironmentVariable(name, desktop.value(name));
    run.setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    // No session bus, so no notification area either.
    run.setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                               QStringLiteral("unix:path=") + profile.lockFile() +
                                   QStringLiteral(".no-bus"));
}

WindowId SwayDriver::waitForWindow(const testsupport::ProgramRun& run,
                                   const QRegularExpression& title)
{
    WindowId found = 0;
    (void)QTest::qWaitFor(
        [&] {
            const auto windows = m_sway.windows(run.pid(), title);
            found = windows.isEmpty() ? 0 : WindowId(windows.first().id);
            // Stops early once the program has exited, so a crash does not wait out the full
            // timeout. Returns 0 when no window was found.
            return found != 0 || !run.isRunning();
        },
        kTimeoutMs);
    return found;
}

bool SwayDriver::isShown(WindowId window) const
{
    const auto shown = m_sway.window(qint64(window));
    return shown && shown->visible;
}

QString SwayDriver::title(WindowId window) const
{
    const auto shown = m_sway.window(qint64(window));
    return shown ? shown->title : QString();
}

bool SwayDriver::click(WindowId window, QPoint at, int count)
{
    const auto shown = m_sway.window(qint64(window));
    // The point is relative to the window's content. With content at (100,50), at (10,20) clicks
    // the layout point (110,70).
    return shown && m_sway.click(shown->content.topLeft() + at, count);
}

std::optional<QString> SwayDriver::clipboardText(int timeoutMs)
{
    std::optional<QString> text;
    (void)QTest::qWaitFor(
        [&] {
            // Polls until wl-paste succeeds or timeoutMs passes.
            text = m_sway.clipboardText();
            return text.has_value();
        },
        timeoutMs);
    return text;
}

} // namespace e2e
