#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A D-Bus session bus of the test's own: a dbus-daemon on a configuration that names no service
// folders, so nothing installed on the machine (a notification daemon, a panel) starts on it by
// itself. Programs find it through DBUS_SESSION_BUS_ADDRESS in their environment.
//
// The same daemon plays the system bus for a test of a system service (logind): programs find
// it through DBUS_SYSTEM_BUS_ADDRESS then, read by Qt once, before the first use of the bus.
class PrivateSessionBus final
{
public:
    enum class Kind { Session, System };

    explicit PrivateSessionBus(Kind kind = Kind::Session);
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    // The variable that leads programs to this bus: DBUS_SESSION_BUS_ADDRESS or its system twin.
    const char* addressVariable() const;
    // A new connection of the test to the bus, under a name of its own; each peer the test plays
    // (a watcher, a host, a notification server) takes its own, as separate programs would.
    QDBusConnection connect(const QString& connectionName) const;
    // True while some connection owns the well-known name.
    bool hasOwner(const QString& serviceName) const;

private:
    Kind m_kind;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_ownConnection;
};

} // namespace testsupport
