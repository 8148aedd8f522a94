#include "platform/impl/lockfileinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

namespace {

// Longer than any copy takes from creating its lock to writing itself into it.
constexpr qint64 kUnfinishedLockMs = 2000;

} // namespace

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
    if (m_lock->isLocked())
        return true;
    // A few rounds: another copy starting at the same moment may remove a stale lock between our
    // attempt and our look at what is there.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (m_lock->tryLock(0))
            return true;
        // Only a lock held by a live copy stops this one; a lock we cannot even create must not
        // keep the alarm clock from running.
        if (m_lock->error() != QLockFile::LockFailedError)
            return true;
        const QFileInfo lock(m_lock->fileName());
        if (!lock.exists() && !lock.isSymLink())
            continue;
        if (!lock.isFile() || lock.isSymLink())
            return true;
        if (!takeOverUnfinishedLock())
            return false;
    }
    return false;
}

bool LockFileInstance::takeOverUnfinishedLock()
{
    // A copy killed between creating its lock and writing its number into it leaves a lock that
    // names no owner, which without an age limit would stop every later start. Qt's own helper
    // lock keeps two copies from judging and removing it at the same time; it is held only for
    // an instant, so one left behind by a killed copy is soon stale by its age.
    QLockFile removal(m_lock->fileName() + QStringLiteral(".rmlock"));
    removal.setStaleLockTime(int(kUnfinishedLockMs));
    if (!removal.tryLock(0))
        return false;
    // A young lock may be a copy starting now, and a live owner holds a file lock on it, which
    // the removal respects.
    const QFileInfo lock(m_lock->fileName());
    const qint64 age = lock.lastModified().msecsTo(QDateTime::currentDateTime());
    qint64 pid = 0;
    return lock.isFile() && !m_lock->getLockInfo(&pid, nullptr, nullptr) &&
           std::abs(age) > kUnfinishedLockMs && m_lock->removeStaleLockFile();
}
