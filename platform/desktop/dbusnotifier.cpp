/*
 * Shows desktop notifications through the freedesktop notification service on the session bus, one
 * at a time per named slot. Each slot keeps the id the server gave its notification, so a new show
 * replaces it in place and close removes it. The id arrives asynchronously, so a show or close
 * made meanwhile waits in the slot (next, closeNext) and idArrived carries it out. Server signals
 * are mapped back from id to slot, and nothing reaches the server before reachServer succeeds.
 */
#include "platform/desktop/dbusnotifier.h"

#include "notifications_interface.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// The name the desktop knows the program by: its icon in the icon theme and its desktop entry.
const QString kProgramName = QStringLiteral("zegarnik");

// The "image-data" hint: width, height, row stride, alpha, bits per sample, channels, RGBA bytes.
QVariant imageData(const QImage& icon)
{
    // Converted so the bytes match what the hint declares: RGBA order, alpha, 8 bits per sample, 4
    // channels.
    const QImage rgba = icon.convertToFormat(QImage::Format_RGBA8888);
    QDBusArgument argument;
    argument.beginStructure();
    // The row stride is sent because rows may be padded beyond width times 4 bytes.
    argument << rgba.width() << rgba.height() << int(rgba.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(rgba.constBits()), rgba.sizeInBytes());
    argument.endStructure();
    return QVariant::fromValue(argument);
}

} // namespace

DBusNotifier::DBusNotifier(const QImage& icon, QObject* parent) : Notifier(parent), m_icon(icon) {}

DBusNotifier::~DBusNotifier() = default;

bool DBusNotifier::reachServer()
{
    // The interface is made once and kept; a bus that is not connected leaves it unmade, so a
    // later show tries again.
    if (m_server)
        return true;
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    m_server = std::make_unique<OrgFreedesktopNotificationsInterface>(kService, kPath, bus);
    connect(m_server.get(), &OrgFreedesktopNotificationsInterface::ActionInvoked, this,
            [this](uint id, const QString& action) {
                // Ids of other programs' notifications match no slot and are ignored.
                const QString slot = slotOf(id);
                if (!slot.isEmpty())
                    Q_EMIT actionInvoked(slot, action);
            });
    connect(m_server.get(), &OrgFreedesktopNotificationsInterface::NotificationClosed, this,
            [this](uint id, uint) {
                const QString slot = slotOf(id);
                if (!slot.isEmpty())
                    m_slots[slot].id = 0;
            });
    return true;
}

void DBusNotifier::show(const QString& slot, const Notification& notification)
{
    if (!reachServer())
        return;
    Slot& state = m_slots[slot];
    // Only the latest waits: a show during a pending id overwrites an earlier queued one and
    // cancels a pending close.
    state.next = notification;
    state.closeNext = false;
    // The id of the one to replace is still on its way: this one follows when it comes.
    if (!state.awaitingId)
        send(slot);
}

void DBusNotifier::send(const QString& slot)
{
    Slot& state = m_slots[slot];
    // Callers send only while next holds a notification.
    const Notification notification = *state.next;
    state.next.reset();
    QStringList actions;
    for (const auto& [key, label] : notification.actions)
        actions << key << label;
    const QVariantMap hints{
        {QStringLiteral("urgency"),
         QVariant::fromValue(uchar(notification.urgency == Urgency::Critical ? 2 : 1))},
        {QStringLiteral("desktop-entry"), kProgramName},
        {QStringLiteral("image-data"), imageData(m_icon)},
    };
    // Never expires: an alarm, or a missed one, stays until the user has seen it.
    constexpr int neverExpires = 0;
    const QDBusPendingReply<uint> reply =
        m_server->Notify(QStringLiteral("Zegarnik"), state.id, kProgramName, notification.summary,
                         notification.body, actions, hints, neverExpires);
    state.awaitingId = true;
    auto* watcher = new QDBusPendingCallWatcher(reply, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, slot, watcher] {
        // Deleted later, not here, since this runs inside the watcher's own signal.
        watcher->deleteLater();
        const QDBusPendingReply<uint> answer = *watcher;
        // An error reply gives no id.
        idArrived(slot, answer.isValid() ? std::optional<uint>(answer.value()) : std::nullopt);
    });
}

void DBusNotifier::idArrived(const QString& slot, std::optional<uint> id)
{
    Slot& state = m_slots[slot];
    state.awaitingId = false;
    // No server (or a failing one): nothing shows, and the next one starts anew.
    state.id = id.value_or(0);
    if (state.closeNext) {
        state.closeNext = false;
        // A close asked for while the id was pending is done now; close already dropped any queued
        // show.
        closeId(state.id);
        state.id = 0;
    } else if (state.next) {
        // A show made while waiting goes now, replacing the notification just shown.
        send(slot);
    }
}

void DBusNotifier::close(const QString& slot)
{
    const auto found = m_slots.find(slot);
    if (found == m_slots.end())
        return;
    found->next.reset();
    if (found->awaitingId) {
        found->closeNext = true;
        return;
    }
    closeId(found->id);
    found->id = 0;
}

void DBusNotifier::closeId(uint id)
{
    // Id 0 means nothing is showing.
    if (id != 0 && m_server)
        m_server->CloseNotification(id);
}

QString DBusNotifier::slotOf(uint id) const
{
    // Id 0 never matches, since it marks a slot with nothing shown.
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if (id != 0 && it->id == id)
            return it.key();
    }
    return {};
}
