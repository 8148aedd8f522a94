#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace testsupport {

// A systemd-logind of the test's own (org.freedesktop.login1) on a bus connection the test gives
// it, with the one call a program makes to hold off sleep: Manager.Inhibit. As logind does, it
// hands out one end of a pipe per lock and keeps the other: the lock lasts until every copy of
// the handed-out end is closed, when the kept end sees the pipe hang up.
//
// For a test of the program's real inhibitor: a PrivateSessionBus of Kind::System, its address
// in its addressVariable() before anything in the process uses the system bus, and this fake on
// a connection of its own to it; heldCount() and released() then tell what logind would see.
class FakeLogind final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Request
    {
        QString what;
        QString who;
        QString why;
        QString mode;
    };

    explicit FakeLogind(const QDBusConnection& bus, QObject* parent = nullptr);
    ~FakeLogind() override;

    // Takes the service name; false when another owner has it or the bus is gone.
    bool start();
    // While set, Inhibit calls get their answers only from sendHeldAnswers(), as from a logind
    // that is slow to answer.
    void setHoldAnswers(bool hold) { m_holdAnswers = hold; }
    void sendHeldAnswers();
    int heldAnswers() const { return int(m_heldAnswers.size()); }
    // While set, Inhibit calls fail as under a policy that refuses them.
    void setRefusing(bool refuse) { m_refusing = refuse; }

    // Every Inhibit call, in order; a lock has the index of the call that took it.
    QList<Request> requests() const;
    // Whether the lock of that call was given and some copy of its descriptor is open still; as
    // for logind, a lock whose answer is on its way (or held back) is held.
    bool isHeld(int index) const;
    // The locks held now.
    int heldCount() const;

Q_SIGNALS:
    // The last copy of the lock's descriptor was closed (seen on the event loop).
    void released(int index);

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode);

private:
    struct Lock
    {
        Request request;
        // The kept end of the pipe; -1 for a refused call.
        int readEnd = -1;
        QSocketNotifier* hangUp = nullptr;
    };

    QDBusConnection m_bus;
    QList<Lock> m_locks;
    QList<QDBusMessage> m_heldAnswers;
    bool m_holdAnswers = false;
    bool m_refusing = false;
};

} // namespace testsupport
