/*
 * Starts and drives a headless sway compositor for end-to-end tests, then acts on it through
 * short-lived helper processes. start() writes a config and launches sway into a private runtime
 * folder, running it as nobody when the test runs as root. It then polls until both the Wayland
 * socket and the IPC socket answer. Every later query and input goes through run(), which spawns
 * swaymsg, wtype, wlclick or wl-clipboard with the display and IPC paths found by start(). So
 * start() must succeed first. Window lookups re-read sway's whole tree on each call rather than
 * caching it.
 */
#include "swaydesktop.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <functional>

namespace testsupport {
namespace {

// Bounds each wait: sway's startup, the socket polling and each helper process.
constexpr int kTimeoutMs = 30000;
// The headless output's size, which the virtual pointer's positions are relative to.
constexpr int kWidth = 1024;
// Must match the resolution written into the config in start().
constexpr int kHeight = 768;

// A missing key reads as 0, so an absent rect gives QRect(0,0,0,0).
QRect rectOf(const QJsonValue& value)
{
    const QJsonObject rect = value.toObject();
    return {rect.value(QLatin1String("x")).toInt(), rect.value(QLatin1String("y")).toInt(),
            rect.value(QLatin1String("width")).toInt(),
            rect.value(QLatin1String("height")).toInt()};
}

// Depth-first, parent before children. Because the config floats every window, windows sit under
// floating_nodes, so tiled nodes alone would find none.
void walk(const QJsonObject& node, const std::function<void(const QJsonObject&)>& visit)
{
    visit(node);
    for (const char* children : {"nodes", "floating_nodes"})
        for (const QJsonValue& child : node.value(QLatin1String(children)).toArray())
            walk(child.toObject(), visit);
}

} // namespace

// Asks sway to quit, and kills it if it has not ended within 5 s.
SwayDesktop::~SwayDesktop()
{
    if (m_sway.state() != QProcess::NotRunning) {
        m_sway.terminate();
        if (!m_sway.waitForFinished(5000)) {
            m_sway.kill();
            m_sway.waitForFinished(5000);
        }
    }
}

bool SwayDesktop::start()
{
    // QTemporaryDir could not create the folder.
    if (!m_runtime.isValid()) {
        m_error = QStringLiteral("no runtime folder");
        return false;
    }
    const QString dir = m_runtime.path();
    QFile config(m_runtime.filePath(QStringLiteral("config")));
    // No borders: a window's content is where sway places the window. Everything floats as a
    // desktop with overlapping windows does.
    if (!config.open(QIODevice::WriteOnly) ||
        config.write("output HEADLESS-1 resolution 1024x768\n"
                     "default_border none\n"
                     "default_floating_border none\n"
                     "for_window [title=\".*\"] floating enable\n"
                     "focus_on_window_activation focus\n"
                     "xwayland disable\n") < 0) {
        m_error = QStringLiteral("cannot write sway's configuration");
        return false;
    }
    config.close();

    // The program comes first, so that takeFirst() below can split it from its arguments.
    QStringList command{QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()};
    // Running as root: the folder is handed to nobody so that sway, once it has dropped to nobody,
    // can create its sockets there.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody ||
            ::chown(QFile::encodeName(dir).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            m_error = QStringLiteral("cannot give the runtime folder to nobody");
            return false;
        }
        // The parent-death signal goes with the change of user, so setpriv sets it again.
        command =
            QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                        QStringLiteral("--regid=%1").arg(nobody->pw_gid),
                        QStringLiteral("--clear-groups"), QStringLiteral("--pdeathsig=KILL")} +
            command;
    }
    // Built from empty rather than from the test's own environment, so the host's display
    // variables cannot lead sway to a real session.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_sway.setProcessEnvironment(env);
    m_sway.setWorkingDirectory(dir);
    m_sway.setStandardInputFile(QProcess::nullDevice());
    // stdout truncates the log and stderr appends to it, so both streams land in the one file that
    // logs() reads.
    m_sway.setStandardOutputFile(m_runtime.filePath(QStringLiteral("sway.log")));
    m_sway.setStandardErrorFile(m_runtime.filePath(QStringLiteral("sway.log")), QIODevice::Append);
    // Runs in the child before exec, so sway dies with the test process even if the destructor
    // never runs.
    m_sway.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_sway.start(command.takeFirst(), command);
    if (!m_sway.waitForStarted(kTimeoutMs)) {
        m_error = QStringLiteral("sway did not start: ") + m_sway.errorString();
        return false;
    }
    const QDeadlineTimer deadline(kTimeoutMs);
    // Polls every 50 ms. It stops early if sway exits, and the error then carries the log tail.
    while (!deadline.hasExpired() && m_sway.state() == QProcess::Running) {
        const QDir runtime(dir);
        // The regex drops entries such as the lock file that match the glob but are not the socket
        // itself.
        const QStringList displays =
            runtime.entryList({QStringLiteral("wayland-*")}, QDir::System)
                .filter(QRegularExpression(QStringLiteral("^wayland-\\d+$")));
        const QStringList ipc =
            runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
        if (!displays.isEmpty() && !ipc.isEmpty()) {
            m_socket = runtime.filePath(displays.first());
            m_ipc = runtime.filePath(ipc.first());
            // A socket file can appear before sway answers on it, so a get_version round trip is
            // the real readiness test.
            if (run(QStringLiteral("swaymsg"),
                    {QStringLiteral("-t"), QStringLiteral("get_version")}))
                return true;
        }
        QThread::msleep(50);
    }
    m_error = QStringLiteral("sway offered no display: ") + logs();
    return false;
}

QProcessEnvironment SwayDesktop::clientEnvironment() const
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_socket);
    env.insert(QStringLiteral("SWAYSOCK"), m_ipc);
    return env;
}

bool SwayDesktop::run(const QString& program, const QStringList& args, QByteArray* out) const
{
    QProcess process;
    // The test's own environment with this desktop's two sockets laid over it. DISPLAY is removed
    // so that no X display is offered to the tool.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(clientEnvironment());
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    process.setStandardInputFile(QProcess::nullDevice());
    // Output nobody reads goes to the null device, so it cannot fill a pipe and stall the tool.
    if (!out)
        process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    // A tool that hangs past the timeout is killed and counts as failed.
    if (!process.waitForFinished(kTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (out)
        *out = process.readAllStandardOutput();
    const QByteArray errors = process.readAllStandardError();
    // A crash or a non-zero exit counts as failure, with the tool's stderr logged.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning("%s %s: %s", qPrintable(program), qPrintable(args.join(QLatin1Char(' '))),
                 errors.constData());
        return false;
    }
    return true;
}

QList<SwayDesktop::Window> SwayDesktop::windows(qint64 pid, const QRegularExpression& title) const
{
    QList<Window> found;
    forEachWindow([&](const QJsonObject& node, const Window& window) {
        // A pid of 0 matches nothing. An empty pattern matches every title, so
        // QRegularExpression() lists all of a process's windows.
        if (pid != 0 && node.value(QLatin1String("pid")).toInteger() == pid &&
            title.match(window.title).hasMatch())
            found.append(window);
    });
    return found;
}

std::optional<SwayDesktop::Window> SwayDesktop::window(qint64 id) const
{
    std::optional<Window> found;
    forEachWindow([&](const QJsonObject&, const Window& window) {
        // Takes the last node that carries the id, or nullopt if there is none or swaymsg failed.
        if (window.id == id)
            found = window;
    });
    return found;
}

void SwayDesktop::forEachWindow(
    const std::function<void(const QJsonObject&, const Window&)>& visit) const
{
    QByteArray json;
    // If the tree cannot be read, visit is never called.
    if (!run(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}, &json))
        return;
    walk(QJsonDocument::fromJson(json).object(), [&](const QJsonObject& node) {
        // Outputs and workspaces have no process.
        if (!node.contains(QLatin1String("pid")))
            return;
        Window window;
        window.id = node.value(QLatin1String("id")).toInteger();
        window.title = node.value(QLatin1String("name")).toString();
        // The content's place within the window's, which is in layout coordinates.
        window.content = rectOf(node.value(QLatin1String("window_rect")))
                             .translated(rectOf(node.value(QLatin1String("rect"))).topLeft());
        window.visible = node.value(QLatin1String("visible")).toBool();
        visit(node, window);
    });
}

bool SwayDesktop::keys(const QStringList& keys) const
{
    // Each run brings a keyboard of its own to the seat: its clients bind theirs first, or the
    // keys would reach nobody.
    QStringList args{QStringLiteral("-s"), QStringLiteral("300")};
    for (const QString& key : keys) {
        // "ctrl+shift+x" becomes press ctrl, press shift, tap x, release shift, release ctrl.
        // Modifiers are released in the reverse order they were pressed.
        QStringList parts = key.split(QLatin1Char('+'));
        const QString name = parts.takeLast();
        for (const QString& modifier : std::as_const(parts))
            args << QStringLiteral("-M") << modifier;
        args << QStringLiteral("-k") << name;
        for (auto it = parts.crbegin(); it != parts.crend(); ++it)
            args << QStringLiteral("-m") << *it;
        // As a quick typist, not all in one instant.
        args << QStringLiteral("-s") << QStringLiteral("40");
    }
    return run(QStringLiteral("wtype"), args);
}

bool SwayDesktop::click(QPoint at, int count) const
{
    // Arguments are x, y, the output's width and height, and the click count, in that order.
    return run(QStringLiteral(ZEGARNIK_WLCLICK),
               {QString::number(at.x()), QString::number(at.y()), QString::number(kWidth),
                QString::number(kHeight), QString::number(count)});
}

bool SwayDesktop::requestClose(qint64 id) const
{
    // Sway's kill asks the client to close the window rather than ending the process.
    return run(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] kill").arg(id)});
}

bool SwayDesktop::focus(qint64 id) const
{
    return run(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] focus").arg(id)});
}

bool SwayDesktop::command(const QString& command) const
{
    return run(QStringLiteral("swaymsg"), {command});
}

void SwayDesktop::clearClipboard() const
{
    (void)run(QStringLiteral("wl-copy"), {QStringLiteral("--clear")});
}

std::optional<QString> SwayDesktop::clipboardText() const
{
    QByteArray text;
    // Any failure of wl-paste yields nullopt rather than an empty string.
    if (!run(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}, &text))
        return std::nullopt;
    return QString::fromUtf8(text);
}

QString SwayDesktop::logs() const
{
    QFile log(m_runtime.filePath(QStringLiteral("sway.log")));
    // Only the last 3000 bytes are kept, enough for an error message.
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll().right(3000)) : QString();
}

} // namespace testsupport
