#include "platform/impl/runtimelockinstance.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

RuntimeLockInstance::RuntimeLockInstance(const QString& lockPath) : m_path(lockPath) {}

RuntimeLockInstance::~RuntimeLockInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RuntimeLockInstance::claim()
{
    if (m_claimed)
        return true;
    QString path = m_path;
    if (path.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        QDir().mkpath(dir);
        path = dir + QStringLiteral("/zegarnik.lock");
    }
    // O_CLOEXEC: a browser or helper started by this copy must not keep the lock after it ends.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_claimed = true;
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        // Only a live copy stops this one; a file system without locks must not.
        m_claimed = !held;
        return m_claimed;
    }
    // The holder's number, for whoever looks; the lock itself is the kernel's.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    const bool noted =
        ::ftruncate(fd, 0) == 0 && ::write(fd, pid.constData(), size_t(pid.size())) == pid.size();
    Q_UNUSED(noted)
    m_fd = fd;
    m_claimed = true;
    return true;
}
