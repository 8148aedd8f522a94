#pragma once

#include "platform/singleinstance.h"

#include <QString>

// One copy per user: an flock on a file in the user's runtime directory. The kernel releases it
// when its holder ends in any way, so a lock can never be left behind by a killed copy.
class RuntimeLockInstance final : public platform::SingleInstance
{
public:
    // lockPath: the lock file; empty means zegarnik.lock in the runtime directory, or without
    // one zegarnik-<host name>.lock in the user's cache folder. Nothing is opened before claim().
    explicit RuntimeLockInstance(const QString& lockPath = {});
    ~RuntimeLockInstance() override;

    RuntimeLockInstance(const RuntimeLockInstance&) = delete;
    RuntimeLockInstance& operator=(const RuntimeLockInstance&) = delete;

    // Never waits. A lock file that cannot be opened at all does not keep the alarm clock from
    // running.
    bool claim() override;

private:
    static QString defaultPath();

    QString m_path;
    int m_fd = -1;
    bool m_claimed = false;
};
