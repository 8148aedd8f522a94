/*
 * Writes a top-level window's _NET_WM_NAME and WM_NAME directly through xcb, with the window's
 * property-change events muted around the writes. set() keeps each native window's event mask and
 * last title in m_windows, from the first time it sees that window. It hands the title to
 * QWidget::setWindowTitle whenever there is no X11 connection or native window yet, or when the
 * attributes or atoms cannot be fetched.
 */
#include "platform/x11/quietwindowtitle.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace {

// This is null outside X11 or before the application object exists, and set() then leaves the
// title to Qt.
xcb_connection_t* x11Connection()
{
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, false, std::uint16_t(qstrlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void writeProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                   xcb_atom_t type, const QByteArray& value)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                        std::uint32_t(value.size()), value.constData());
}

} // namespace

// Atoms are looked up again only while one is still NONE, so a failed lookup is retried with the
// next new window.
bool QuietWindowTitle::internAtoms()
{
    if (m_netWmName != XCB_ATOM_NONE && m_utf8String != XCB_ATOM_NONE)
        return true;
    xcb_connection_t* connection = x11Connection();
    m_netWmName = intern(connection, "_NET_WM_NAME");
    m_utf8String = intern(connection, "UTF8_STRING");
    return m_netWmName != XCB_ATOM_NONE && m_utf8String != XCB_ATOM_NONE;
}

void QuietWindowTitle::set(QWidget& window, const QString& title)
{
    xcb_connection_t* connection = x11Connection();
    // Nothing to write to yet: the title is kept and written when the native window is made.
    if (!connection || !window.testAttribute(Qt::WA_WState_Created) || !window.isWindow()) {
        window.setWindowTitle(title);
        return;
    }
    const auto id = xcb_window_t(window.winId());
    auto known = m_windows.find(id);
    if (known == m_windows.end()) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection, xcb_get_window_attributes(connection, id), nullptr);
        if (!attributes || !internAtoms()) {
            std::free(attributes);
            window.setWindowTitle(title);
            return;
        }
        // The title stored on first sight is Qt's own, so a first set() with that same text writes
        // nothing.
        known = m_windows.insert(id, {attributes->your_event_mask, window.windowTitle()});
        std::free(attributes);
    }
    if (known->title == title)
        return;
    known->title = title;
    const std::uint32_t mask = known->eventMask;
    // If Qt never selected property-change events, quiet equals mask and both attribute changes
    // are skipped.
    const std::uint32_t quiet = mask & ~std::uint32_t(XCB_EVENT_MASK_PROPERTY_CHANGE);
    if (quiet != mask)
        xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &quiet);
    const QByteArray utf8 = title.toUtf8();
    writeProperty(connection, id, m_netWmName, m_utf8String, utf8);
    // WM_NAME for window managers older than the UTF-8 name: Latin-1 as STRING where it fits.
    const bool latin1 =
        std::all_of(title.cbegin(), title.cend(), [](QChar c) { return c.unicode() < 0x100; });
    // For example, "Zegar" fits and is sent as STRING, while a title containing "ł" (U+0142) is
    // sent as the UTF-8 bytes.
    writeProperty(connection, id, XCB_ATOM_WM_NAME,
                  latin1 ? xcb_atom_t(XCB_ATOM_STRING) : m_utf8String,
                  latin1 ? title.toLatin1() : utf8);
    if (quiet != mask)
        xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
    // No reply is awaited here, so without the flush the requests could stay in xcb's output
    // buffer.
    xcb_flush(connection);
}
