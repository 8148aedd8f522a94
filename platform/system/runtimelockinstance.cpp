#include "platform/system/runtimelockinstance.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

RuntimeLockInstance::RuntimeLockInstance(const QString& lockPath) : m_path(lockPath) {}

QString RuntimeLockInstance::defaultPath()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty()) {
        QDir().mkpath(runtime);
        return runtime + QStringLiteral("/zegarnik.lock");
    }
    // Qt gives no runtime folder when XDG_RUNTIME_DIR is unset and its fallback in /tmp belongs
    // to another account. The cache may be a home shared over the network: the host's name keeps
    // a copy on another machine from stopping this one.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    QString host = QSysInfo::machineHostName();
    host.replace(QLatin1Char('/'), QLatin1Char('_'));
    return cache + QStringLiteral("/zegarnik-%1.lock").arg(host);
}

RuntimeLockInstance::~RuntimeLockInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool RuntimeLockInstance::claim()
{
    if (m_claimed)
        return true;
    const QString path = m_path.isEmpty() ? defaultPath() : m_path;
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
