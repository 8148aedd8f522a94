/*
 * Declares the sway-backed DesktopDriver. Most calls forward straight to a SwayDesktop that the
 * caller owns. Without a tray, hasNotificationArea() is false and chooseDayInTrayMenu() always
 * fails.
 */
#pragma once

#include "e2e/desktopdriver.h"
#include "swaydesktop.h"

namespace e2e {

// Sway's headless desktop, without a notification area: windows from sway's tree, keys through
// wtype, clicks through wlclick, the clipboard through wl-clipboard.
class SwayDriver final : public DesktopDriver
{
public:
    // Holds only a reference, so the SwayDesktop must outlive the driver.
    explicit SwayDriver(testsupport::SwayDesktop& sway) : m_sway(sway) {}

    void prepare(testsupport::ProgramRun& run,
                 const testsupport::UserProfile& profile) const override;
    // Reports ready at once; the queries here read sway's tree directly.
    bool settled(const testsupport::ProgramRun&) override { return true; }
    bool hasNotificationArea() const override { return false; }

    WindowId waitForWindow(const testsupport::ProgramRun& run,
                           const QRegularExpression& title) override;
    bool isShown(WindowId window) const override;
    QString title(WindowId window) const override;

    bool click(WindowId window, QPoint at, int count = 1) override;
    bool keys(const QStringList& keys) override { return m_sway.keys(keys); }
    bool focus(WindowId window) override { return m_sway.focus(qint64(window)); }
    bool requestClose(WindowId window) override { return m_sway.requestClose(qint64(window)); }

    void clearClipboard() override { m_sway.clearClipboard(); }
    std::optional<QString> clipboardText(int timeoutMs) override;

    bool chooseDayInTrayMenu(const testsupport::ProgramRun&, int) override { return false; }

private:
    testsupport::SwayDesktop& m_sway;
};

} // namespace e2e
