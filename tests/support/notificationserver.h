#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace testsupport {

// A desktop notification server of the test's own (org.freedesktop.Notifications) on a bus
// connection the test gives it: it records every Notify and CloseNotification, and sends
// ActionInvoked as a click on a notification's button does.
class NotificationServer final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Received
    {
        uint id;
        QString appName;
        uint replacesId;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout;
    };

    explicit NotificationServer(const QDBusConnection& bus);
    ~NotificationServer() override;

    // Takes the service name; false when another owner has it or the bus is gone.
    bool start();
    // Answers every later Notify only after this long, as a busy server does.
    void setReplyDelay(int ms) { m_replyDelayMs = ms; }

    QList<Received> received() const { return m_received; }
    QList<uint> closed() const { return m_closed; }
    // The ids shown and not closed since.
    QList<uint> open() const { return m_open; }
    // The user clicks the button of the action on the notification.
    void invokeAction(uint id, const QString& action);
    // The user closes the notification.
    void dismiss(uint id);

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities() const;
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) const;

private:
    void sendSignal(const QString& name, const QVariantList& arguments);

    QDBusConnection m_bus;
    QList<Received> m_received;
    QList<uint> m_closed;
    QList<uint> m_open;
    uint m_lastId = 0;
    int m_replyDelayMs = 0;
};

} // namespace testsupport
