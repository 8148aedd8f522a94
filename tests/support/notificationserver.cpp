/*
 * Stands in for a desktop notification server on a D-Bus connection. start() exports the slots at
 * the standard path and takes the service name; the slots record each call; the test-side methods
 * send the signals a real server emits. Ids are numbered from 1 and kept in m_open until closed,
 * so CloseNotification and dismiss send a signal only for a notification that is still open.
 */
#include "support/notificationserver.h"

#include <QDBusMessage>
#include <QTimer>

namespace testsupport {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

NotificationServer::NotificationServer(const QDBusConnection& bus) : m_bus(bus) {}

NotificationServer::~NotificationServer()
{
    m_bus.unregisterObject(kPath);
    m_bus.unregisterService(kService);
}

bool NotificationServer::start()
{
    return m_bus.isConnected() &&
           m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(kService);
}

// For example, after ids 1 and 2, a Notify with replacesId 2 keeps id 2 and adds no entry to
// m_open, while replacesId 0 or an unknown or closed 9 gets id 3. Every call is recorded in
// m_received, including replacements.
uint NotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                const QString& summary, const QString& body,
                                const QStringList& actions, const QVariantMap& hints,
                                int expireTimeout)
{
    // As the servers do: a known id is replaced in place, anything else is a new notification.
    const uint id = m_open.contains(replacesId) ? replacesId : ++m_lastId;
    if (!m_open.contains(id))
        m_open.append(id);
    m_received.append(
        {id, appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
    if (m_replyDelayMs > 0) {
        // With delayed reply set, the returned id is not sent. The reply is built now, because
        // message() describes the call only while it runs, and the timer sends it later.
        setDelayedReply(true);
        const QDBusMessage reply = message().createReply(QVariant::fromValue(id));
        QTimer::singleShot(m_replyDelayMs, this, [this, reply] { m_bus.send(reply); });
    }
    return id;
}

void NotificationServer::CloseNotification(uint id)
{
    // Every call is recorded, even one for an unknown id; only an open id sends
    // NotificationClosed, with reason 3, while dismiss() uses 2.
    m_closed.append(id);
    if (m_open.removeAll(id) > 0)
        sendSignal(QStringLiteral("NotificationClosed"), {id, 3u});
}

QStringList NotificationServer::GetCapabilities() const
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

QString NotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                 QString& specVersion) const
{
    vendor = QStringLiteral("test");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("test notifications");
}

void NotificationServer::invokeAction(uint id, const QString& action)
{
    // Sent whether or not the id is open, so a test can also click on a closed notification.
    sendSignal(QStringLiteral("ActionInvoked"), {id, action});
}

void NotificationServer::dismiss(uint id)
{
    if (m_open.removeAll(id) > 0)
        sendSignal(QStringLiteral("NotificationClosed"), {id, 2u});
}

void NotificationServer::sendSignal(const QString& name, const QVariantList& arguments)
{
    // The signal goes out from kPath with no destination, so every connection on the bus that
    // listens for it receives it.
    QDBusMessage signal =
        QDBusMessage::createSignal(kPath, QStringLiteral("org.freedesktop.Notifications"), name);
    signal.setArguments(arguments);
    m_bus.send(signal);
}

} // namespace testsupport
