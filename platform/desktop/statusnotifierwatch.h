#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

// Whether the session bus has a panel that shows StatusNotifierItems (a watcher with a host
// registered), asked as Qt asks it before it picks its D-Bus tray, and followed through the
// watcher's signals: nothing is polled.
class StatusNotifierWatch final : public QObject
{
    Q_OBJECT

public:
    enum class State {
        // The first answer is on its way.
        Unknown,
        Absent,
        Present,
    };

    explicit StatusNotifierWatch(const QDBusConnection& bus, QObject* parent = nullptr);

    State state() const { return m_state; }

Q_SIGNALS:
    // The state changed.
    void changed();

private Q_SLOTS:
    // QtDBus connects bus signals to named slots only.
    void ask();

private:
    void askNow();
    void askHost();
    // False when a signal came meanwhile: the answer is dropped unread and the question asked
    // again.
    bool stillCurrent();
    void settle(State state);

    QDBusConnection m_bus;
    QDBusServiceWatcher* m_watcher = nullptr;
    State m_state = State::Unknown;
    // One question at a time: signals that come meanwhile only mark its answer stale, so a
    // watcher that floods them costs one more question, not one each.
    bool m_asking = false;
    bool m_stale = false;
};
