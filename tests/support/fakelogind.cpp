#include "support/fakelogind.h"

#include <QDBusError>
#include <QSocketNotifier>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace testsupport {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");

} // namespace

FakeLogind::FakeLogind(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {}

FakeLogind::~FakeLogind()
{
    m_bus.unregisterObject(kPath);
    m_bus.unregisterService(kService);
    for (const Lock& lock : std::as_const(m_locks)) {
        // The watch goes before the descriptor it watches.
        delete lock.hangUp;
        if (lock.readEnd >= 0)
            ::close(lock.readEnd);
    }
}

bool FakeLogind::start()
{
    return m_bus.isConnected() &&
           m_bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
           m_bus.registerService(kService);
}

void FakeLogind::sendHeldAnswers()
{
    // Sent and dropped here: the descriptor in an answer is closed on our side with it.
    const QList<QDBusMessage> answers = std::exchange(m_heldAnswers, {});
    for (const QDBusMessage& answer : answers)
        m_bus.send(answer);
}

QList<FakeLogind::Request> FakeLogind::requests() const
{
    QList<Request> requests;
    for (const Lock& lock : m_locks)
        requests.append(lock.request);
    return requests;
}

bool FakeLogind::isHeld(int index) const
{
    if (index < 0 || index >= m_locks.size() || m_locks[index].readEnd < 0)
        return false;
    // Nothing is ever written into the pipe: the kept end wakes only when the other hangs up.
    pollfd kept{m_locks[index].readEnd, POLLIN, 0};
    return ::poll(&kept, 1, 0) == 0;
}

int FakeLogind::heldCount() const
{
    int held = 0;
    for (int i = 0; i < m_locks.size(); ++i)
        held += isHeld(i) ? 1 : 0;
    return held;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString& what, const QString& who,
                                            const QString& why, const QString& mode)
{
    const int index = int(m_locks.size());
    m_locks.append(Lock{{what, who, why, mode}});
    if (m_refusing) {
        sendErrorReply(QDBusError::AccessDenied,
                       QStringLiteral("Permission denied to block sleep by the test"));
        return {};
    }
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        sendErrorReply(QDBusError::Failed, QStringLiteral("no pipe"));
        return {};
    }
    Lock& lock = m_locks.last();
    lock.readEnd = ends[0];
    lock.hangUp = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    connect(lock.hangUp, &QSocketNotifier::activated, this, [this, index] {
        m_locks[index].hangUp->setEnabled(false);
        Q_EMIT released(index);
    });
    // The descriptor takes a copy of its own; the one here is not part of the lock.
    const QDBusUnixFileDescriptor handedOut(ends[1]);
    ::close(ends[1]);
    if (m_holdAnswers) {
        setDelayedReply(true);
        m_heldAnswers.append(message().createReply(QVariant::fromValue(handedOut)));
        return {};
    }
    return handedOut;
}

} // namespace testsupport
