#pragma once

#include "platform/notifier.h"

#include <QHash>
#include <QImage>
#include <memory>
#include <optional>

class OrgFreedesktopNotificationsInterface;

// Notifications through the desktop's notification server on the session bus
// (org.freedesktop.Notifications). Every call is asynchronous, so a slow or missing server never
// holds up the clock; the bus is first touched by the first notification.
class DBusNotifier final : public platform::Notifier
{
    Q_OBJECT

public:
    // The icon goes along as picture data, so it shows also where the program is not installed.
    explicit DBusNotifier(const QImage& icon, QObject* parent = nullptr);
    ~DBusNotifier() override;

    void show(const QString& slot, const Notification& notification) override;
    void close(const QString& slot) override;

private:
    struct Slot
    {
        // The server's id of the notification shown, 0 for none.
        uint id = 0;
        // A Notify call whose id has not come back yet; what waits for it.
        bool awaitingId = false;
        std::optional<Notification> next;
        bool closeNext = false;
    };

    bool reachServer();
    void send(const QString& slot);
    void idArrived(const QString& slot, std::optional<uint> id);
    void closeId(uint id);
    QString slotOf(uint id) const;

    QImage m_icon;
    QHash<QString, Slot> m_slots;
    std::unique_ptr<OrgFreedesktopNotificationsInterface> m_server;
};
