#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRegularExpression>
#include <QSize>
#include <QString>

#include <optional>

// Xlib's types, without its macros in every test.
struct _XDisplay;
using XWindowId = unsigned long;

namespace testsupport {

// What the desktop knows of an X display and does to its windows, as a window manager or a
// user would: it reads window properties and sends the messages a window manager sends; pointer
// and keyboard input goes through xdotool (XTEST), like a real device.
class XDesktop final
{
public:
    explicit XDesktop(const QString& display);
    ~XDesktop();
    XDesktop(const XDesktop&) = delete;
    XDesktop& operator=(const XDesktop&) = delete;

    bool isOpen() const { return m_display != nullptr; }
    QSize screenSize() const;

    // A notification area has taken the system tray selection.
    bool trayReady() const;

    // Top-level windows of a process (by _NET_WM_PID) whose title matches; 0 for any process.
    QList<XWindowId> topLevels(qint64 pid, const QRegularExpression& title,
                               bool viewableOnly = true) const;
    // Top-level windows of any process whose title matches.
    int countTopLevels(const QRegularExpression& title) const;
    // Popup menus a process shows now.
    QList<XWindowId> popupMenus(qint64 pid) const;
    // Icon windows of a process docked in trayer's panel; 0 for any process.
    QList<XWindowId> dockedIcons(qint64 pid = 0) const;

    QString title(XWindowId window) const;
    bool isViewable(XWindowId window) const;
    // In root coordinates; an empty rectangle when the window is gone.
    QRect geometry(XWindowId window) const;
    // The sizes of the pictures in the window's _NET_WM_ICON.
    QList<QSize> iconSizes(XWindowId window) const;
    // What the window shows now.
    QImage grab(XWindowId window) const;

    // What a window manager does when the user clicks the close button of the title bar.
    bool requestClose(XWindowId window);
    // What a click-to-focus window manager does: the window gets the keyboard.
    bool focus(XWindowId window);

    // The clipboard: taken by this test (so an old text is never read twice), and read back.
    void takeClipboard();
    std::optional<QString> clipboardText(int timeoutMs);

    // Real input through XTEST. Positions are in root coordinates.
    bool click(QPoint at, int button, int repeat = 1) const;
    bool movePointer(QPoint to) const;
    bool keys(const QStringList& keys) const;
    bool typeText(const QString& text) const;

private:
    QList<XWindowId> children(XWindowId window) const;
    qint64 pidOf(XWindowId window) const;
    unsigned long atom(const char* name) const;
    XWindowId trayerPanel() const;

    QString m_name;
    _XDisplay* m_display = nullptr;
    XWindowId m_root = 0;
    XWindowId m_helper = 0;
};

} // namespace testsupport
