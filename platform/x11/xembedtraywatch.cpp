/*
 * Tracks the owner of a screen's _NET_SYSTEM_TRAY_S selection on a separate xcb connection, read
 * only when a QSocketNotifier reports data. The constructor interns the atoms, listens for
 * structure events on the root window and asks for the first owner. readEvents() drains the queue
 * and calls findOwner() on a matching MANAGER announcement or on the owner's destruction.
 * presenceChanged is emitted only when the owner differs.
 */
#include "platform/x11/xembedtraywatch.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

uint32_t internAtom(xcb_connection_t* connection, const QByteArray& name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()),
        nullptr);
    const uint32_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

} // namespace

XEmbedTrayWatch::XEmbedTrayWatch(const QByteArray& display, QObject* parent) : XEmbedTray(parent)
{
    int screenNumber = 0;
    // xcb_connect fills screenNumber with the screen named in the display string, e.g. ":0.1"
    // gives 1.
    m_connection = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    // When the connection fails, no notifier is made and m_owner stays 0, so isPresent() remains
    // false.
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return;
    m_root = screens.data->root;
    m_selection = internAtom(m_connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    m_manager = internAtom(m_connection, "MANAGER");
    // A panel that takes the selection tells the root window's structure listeners.
    const uint32_t rootEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &rootEvents);
    m_notifier =
        new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &XEmbedTrayWatch::readEvents);
    findOwner();
}

XEmbedTrayWatch::~XEmbedTrayWatch()
{
    delete m_notifier;
    xcb_disconnect(m_connection);
}

void XEmbedTrayWatch::findOwner()
{
    const uint32_t before = m_owner;
    for (;;) {
        xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
            m_connection, xcb_get_selection_owner(m_connection, m_selection), nullptr);
        const uint32_t owner = reply ? reply->owner : 0;
        std::free(reply);
        if (owner == 0) {
            m_owner = 0;
            break;
        }
        // Its end is told to whoever listens to its structure.
        const uint32_t events = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // xcb_request_check waits for the server's answer, so an owner that is already destroyed
        // shows up here as an error instead of a later event.
        xcb_generic_error_t* error = xcb_request_check(
            m_connection,
            xcb_change_window_attributes_checked(m_connection, owner, XCB_CW_EVENT_MASK, &events));
        std::free(error);
        // Gone before it was watched: ask again.
        if (!error) {
            m_owner = owner;
            break;
        }
    }
    xcb_flush(m_connection);
    if (m_owner != before)
        Q_EMIT presenceChanged();
}

void XEmbedTrayWatch::readEvents()
{
    bool look = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
        // The top bit marks events sent by another client, as MANAGER announcements are, and
        // masking it lets those match too.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            look |= message->type == m_manager && message->data.data32[1] == m_selection;
            break;
        }
        case XCB_DESTROY_NOTIFY:
            look |= reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == m_owner;
            break;
        default:
            break;
        }
        std::free(event);
    }
    // A broken connection keeps the socket readable, so the notifier is disabled to stop it from
    // firing again and again.
    if (xcb_connection_has_error(m_connection)) {
        m_notifier->setEnabled(false);
        return;
    }
    if (look)
        findOwner();
}
