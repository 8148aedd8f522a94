#include "platform/impl/lockfileinstance.h"

#include <QDir>
#include <QStandardPaths>

LockFileInstance::LockFileInstance(const QString& lockPath)
{
    QString path = lockPath;
    if (path.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QDir().mkpath(dir);
        path = dir + QStringLiteral("/zegarnik.lock");
    }
    m_lock = std::make_unique<QLockFile>(path);
    // Never judge a lock by its age: an alarm clock holds it for weeks. A dead owner still makes
    // it stale.
    m_lock->setStaleLockTime(0);
}

LockFileInstance::~LockFileInstance() = default;

bool LockFileInstance::claim()
{
    if (m_lock->isLocked() || m_lock->tryLock(0))
        return true;
    // Only a lock held by a live copy stops this one; a lock we cannot even create must not keep
    // the alarm clock from running.
    return m_lock->error() != QLockFile::LockFailedError;
}
