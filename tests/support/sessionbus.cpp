/*
 * Starts a private dbus-daemon from a configuration written into a temporary folder, reads the
 * address the daemon prints, and opens one connection of its own that hasOwner() queries. Any
 * failure along the way leaves the address empty, which isRunning() reports. The destructor drops
 * that connection before ending the daemon.
 */
#include "support/sessionbus.h"

#include <QDBusConnectionInterface>
#include <QFile>
#include <QUuid>

namespace testsupport {

namespace {

// The standard session configuration without <servicedir> and <standard_session_servicedirs/>.
constexpr char kConfig[] =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>%2</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateSessionBus::PrivateSessionBus(Kind kind) : m_kind(kind)
{
    // Each early return from here on leaves m_address empty, so the caller sees isRunning() false
    // instead of an exception.
    if (!m_dir.isValid())
        return;
    const QString configPath = m_dir.filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly))
        return;
    const QString type =
        m_kind == Kind::System ? QStringLiteral("system") : QStringLiteral("session");
    // %1 becomes the temporary folder, where the daemon creates its listening socket; %2 is
    // "system" or "session" according to the kind.
    config.write(QString::fromLatin1(kConfig).arg(m_dir.path(), type).toUtf8());
    config.close();

    m_daemon.setProgram(QStringLiteral("dbus-daemon"));
    // --nofork keeps the daemon as the process QProcess watches, and --print-address=1 writes the
    // bus address to its standard output.
    m_daemon.setArguments({QStringLiteral("--config-file=") + configPath,
                           QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                           QStringLiteral("--print-address=1")});
    m_daemon.setProcessChannelMode(QProcess::SeparateChannels);
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000))
        return;
    QByteArray line;
    // The address can arrive in several reads, so output is gathered until a newline shows up or 5
    // s pass with nothing more.
    while (!line.contains('\n') && m_daemon.waitForReadyRead(5000))
        line += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(line).trimmed();
    if (m_address.isEmpty())
        return;
    // A random name keeps two buses in one process from sharing a Qt connection; if even this
    // connection fails, the bus counts as not running.
    m_ownConnection = QStringLiteral("test-bus-") + QUuid::createUuid().toString(QUuid::Id128);
    if (!connect(m_ownConnection).isConnected())
        m_address.clear();
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (!m_ownConnection.isEmpty())
        QDBusConnection::disconnectFromBus(m_ownConnection);
    // A polite terminate first, then a kill if the daemon has not ended within 3 s.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(3000);
        }
    }
}

const char* PrivateSessionBus::addressVariable() const
{
    return m_kind == Kind::System ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS";
}

QDBusConnection PrivateSessionBus::connect(const QString& connectionName) const
{
    return QDBusConnection::connectToBus(m_address, connectionName);
}

bool PrivateSessionBus::hasOwner(const QString& serviceName) const
{
    const QDBusConnection bus(m_ownConnection);
    // An error reply from the bus yields false, the same as an unowned name.
    return bus.isConnected() && bus.interface()->isServiceRegistered(serviceName).value();
}

} // namespace testsupport
