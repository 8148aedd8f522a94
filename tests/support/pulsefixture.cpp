/*
 * Captures what a private sound server plays, for tests. start() makes a FIFO in a temporary
 * folder and starts either PulseAudio, or PipeWire with WirePlumber and pipewire-pulse, so that a
 * pipe sink named zegarnik_capture is the default and writes raw s16le PCM into that FIFO; it then
 * points this process's PulseAudio and PipeWire variables at that server. A reader thread drains
 * the FIFO into a buffer under a mutex and signals a condition variable, which capturedPcm, clear
 * and the waitFor methods use, while the free functions measure levels, spans and zero crossings
 * in that PCM. The server is driven through pactl, and through libpulse's own main loop to kill a
 * sink input. Each daemon's launch is recorded so the server can be killed and started again, and
 * the destructor restores the environment, stops the daemons newest first, then stops the reader.
 */
#include "pulsefixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace testsupport {

namespace {

// Every level decision works on whole windows of this many milliseconds, counted from the start of
// the PCM given; a trailing partial window is never measured.
constexpr int WindowMs = 20;
constexpr auto SinkName = "zegarnik_capture";

// Multiplies before dividing so whole milliseconds keep their precision, then truncates to whole
// frames; at a rate of 48000 with 4-byte frames, 20 ms gives 960 frames, 3840 bytes.
qsizetype bytesForMs(qint64 ms)
{
    return qsizetype(ms * PcmRate / 1000) * PcmBytesPerFrame;
}

// Drops a trailing partial frame: with 4-byte frames, 10 bytes become 8.
qsizetype alignedSize(qsizetype size)
{
    return size - size % PcmBytesPerFrame;
}

// Full scale is 32768, so an amplitude of 32768 gives 0 dBFS and 3277 gives about -20 dBFS;
// silence gives minus infinity, below any threshold.
double toDbfs(double amplitude)
{
    if (amplitude <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(amplitude / 32768.0);
}

// Assembles a little-endian 16-bit sample byte by byte, as the s16le format stores it, so the data
// needs no alignment.
qint16 sampleAt(QByteArrayView pcm, qsizetype index)
{
    const auto* bytes = reinterpret_cast<const uchar*>(pcm.data()) + index * 2;
    return qint16(quint16(bytes[0]) | quint16(bytes[1]) << 8);
}

// Tells an unset variable apart from one set to an empty value, so putBackEnv can restore either
// exactly.
std::optional<QByteArray> readEnv(const char* name)
{
    if (!qEnvironmentVariableIsSet(name))
        return std::nullopt;
    return qgetenv(name);
}

void putBackEnv(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

} // namespace

// Samples of all channels count together; a trailing partial frame is ignored. Both the RMS and
// the peak go through toDbfs, so empty input reports minus infinity for each.
PcmLevel measureLevel(QByteArrayView pcm)
{
    const qsizetype samples = alignedSize(pcm.size()) / 2;
    if (samples == 0)
        return {toDbfs(0), toDbfs(0)};
    double sumSquares = 0;
    int peak = 0;
    for (qsizetype i = 0; i < samples; ++i) {
        const int s = sampleAt(pcm, i);
        sumSquares += double(s) * s;
        peak = std::max(peak, std::abs(s));
    }
    return {toDbfs(std::sqrt(sumSquares / double(samples))), toDbfs(peak)};
}

// Both ends are clamped to the aligned data and the end never comes before the start, so ranges
// past the end or reversed give an empty view instead of failing.
QByteArrayView slicePcm(QByteArrayView pcm, qint64 fromMs, qint64 toMs)
{
    const qsizetype size = alignedSize(pcm.size());
    const qsizetype from = std::clamp(bytesForMs(fromMs), qsizetype(0), size);
    const qsizetype to = std::clamp(bytesForMs(toMs), from, size);
    return pcm.sliced(from, to - from);
}

// Whole milliseconds, truncated: a buffer one frame short of 20 ms counts as 19.
qint64 pcmDurationMs(QByteArrayView pcm)
{
    return qint64(pcm.size() / PcmBytesPerFrame) * 1000 / PcmRate;
}

// The span runs from the start of the first window above the threshold to the end of the last one,
// so quiet windows between two sounds lie inside it; a window exactly at the threshold counts as
// quiet. No loud window gives nothing.
std::optional<SoundSpan> findSound(QByteArrayView pcm, double thresholdDbfs)
{
    std::optional<SoundSpan> span;
    const qint64 total = pcmDurationMs(pcm);
    for (qint64 ms = 0; ms + WindowMs <= total; ms += WindowMs) {
        if (measureLevel(slicePcm(pcm, ms, ms + WindowMs)).rmsDbfs <= thresholdDbfs)
            continue;
        if (!span)
            span = SoundSpan{ms, ms + WindowMs};
        span->endMs = ms + WindowMs;
    }
    return span;
}

// Unlike findSound, the quiet windows are dropped and only the loud ones are joined, in order, so
// gaps vanish from the result.
QByteArray loudPart(QByteArrayView pcm, double thresholdDbfs)
{
    QByteArray loud;
    const qint64 total = pcmDurationMs(pcm);
    for (qint64 ms = 0; ms + WindowMs <= total; ms += WindowMs) {
        const QByteArrayView window = slicePcm(pcm, ms, ms + WindowMs);
        if (measureLevel(window).rmsDbfs > thresholdDbfs)
            loud.append(window);
    }
    return loud;
}

// QTemporaryDir replaces the trailing XXXXXX with a unique suffix; nothing is created in the
// system beyond the folder until start().
PulseFixture::PulseFixture(SoundServer server, const QString& sinkProperties)
    : m_server(server), m_sinkProperties(sinkProperties),
      m_dir(QDir::tempPath() + QStringLiteral("/zegarnik-pulse-XXXXXX"))
{
}

PulseFixture::~PulseFixture()
{
    // Restored first, so the variables no longer name a server that is about to stop.
    restoreEnvironment();
    // Newest first: pipewire-pulse and WirePlumber go before the pipewire server they depend on. A
    // daemon that ignores SIGTERM for five seconds is killed.
    for (auto daemon = m_daemons.rbegin(); daemon != m_daemons.rend(); ++daemon) {
        if ((*daemon)->state() == QProcess::NotRunning)
            continue;
        (*daemon)->terminate();
        if (!(*daemon)->waitForFinished(5000)) {
            (*daemon)->kill();
            (*daemon)->waitForFinished(5000);
        }
    }
    // The reader is joined before the FIFO is closed, so it never polls a closed or reused
    // descriptor.
    m_stopReading = true;
    if (m_reader.joinable())
        m_reader.join();
    if (m_fifo >= 0)
        ::close(m_fifo);
}

QString PulseFixture::sinkName() const
{
    return QString::fromLatin1(SinkName);
}

bool PulseFixture::start()
{
    // Each failure leaves its reason in m_error. Daemons already started stay running until the
    // destructor.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QString dir = m_dir.path();
    const QString fifo = dir + QStringLiteral("/capture.fifo");
    m_fifoPath = fifo;
    m_socket = dir + QStringLiteral("/native");

    // The FIFO must exist before any server starts, since the pipe sink opens this path when it
    // loads.
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0) {
        m_error = QStringLiteral("mkfifo failed: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Opened read-write, the FIFO always has a writer, so reads never see end of file while the
    // daemon restarts its sink, and opening never blocks.
    m_fifo = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (m_fifo < 0) {
        m_error =
            QStringLiteral("cannot open the FIFO: ") + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The reader runs before any daemon starts, so the capture holds everything the sink writes
    // from its first byte on.
    m_reader = std::thread([this] { readLoop(); });

    const QString clientConfig = dir + QStringLiteral("/client.conf");
    // Passed to clients through PULSE_CLIENTCONFIG below, so a client of this process never spawns
    // a server of its own.
    if (!writeFile(clientConfig, "autospawn = no\n"))
        return false;
    if (!(m_server == SoundServer::PipeWire ? startPipeWire() : startPulseAudio(fifo)))
        return false;
    // pactl info names the default sink only once the sink is loaded and made default, which
    // proves the whole chain is up.
    if (!waitForServer(QStringLiteral("Default Sink: ") + sinkName(), 15000))
        return false;

    // Saved only after the server answers, and m_environmentSet marks it, so a start that failed
    // earlier leaves the environment alone and restoreEnvironment does nothing.
    m_savedServer = readEnv("PULSE_SERVER");
    m_savedRuntimeDir = readEnv("XDG_RUNTIME_DIR");
    m_savedCookie = readEnv("PULSE_COOKIE");
    m_savedClientConfig = readEnv("PULSE_CLIENTCONFIG");
    m_savedPipeWireDir = readEnv("PIPEWIRE_RUNTIME_DIR");
    m_savedPipeWireRemote = readEnv("PIPEWIRE_REMOTE");
    m_environmentSet = true;
    // From here on, clients of this process and its children reach the private socket and cookie,
    // not the user's server.
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + m_socket));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    qputenv("PULSE_COOKIE", QFile::encodeName(dir + QStringLiteral("/client.cookie")));
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(clientConfig));
    // A client that speaks PipeWire itself finds this server too, or none, never the user's.
    qputenv("PIPEWIRE_RUNTIME_DIR", QFile::encodeName(dir));
    qunsetenv("PIPEWIRE_REMOTE");
    return true;
}

bool PulseFixture::startPulseAudio(const QString& fifo)
{
    const QString dir = m_dir.path();
    // The daemon runs this script through -F; with -n it loads no default script, so only these
    // modules exist.
    const QString script = dir + QStringLiteral("/daemon.pa");
    // The memory of devices comes before the sink, which it then restores as it appears.
    const QString memory =
        m_rememberDevices ? QStringLiteral("load-module module-device-restore\n") : QString();
    // QString::arg fills the lowest numbers first: the three strings take %1 to %3, the rate %4,
    // the channels %5 and the optional memory line %6, which lands before the pipe sink is loaded.
    const QString sink =
        QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                       "%6"
                       "load-module module-pipe-sink file=%2 sink_name=%3 format=s16le "
                       "rate=%4 channels=%5 use_system_clock_for_timing=yes\n"
                       "set-default-sink %3\n")
            .arg(m_socket, fifo, sinkName())
            .arg(PcmRate)
            .arg(PcmChannels)
            .arg(memory);
    if (!writeFile(script, sink.toUtf8()))
        return false;

    // The daemon keeps its state and cookie in the private folder, never in the real home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The daemon's environment is the system's, minus any pointer to another server.
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    // As root --system=no is still wanted: system mode would ignore our socket and folders.
    return startDaemon(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                        QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disallow-exit=yes"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--realtime=no"), QStringLiteral("--high-priority=no"),
                        QStringLiteral("--no-cpu-limit=yes"), QStringLiteral("--log-target=stderr"),
                        QStringLiteral("-n"), QStringLiteral("-F"), script},
                       env, QStringLiteral("pulseaudio")) != nullptr;
}

// Starts three daemons in order: pipewire, then WirePlumber and pipewire-pulse once pipewire's
// socket exists, then loads the pipe sink through pipewire-pulse. All config lives in the
// temporary folder.
bool PulseFixture::startPipeWire()
{
    const QString dir = m_dir.path();
    const QString pipewireConfig = dir + QStringLiteral("/pipewire");
    const QString wireplumberConfig = dir + QStringLiteral("/wireplumber");
    // Where each of the three daemons finds the plugins it needs.
    const QString plugins = QStringLiteral(R"(context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
})");
    // No hardware, no D-Bus: the dummy driver keeps the graph at the pace of the system clock,
    // at the capture's own rate, so nothing is resampled.
    const QByteArray server = QStringLiteral(R"(
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    support.dbus = false
    default.clock.rate = %1
    default.clock.allowed-rates = [ %1 ]
}
%2
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager flags = [ ifexists nofail ] }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
]
)")
                                  .arg(PcmRate)
                                  .arg(plugins)
                                  .toUtf8();
    // The pulse server config: %1 is the socket that pactl and the program use, %2 the plugin
    // list.
    const QByteArray pulse = QStringLiteral(R"(
context.properties = {
    support.dbus = false
}
%2
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = { server.address = [ "unix:%1" ] }
    }
]
)")
                                 .arg(m_socket, plugins)
                                 .toUtf8();
    // PIPEWIRE_CONFIG_DIR points at the first folder, where pipewire reads pipewire.conf and
    // pipewire-pulse reads pipewire-pulse.conf.
    if (!QDir().mkpath(pipewireConfig) || !QDir().mkpath(wireplumberConfig)) {
        m_error = QStringLiteral("cannot make the config folders in ") + dir;
        return false;
    }
    if (!writeFile(pipewireConfig + QStringLiteral("/pipewire.conf"), server) ||
        !writeFile(pipewireConfig + QStringLiteral("/pipewire-pulse.conf"), pulse))
        return false;

    // The WirePlumber version decides the config format: 0.4 takes a Lua component list, later
    // ones a profile in wireplumber.conf.d.
    QProcess version;
    version.start(QStringLiteral("wireplumber"), {QStringLiteral("--version")});
    if (!version.waitForFinished(5000)) {
        m_error = QStringLiteral("cannot run wireplumber (Debian package wireplumber): ") +
                  version.errorString();
        return false;
    }
    // Only a 0.4 library line selects the Lua layout; any other output takes the profile branch.
    const bool luaConfig = QString::fromLocal8Bit(version.readAllStandardOutput())
                               .contains(QStringLiteral("Linked with libwireplumber 0.4."));
    QString wireplumberDirs = wireplumberConfig;
    QStringList wireplumberArguments;
    if (luaConfig) {
        // WirePlumber 0.4 reads only this folder then: the session items and the two scripts
        // that link a new stream to the default sink, nothing that watches hardware.
        const QByteArray wireplumber = QStringLiteral(R"(
context.properties = {
    wireplumber.script-engine = lua-scripting
    support.dbus = false
}
%1
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = zegarnik.lua, type = config/lua }
]
)")
                                           .arg(plugins)
                                           .toUtf8();
        if (!writeFile(wireplumberConfig + QStringLiteral("/wireplumber.conf"), wireplumber) ||
            !writeFile(wireplumberConfig + QStringLiteral("/zegarnik.lua"), R"(
components = {
    { "libwireplumber-module-metadata", type = "module" },
    { "libwireplumber-module-default-nodes", type = "module" },
    { "libwireplumber-module-default-nodes-api", type = "module" },
    { "libwireplumber-module-si-node", type = "module" },
    { "libwireplumber-module-si-audio-adapter", type = "module" },
    { "libwireplumber-module-si-standard-link", type = "module" },
    { "libwireplumber-module-si-audio-endpoint", type = "module" },
    { "libwireplumber-module-mixer-api", type = "module" },
    { "create-item.lua", type = "script/lua", args = {} },
    { "policy-node.lua", type = "script/lua", args = { move = true, follow = true } },
}
)"))
            return false;
    } else {
        // WirePlumber 0.5 and later: the package's own components (not those of /etc or of the
        // home), in a profile of the policy without hardware, D-Bus or stored state.
        if (!QDir().mkpath(wireplumberConfig + QStringLiteral("/wireplumber.conf.d")) ||
            !writeFile(wireplumberConfig + QStringLiteral("/wireplumber.conf.d/zegarnik.conf"), R"(
wireplumber.profiles = {
    zegarnik = {
        inherits = [ policy, mixin.stateless ]
        support.dbus = disabled
    }
}
)"))
            return false;
        // Our folder comes first in the search list, so its profile fragment joins the package's
        // own components.
        wireplumberDirs += QStringLiteral(":/usr/share/wireplumber");
        wireplumberArguments = {QStringLiteral("--profile"), QStringLiteral("zegarnik")};
    }

    // Nothing of the user's session: no bus, no display, no config or state in the real home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"PULSE_SERVER", "PIPEWIRE_REMOTE", "DBUS_SESSION_BUS_ADDRESS",
                             "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("PIPEWIRE_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir + QStringLiteral("/state"));
    env.insert(QStringLiteral("PIPEWIRE_CONFIG_DIR"), pipewireConfig);
    env.insert(QStringLiteral("WIREPLUMBER_CONFIG_DIR"), wireplumberDirs);

    QProcess* pipewire =
        startDaemon(QStringLiteral("pipewire"), {}, env, QStringLiteral("pipewire-bin"));
    if (!pipewire)
        return false;
    // The others give up when the server's socket is not there yet.
    QDeadlineTimer deadline(15000);
    // Polls every 20 ms for pipewire's socket for up to 15 seconds; pipewire exiting ends the wait
    // early with its log.
    while (!QFile::exists(dir + QStringLiteral("/pipewire-0"))) {
        if (pipewire->state() == QProcess::NotRunning || deadline.hasExpired()) {
            m_error = QStringLiteral("pipewire did not start: ") + daemonLog();
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    if (!startDaemon(QStringLiteral("wireplumber"), wireplumberArguments, env,
                     QStringLiteral("wireplumber")) ||
        !startDaemon(QStringLiteral("pipewire-pulse"), {}, env, QStringLiteral("pipewire-pulse")))
        return false;
    // pipewire-pulse reports its server name as running on PipeWire once it accepts pactl.
    if (!waitForServer(QStringLiteral("on PipeWire"), 15000))
        return false;

    // Unlike PulseAudio, which loads the sink from its script, here the sink is loaded after
    // startup, so a restarted pipewire-pulse must load it again.
    return loadPipeSink();
}

// The single quotes keep the space-separated node properties, including the caller's
// m_sinkProperties, together as one value of sink_properties.
bool PulseFixture::loadPipeSink()
{
    // pipewire-pulse has its own module-pipe-sink. Without always-process it would write only
    // while something plays, and the capture would no longer keep the pace of the clock.
    QString answer;
    const int status = pactl(
        {QStringLiteral("load-module"), QStringLiteral("module-pipe-sink"),
         QStringLiteral("file=") + m_fifoPath, QStringLiteral("sink_name=") + sinkName(),
         QStringLiteral("format=s16le"), QStringLiteral("rate=%1").arg(PcmRate),
         QStringLiteral("channels=%1").arg(PcmChannels),
         QStringLiteral("sink_properties='node.always-process=true %1'").arg(m_sinkProperties)},
        answer);
    if (status != 0) {
        m_error = QStringLiteral("pipewire-pulse did not load module-pipe-sink: %1; log: %2")
                      .arg(answer.trimmed(), daemonLog());
        return false;
    }
    // Without this, new streams could go to another sink and never reach the FIFO.
    if (pactl({QStringLiteral("set-default-sink"), sinkName()}, answer) != 0) {
        m_error = QStringLiteral("cannot make the sink the default: ") + answer.trimmed();
        return false;
    }
    return true;
}

// m_daemons owns the process; the pointer returned stays valid until killServer erases that entry.
// A failed start destroys the process and returns null, with m_error set.
QProcess* PulseFixture::startDaemon(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& env, const QString& package)
{
    auto daemon = std::make_unique<QProcess>();
    daemon->setProcessEnvironment(env);
    // Only stderr is kept, in folder/program.log, which daemonLog reads.
    daemon->setStandardOutputFile(QProcess::nullDevice());
    // A daemon started again writes on after its first run's lines.
    daemon->setStandardErrorFile(m_dir.filePath(program + QStringLiteral(".log")),
                                 QIODevice::Append);
    // The daemon never idles out, so it must not outlive a test that gets killed.
    daemon->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    daemon->start(program, arguments);
    if (!daemon->waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run %1 (Debian package %2): %3")
                      .arg(program, package, daemon->errorString());
        return nullptr;
    }
    // Recorded per program, overwriting an earlier launch, so startServerAgain repeats the same
    // arguments and environment.
    m_launches.insert(program, {arguments, env, package});
    m_daemons.push_back(std::move(daemon));
    return m_daemons.back().get();
}

// Truncates an existing file; a short write counts as failure.
bool PulseFixture::writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size()) {
        m_error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Returns pactl's exit code, or -1 when pactl cannot start or does not exit normally. answer holds
// stdout and stderr merged, so errors reach the caller's message.
int PulseFixture::pactl(const QStringList& arguments, QString& answer)
{
    QProcess pactl;
    pactl.setProcessChannelMode(QProcess::MergedChannels);
    pactl.start(QStringLiteral("pactl"),
                QStringList{QStringLiteral("--server=unix:") + m_socket} + arguments);
    // The "cannot run" prefix lets waitForServer stop at once when pactl is missing.
    if (!pactl.waitForStarted(5000)) {
        answer = QStringLiteral("cannot run pactl (Debian package pulseaudio-utils): ") +
                 pactl.errorString();
        return -1;
    }
    pactl.waitForFinished(5000);
    answer = QString::fromLocal8Bit(pactl.readAll());
    return pactl.exitStatus() == QProcess::NormalExit ? pactl.exitCode() : -1;
}

// Reports the first daemon found stopped, with its exit code and every daemon's log, so a wait
// fails early instead of timing out.
bool PulseFixture::daemonsRunning()
{
    for (const auto& daemon : m_daemons) {
        if (daemon->state() == QProcess::NotRunning) {
            m_error = QStringLiteral("%1 exited with %2: %3")
                          .arg(daemon->program())
                          .arg(daemon->exitCode())
                          .arg(daemonLog());
            return false;
        }
    }
    return true;
}

// Polls pactl info every 50 ms until its answer contains expected, recording the server name from
// the matching answer.
bool PulseFixture::waitForServer(const QString& expected, int timeoutMs)
{
    QString lastAnswer;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (!daemonsRunning())
            return false;
        const int status = pactl({QStringLiteral("info")}, lastAnswer);
        if (status == 0 && lastAnswer.contains(expected)) {
            static const QRegularExpression name(QStringLiteral("^Server Name: (.*)$"),
                                                 QRegularExpression::MultilineOption);
            // Multiline mode lets ^ and $ match each line of pactl's output, so only the Server
            // Name line is captured.
            m_serverName = name.match(lastAnswer).captured(1).trimmed();
            return true;
        }
        if (status == -1 && lastAnswer.startsWith(QStringLiteral("cannot run"))) {
            m_error = lastAnswer;
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    m_error = QStringLiteral("the sound server did not answer \"%1\" in time; pactl said: %2; "
                             "log: %3")
                  .arg(expected, lastAnswer.trimmed(), daemonLog());
    return false;
}

// One section per daemon still owned; a killed daemon's lines come back with its restart, whose
// log appends to the same file.
QString PulseFixture::daemonLog() const
{
    QString log;
    for (const auto& daemon : m_daemons) {
        QFile file(m_dir.filePath(daemon->program() + QStringLiteral(".log")));
        if (file.open(QIODevice::ReadOnly))
            log += QStringLiteral("\n[%1] ").arg(daemon->program()) +
                   QString::fromLocal8Bit(file.readAll()).trimmed();
    }
    return log.trimmed();
}

// Calling it twice is harmless: the flag is cleared after the first restore.
void PulseFixture::restoreEnvironment()
{
    if (!m_environmentSet)
        return;
    putBackEnv("PULSE_SERVER", m_savedServer);
    putBackEnv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
    putBackEnv("PULSE_COOKIE", m_savedCookie);
    putBackEnv("PULSE_CLIENTCONFIG", m_savedClientConfig);
    putBackEnv("PIPEWIRE_RUNTIME_DIR", m_savedPipeWireDir);
    putBackEnv("PIPEWIRE_REMOTE", m_savedPipeWireRemote);
    m_environmentSet = false;
}

// The daemon that holds the PulseAudio socket: pulseaudio itself, or pipewire-pulse, while
// pipewire and WirePlumber keep running.
QString PulseFixture::serverProgram() const
{
    return m_server == SoundServer::PipeWire ? QStringLiteral("pipewire-pulse")
                                             : QStringLiteral("pulseaudio");
}

bool PulseFixture::isServerRunning() const
{
    const QString program = serverProgram();
    return std::any_of(m_daemons.begin(), m_daemons.end(), [&](const auto& daemon) {
        return daemon->program() == program && daemon->state() != QProcess::NotRunning;
    });
}

// The first daemon with the server's name gets the signal; once it has ended its entry is erased,
// so daemonsRunning no longer counts it, while its launch stays in m_launches.
bool PulseFixture::killServer(int signal)
{
    const QString program = serverProgram();
    const auto found = std::find_if(m_daemons.begin(), m_daemons.end(), [&](const auto& daemon) {
        return daemon->program() == program;
    });
    if (found == m_daemons.end() || (*found)->state() == QProcess::NotRunning) {
        m_error = program + QStringLiteral(" is not running");
        return false;
    }
    // Waits up to ten seconds for the process to end; a signal it ignores counts as failure.
    if (::kill(pid_t((*found)->processId()), signal) != 0 || !(*found)->waitForFinished(10000)) {
        m_error = QStringLiteral("%1 did not end on signal %2").arg(program).arg(signal);
        return false;
    }
    m_daemons.erase(found);
    return true;
}

// Needs a prior launch of the server and no running copy. The pipe sink writes to the same FIFO,
// which the fixture still holds open, so the capture continues in the same buffer.
bool PulseFixture::startServerAgain()
{
    const QString program = serverProgram();
    if (isServerRunning() || !m_launches.contains(program)) {
        m_error = program + QStringLiteral(" is running, or never ran");
        return false;
    }
    const Launch launch = m_launches.value(program);
    if (!startDaemon(program, launch.arguments, launch.environment, launch.package))
        return false;
    if (m_server == SoundServer::PipeWire &&
        (!waitForServer(QStringLiteral("on PipeWire"), 15000) || !loadPipeSink()))
        return false;
    return waitForServer(QStringLiteral("Default Sink: ") + sinkName(), 15000);
}

// Returns nothing if either pactl call fails or no volume is found. The first channel's raw value
// is scaled so 65536, the normal volume, is 100 percent: 19661 gives about 30.0008.
std::optional<PulseFixture::SinkState> PulseFixture::sinkState()
{
    QString mute;
    QString volume;
    if (pactl({QStringLiteral("get-sink-mute"), sinkName()}, mute) != 0 ||
        pactl({QStringLiteral("get-sink-volume"), sinkName()}, volume) != 0)
        return std::nullopt;
    // "Volume: front-left: 19661 /  30% / -31.37 dB, ...": the raw value, finer than the percent.
    static const QRegularExpression firstChannel(QStringLiteral(":\\s*(\\d+)\\s*/"));
    const auto match = firstChannel.match(volume);
    if (!match.hasMatch())
        return std::nullopt;
    return SinkState{mute.contains(QLatin1String("Mute: yes")),
                     match.captured(1).toDouble() * 100 / 65536};
}

// The inverse of sinkState: 30 percent gives qRound(19660.8), which is 19661, so a stored state
// comes back at the same raw volume. Volume is set before mute, and the mute call is skipped if
// the volume call fails.
bool PulseFixture::setSinkState(const SinkState& state)
{
    QString answer;
    return pactl({QStringLiteral("set-sink-volume"), sinkName(),
                  QString::number(qRound(state.percent * 65536 / 100))},
                 answer) == 0 &&
           pactl({QStringLiteral("set-sink-mute"), sinkName(),
                  state.muted ? QStringLiteral("1") : QStringLiteral("0")},
                 answer) == 0;
}

// A failed pactl call also returns an empty list, indistinguishable from no streams.
QList<uint> PulseFixture::sinkInputsOf(qint64 pid)
{
    QString answer;
    if (pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")}, answer) != 0)
        return {};
    QList<uint> found;
    // The quotes make the match exact, so pid 12 never matches a stream of pid 123.
    const QString ownPid = QStringLiteral("application.process.id = \"%1\"").arg(pid);
    static const QRegularExpression header(QStringLiteral("^Sink Input #(\\d+)$"),
                                           QRegularExpression::MultilineOption);
    auto blocks = header.globalMatch(answer);
    std::optional<QRegularExpressionMatch> current;
    // Checks the text between the current header and end, which is the whole block of that sink
    // input, and keeps its index if the block names the pid.
    const auto take = [&](qsizetype end) {
        if (current &&
            answer.mid(current->capturedEnd(), end - current->capturedEnd()).contains(ownPid))
            found.append(current->captured(1).toUInt());
    };
    while (blocks.hasNext()) {
        const QRegularExpressionMatch next = blocks.next();
        take(next.capturedStart());
        current = next;
    }
    // The last block runs to the end of the output.
    take(answer.size());
    return found;
}

bool PulseFixture::killSinkInput(uint index)
{
    // pactl has no such command: the request goes to the server as a mixer sends it.
    struct Request
    {
        pa_mainloop* loop = pa_mainloop_new();
        pa_context* context = nullptr;
        pa_operation* operation = nullptr;
        ~Request()
        {
            if (operation)
                pa_operation_unref(operation);
            if (context) {
                pa_context_disconnect(context);
                pa_context_unref(context);
            }
            pa_mainloop_free(loop);
        }
    } request;
    request.context = pa_context_new(pa_mainloop_get_api(request.loop), "zegarnik-test");
    const QByteArray server = QFile::encodeName(QStringLiteral("unix:") + m_socket);
    std::optional<bool> killed;
    if (!request.context || pa_context_connect(request.context, server.constData(),
                                               PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        m_error = QStringLiteral("cannot reach the server to kill sink input %1").arg(index);
        return false;
    }
    // The main loop is iterated by hand, one step of at most 100 ms at a time, so the five-second
    // deadline is checked between steps.
    const QDeadlineTimer deadline(5000);
    while (!killed && !deadline.hasExpired()) {
        const pa_context_state_t state = pa_context_get_state(request.context);
        // A failed or terminated context ends the wait; its error goes into the message below.
        if (!PA_CONTEXT_IS_GOOD(state))
            break;
        // The request is sent once, when the context is ready; the callback stores whether the
        // server succeeded.
        if (state == PA_CONTEXT_READY && !request.operation) {
            request.operation = pa_context_kill_sink_input(
                request.context, index,
                [](pa_context*, int success, void* answer) {
                    *static_cast<std::optional<bool>*>(answer) = success != 0;
                },
                &killed);
        }
        if (pa_mainloop_prepare(request.loop, 100000) < 0 || pa_mainloop_poll(request.loop) < 0 ||
            pa_mainloop_dispatch(request.loop) < 0)
            break;
    }
    if (killed.value_or(false))
        return true;
    m_error = QStringLiteral("the server did not kill sink input %1: %2")
                  .arg(index)
                  .arg(QString::fromLocal8Bit(pa_strerror(pa_context_errno(request.context))));
    return false;
}

// Runs until the destructor sets m_stopReading. Every byte read is appended as it comes, so frames
// may be split between reads.
void PulseFixture::readLoop()
{
    std::array<char, 16384> buffer;
    pollfd ready{m_fifo, POLLIN, 0};
    while (!m_stopReading) {
        // The timeout only bounds how long the destructor waits for this thread.
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t got = ::read(m_fifo, buffer.data(), buffer.size());
        // With O_NONBLOCK a read that finds no data fails with EAGAIN; that and other errors are
        // skipped.
        if (got <= 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_pcm.append(buffer.data(), got);
        }
        // Wakes waitUntil as soon as new data arrives instead of after its 10 ms wait.
        m_arrived.notify_all();
    }
}

// A copy, cut to whole frames; a partial frame still arriving is left out.
QByteArray PulseFixture::capturedPcm() const
{
    std::lock_guard lock(m_mutex);
    return m_pcm.left(alignedSize(m_pcm.size()));
}

void PulseFixture::clear()
{
    std::lock_guard lock(m_mutex);
    // A partial frame stays, so later data keeps its frame alignment.
    m_pcm = m_pcm.right(m_pcm.size() % PcmBytesPerFrame);
}

// done runs under the mutex on a view of whole frames that is valid only during the call. It is
// checked before the deadline, so a zero timeout still checks once.
bool PulseFixture::waitUntil(int timeoutMs, const std::function<bool(QByteArrayView)>& done)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        {
            std::unique_lock lock(m_mutex);
            if (done(QByteArrayView(m_pcm).first(alignedSize(m_pcm.size()))))
                return true;
        }
        if (deadline.hasExpired())
            return false;
        // The player lives on this thread: its messages and deferred deletes must get through.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::unique_lock lock(m_mutex);
        // Sleeps until the reader appends data or 10 ms pass, then checks again.
        m_arrived.wait_for(lock, 10ms);
    }
}

bool PulseFixture::waitForSound(double thresholdDbfs, int timeoutMs)
{
    // scanned persists across calls of the predicate, so each 20 ms window is measured only once
    // however often the wait checks.
    qsizetype scanned = 0;
    const qsizetype window = bytesForMs(WindowMs);
    return waitUntil(timeoutMs, [&](QByteArrayView pcm) {
        // A clear() in the meantime shrinks the buffer below what was scanned, so the scan starts
        // over from its beginning.
        if (pcm.size() < scanned)
            scanned = 0; // cleared meanwhile
        for (; scanned + window <= pcm.size(); scanned += window) {
            if (measureLevel(pcm.sliced(scanned, window)).rmsDbfs > thresholdDbfs)
                return true;
        }
        return false;
    });
}

bool PulseFixture::waitForSilence(double thresholdDbfs, int holdMs, int timeoutMs)
{
    return waitUntil(timeoutMs, [&](QByteArrayView pcm) {
        const qint64 total = pcmDurationMs(pcm);
        // Less capture than holdMs cannot prove silence yet.
        if (total < holdMs)
            return false;
        // Looks only at the last holdMs, windowed from that slice's start; one window above the
        // threshold means not yet.
        return !findSound(slicePcm(pcm, total - holdMs, total), thresholdDbfs);
    });
}

// Counts sign changes of the first channel: the stride of two 16-bit samples per frame reads the
// left samples of interleaved stereo. Zero counts as positive. A 440 Hz sine crosses twice per
// cycle, giving about 880; empty input gives 0.
double zeroCrossingsPerSecond(QByteArrayView pcm)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.data());
    const qsizetype frames = pcm.size() / testsupport::PcmBytesPerFrame;
    qsizetype crossings = 0;
    for (qsizetype i = 1; i < frames; ++i)
        crossings += (samples[(i - 1) * 2] < 0) != (samples[i * 2] < 0);
    // frames divided by PcmRate is the duration in seconds, so this is crossings per second.
    return frames ? double(crossings) * testsupport::PcmRate / double(frames) : 0;
}

} // namespace testsupport
