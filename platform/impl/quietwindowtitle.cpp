/*
 * Writes a window's title on X11 with its property-change events briefly masked off. The window's
 * event mask is read from the X server once, cached by window id, and reused on every later write;
 * without a connection, a native window yet, or a changed title, it falls back to a plain
 * setWindowTitle.
 */
#include "platform/impl/quietwindowtitle.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

xcb_connection_t* x11Connection()
{
    // qGuiApp is null without a QGuiApplication, and the X11 interface is null on other platforms;
    // either way no connection comes back.
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                              : nullptr;
    return x11 ? x11->connection() : nullptr;
}

} // namespace

void QuietWindowTitle::set(QWidget& window, const QString& title)
{
    xcb_connection_t* connection = x11Connection();
    // Nothing to write to yet: the title is kept and written when the native window is made.
    if (!connection || !window.testAttribute(Qt::WA_WState_Created) || !window.isWindow() ||
        window.windowTitle() == title) {
        window.setWindowTitle(title);
        return;
    }
    const auto id = xcb_window_t(window.winId());
    auto known = m_eventMasks.constFind(id);
    if (known == m_eventMasks.constEnd()) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, id), nullptr);
        // A failed attribute query caches nothing, so the next write asks again.
        if (!attributes) {
            window.setWindowTitle(title);
            return;
        }
        known = m_eventMasks.insert(id, attributes->your_event_mask);
        std::free(attributes);
    }
    const std::uint32_t mask = *known;
    // Without property-change events selected there is nothing to mute, so the write goes through
    // plainly.
    if (!(mask & XCB_EVENT_MASK_PROPERTY_CHANGE)) {
        window.setWindowTitle(title);
        return;
    }
    const std::uint32_t quiet = mask & ~std::uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &quiet);
    window.setWindowTitle(title);
    xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    // Sends the mask-off, title and mask-restore requests together.
    xcb_flush(connection);
}
