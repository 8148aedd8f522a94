/*
 * Starts a private Xvfb server and, when asked, a trayer panel as child processes, then points
 * this process's environment at that display. start() spawns Xvfb with one end of a pipe kept open
 * and reads back the display number Xvfb writes there. Only then does it set DISPLAY and the
 * related variables, so a later startNotificationArea() launches trayer with that environment
 * inherited. Each child logs into a file of the temporary folder m_dir, which logs() reads back
 * for error messages. The destructor stops trayer first, then the server.
 */
#include "traydisplay.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// QTemporaryDir replaces the trailing XXXXXX with random characters; a failure to create the
// folder is reported by start() through isValid().
TrayDisplay::TrayDisplay() : m_dir(QDir::tempPath() + QStringLiteral("/zegarnik-x11-XXXXXX")) {}

TrayDisplay::~TrayDisplay()
{
    // stop() returns at once for a pid of -1, so a process that was never started is passed over.
    stop(m_tray);
    stop(m_server);
}

// Forks and execs command with stdout and stderr going to log, stdin reading /dev/null, and every
// descriptor from 3 to 1023 closed except keepFd. The arguments are encoded before fork because
// after it the child makes only async-signal-safe calls. The parent gets the child's pid, or -1
// when fork fails. A failed exec is not seen here: the child exits with 127.
pid_t TrayDisplay::spawn(const QStringList& command, const QString& log, int keepFd)
{
    std::vector<QByteArray> args;
    for (const QString& arg : command)
        args.push_back(QFile::encodeName(arg));
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const QByteArray logPath = QFile::encodeName(log);
    // Taken before fork so the child can tell whether the parent died before PR_SET_PDEATHSIG took
    // effect.
    const pid_t parent = ::getpid();

    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child: only async-signal-safe calls from here on.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent exited between fork and prctl, the child has been reparented and would never
    // get the death signal, so it gives up.
    if (::getppid() != parent)
        ::_exit(127);
    // When the log cannot be opened, the child's output stays on the test's own stdout and stderr.
    const int out = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
    }
    const int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0)
        ::dup2(devNull, STDIN_FILENO);
    // keepFd survives the loop, so Xvfb can write its display number into the pipe's write end.
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != keepFd)
            ::close(fd);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Sends SIGTERM and polls waitpid every 20 ms for up to 5000 ms, then sends SIGKILL and reaps.
// Resetting pid to -1 makes a second call do nothing.
void TrayDisplay::stop(pid_t& pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    QDeadlineTimer deadline(5000);
    while (::waitpid(pid, nullptr, WNOHANG) == 0) {
        if (deadline.hasExpired()) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        ::usleep(20 * 1000);
    }
    pid = -1;
}

bool TrayDisplay::start(bool withNotificationArea)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString();
        return false;
    }
    // Xvfb picks a free display number itself and writes it into the pipe.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        m_error = QStringLiteral("pipe failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    m_server =
        spawn({QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QString::number(pipeFds[1]),
               QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
               QStringLiteral("-nolisten"), QStringLiteral("tcp")},
              m_dir.filePath(QStringLiteral("xvfb.log")), pipeFds[1]);
    ::close(pipeFds[1]);
    // Reads one byte at a time until a newline, so nothing after the number is taken. Each poll
    // gets only what is left of the 30 s deadline.
    QByteArray number;
    QDeadlineTimer deadline(30000);
    while (!number.endsWith('\n')) {
        pollfd ready{pipeFds[0], POLLIN, 0};
        // Clamped because a negative poll timeout means waiting with no limit.
        const int left = int(qMax<qint64>(deadline.remainingTime(), 0));
        // A timeout or a poll failure leaves number without its newline, and that is reported
        // below.
        if (::poll(&ready, 1, left) <= 0)
            break;
        char c;
        // A read of 0 means Xvfb closed its end of the pipe, for example by exiting.
        if (::read(pipeFds[0], &c, 1) != 1)
            break;
        number.append(c);
    }
    ::close(pipeFds[0]);
    // m_server < 0 means the fork itself failed.
    if (m_server < 0 || !number.endsWith('\n')) {
        m_error = QStringLiteral("Xvfb (Debian package xvfb) gave no display: ") + logs();
        return false;
    }
    // For example "5\n" becomes ":5".
    m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());

    // Set before any QApplication exists, as the header requires; children spawned later inherit
    // it.
    qputenv("DISPLAY", m_display.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    qunsetenv("WAYLAND_DISPLAY");
    // No session bus: Qt then docks into trayer through the classic XEmbed protocol.
    qputenv(
        "DBUS_SESSION_BUS_ADDRESS",
        QFile::encodeName(QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus"))));
    // The display alone counts as success when withNotificationArea is false.
    return !withNotificationArea || startNotificationArea();
}

bool TrayDisplay::startNotificationArea()
{
    m_tray =
        spawn({QStringLiteral("trayer"), QStringLiteral("--edge"), QStringLiteral("top"),
               QStringLiteral("--align"), QStringLiteral("right"), QStringLiteral("--widthtype"),
               QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
               QStringLiteral("--height"), QStringLiteral("24")},
              m_dir.filePath(QStringLiteral("trayer.log")));
    // Only a failed fork lands here. A trayer that cannot be executed shows up only as exit code
    // 127, and as whatever ends up in its log.
    if (m_tray < 0) {
        m_error =
            QStringLiteral("cannot start trayer: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

// A log that cannot be opened, such as trayer's when trayer never ran, is left out without a note.
QString TrayDisplay::logs() const
{
    QString text;
    for (const auto* name : {"xvfb.log", "trayer.log"}) {
        QFile log(m_dir.filePath(QString::fromLatin1(name)));
        if (log.open(QIODevice::ReadOnly))
            text += QStringLiteral("[%1] %2\n")
                        .arg(QString::fromLatin1(name),
                             QString::fromLocal8Bit(log.readAll()).trimmed());
    }
    return text;
}

} // namespace testsupport
