#include "platform/impl/lockfileinstance.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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
    // Two copies starting at the same moment could both find a stale lock, and the second could
    // remove the first one's fresh lock: claims take turns on a guard file that is never removed
    // and whose kernel lock dies with its holder.
    const int guard = ::open(QFile::encodeName(m_lock->fileName() + QStringLiteral(".guard")),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (guard >= 0)
        ::flock(guard, LOCK_EX);
    const bool claimed = claimInTurn();
    if (guard >= 0)
        ::close(guard);
    return claimed;
}

bool LockFileInstance::claimInTurn()
{
    if (m_lock->tryLock(0))
        return true;
    // Only a lock held by a live copy stops this one; a lock we cannot even create must not keep
    // the alarm clock from running.
    if (m_lock->error() != QLockFile::LockFailedError)
        return true;
    const QFileInfo lock(m_lock->fileName());
    if (!lock.isFile() || lock.isSymLink())
        return true;
    // A copy killed between creating its lock and writing its number into it leaves a lock that
    // names no owner, which without an age limit would stop every later start. A live owner holds
    // a file lock on it, which the removal respects; a young one may be a copy starting now.
    qint64 pid = 0;
    const qint64 age = lock.lastModified().msecsTo(QDateTime::currentDateTime());
    if (!m_lock->getLockInfo(&pid, nullptr, nullptr) && std::abs(age) > kUnfinishedLockMs &&
        m_lock->removeStaleLockFile())
        return m_lock->tryLock(0);
    return false;
}
