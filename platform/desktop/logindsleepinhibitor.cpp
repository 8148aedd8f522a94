#include "platform/desktop/logindsleepinhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QtDebug>

#include <utility>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

LogindSleepInhibitor::LogindSleepInhibitor() = default;

LogindSleepInhibitor::~LogindSleepInhibitor()
{
    release();
}

void LogindSleepInhibitor::hold()
{
    m_wanted = true;
    // Held already, or the answer that brings the lock is on its way: one lock, never two.
    if (m_lock.isValid() || m_asking)
        return;
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        warnOnce(QStringLiteral("no system bus"));
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    // Idle too: a desktop that suspends after some idle minutes must not do it mid-ring.
    call << QStringLiteral("sleep:idle") << QStringLiteral("Zegarnik")
         << QStringLiteral("Budzik dzwoni") << QStringLiteral("block");
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &m_calls);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_calls, [this, watcher] {
        watcher->deleteLater();
        lockArrived(*watcher);
    });
}

void LogindSleepInhibitor::release()
{
    m_wanted = false;
    // The lock ends as the last copy of its descriptor closes; Qt's copies went with the answer.
    m_lock = QDBusUnixFileDescriptor();
}

void LogindSleepInhibitor::lockArrived(const QDBusPendingReply<QDBusUnixFileDescriptor>& reply)
{
    m_asking = false;
    if (reply.isError()) {
        warnOnce(reply.error().name() + QStringLiteral(": ") + reply.error().message());
        return;
    }
    const QDBusUnixFileDescriptor lock = reply.value();
    if (!lock.isValid()) {
        warnOnce(QStringLiteral("no lock in the answer"));
        return;
    }
    // Released while asking: the lock arriving now closes with the answer.
    if (m_wanted)
        m_lock = lock;
}

void LogindSleepInhibitor::warnOnce(const QString& why)
{
    if (std::exchange(m_warned, true))
        return;
    qWarning("zegarnik: a ringing alarm cannot hold off sleep (%s)", qPrintable(why));
}
