#pragma once

#include "platform/sleepinhibitor.h"

#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>

// Sleep held off through systemd-logind on the system bus: an Inhibit lock, kept as the file
// descriptor logind hands out, which ends when the descriptor is closed. The call is asynchronous,
// so a slow or missing logind never holds up the clock; without one the alarm simply rings
// without the lock.
class LogindSleepInhibitor final : public platform::SleepInhibitor
{
public:
    LogindSleepInhibitor();
    ~LogindSleepInhibitor() override;
    LogindSleepInhibitor(const LogindSleepInhibitor&) = delete;
    LogindSleepInhibitor& operator=(const LogindSleepInhibitor&) = delete;

    void hold() override;
    void release() override;
    // Whether logind's lock is in hand now, not merely asked for.
    bool hasLock() const { return m_lock.isValid(); }

private:
    void lockArrived(const QDBusPendingReply<QDBusUnixFileDescriptor>& reply);
    void warnOnce(const QString& why);

    // Whether the lock is wanted now, as hold() and release() last said.
    bool m_wanted = false;
    // An Inhibit call whose answer has not come yet; a hold() meanwhile waits for it.
    bool m_asking = false;
    bool m_warned = false;
    QDBusUnixFileDescriptor m_lock;
    // Owns the calls in flight: a late answer to a destroyed inhibitor goes nowhere.
    QObject m_calls;
};
