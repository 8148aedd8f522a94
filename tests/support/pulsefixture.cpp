#include "pulsefixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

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
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace testsupport {

namespace {

constexpr int WindowMs = 20;
constexpr auto SinkName = "zegarnik_capture";

qsizetype bytesForMs(qint64 ms)
{
    return qsizetype(ms * PcmRate / 1000) * PcmBytesPerFrame;
}

qsizetype alignedSize(qsizetype size)
{
    return size - size % PcmBytesPerFrame;
}

double toDbfs(double amplitude)
{
    if (amplitude <= 0.0)
        return -std::numeric_limits<double>::infinity();
    return 20.0 * std::log10(amplitude / 32768.0);
}

qint16 sampleAt(QByteArrayView pcm, qsizetype index)
{
    const auto* bytes = reinterpret_cast<const uchar*>(pcm.data()) + index * 2;
    return qint16(quint16(bytes[0]) | quint16(bytes[1]) << 8);
}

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

QByteArrayView slicePcm(QByteArrayView pcm, qint64 fromMs, qint64 toMs)
{
    const qsizetype size = alignedSize(pcm.size());
    const qsizetype from = std::clamp(bytesForMs(fromMs), qsizetype(0), size);
    const qsizetype to = std::clamp(bytesForMs(toMs), from, size);
    return pcm.sliced(from, to - from);
}

qint64 pcmDurationMs(QByteArrayView pcm)
{
    return qint64(pcm.size() / PcmBytesPerFrame) * 1000 / PcmRate;
}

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

PulseFixture::PulseFixture() : m_dir(QDir::tempPath() + QStringLiteral("/zegarnik-pulse-XXXXXX")) {}

PulseFixture::~PulseFixture()
{
    restoreEnvironment();
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(5000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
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
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("cannot create a temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QString dir = m_dir.path();
    const QString fifo = dir + QStringLiteral("/capture.fifo");
    m_socket = dir + QStringLiteral("/native");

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
    m_reader = std::thread([this] { readLoop(); });

    QFile script(dir + QStringLiteral("/daemon.pa"));
    if (!script.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the daemon script: ") + script.errorString();
        return false;
    }
    script.write(
        QStringLiteral("load-module module-native-protocol-unix auth-anonymous=1 socket=%1\n"
                       "load-module module-pipe-sink file=%2 sink_name=%3 format=s16le "
                       "rate=%4 channels=%5 use_system_clock_for_timing=yes\n"
                       "set-default-sink %3\n")
            .arg(m_socket, fifo, sinkName())
            .arg(PcmRate)
            .arg(PcmChannels)
            .toUtf8());
    script.close();

    QFile clientConfig(dir + QStringLiteral("/client.conf"));
    if (!clientConfig.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the client config: ") + clientConfig.errorString();
        return false;
    }
    clientConfig.write("autospawn = no\n");
    clientConfig.close();

    // The daemon keeps its state and cookie in the private folder, never in the real home.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("PULSE_STATE_PATH"), dir + QStringLiteral("/state"));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setStandardOutputFile(QProcess::nullDevice());
    m_daemon.setStandardErrorFile(dir + QStringLiteral("/daemon.log"));
    // The daemon never idles out, so it must not outlive a test that gets killed.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // As root --system=no is still wanted: system mode would ignore our socket and folders.
    m_daemon.start(QStringLiteral("pulseaudio"),
                   {QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                    QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit=yes"),
                    QStringLiteral("--use-pid-file=no"), QStringLiteral("--realtime=no"),
                    QStringLiteral("--high-priority=no"), QStringLiteral("--no-cpu-limit=yes"),
                    QStringLiteral("--log-target=stderr"), QStringLiteral("-n"),
                    QStringLiteral("-F"), script.fileName()});
    if (!m_daemon.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot run pulseaudio (Debian package pulseaudio): ") +
                  m_daemon.errorString();
        return false;
    }
    if (!waitForServer(15000))
        return false;

    m_savedServer = readEnv("PULSE_SERVER");
    m_savedRuntimeDir = readEnv("XDG_RUNTIME_DIR");
    m_savedCookie = readEnv("PULSE_COOKIE");
    m_savedClientConfig = readEnv("PULSE_CLIENTCONFIG");
    m_environmentSet = true;
    qputenv("PULSE_SERVER", QFile::encodeName(QStringLiteral("unix:") + m_socket));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir));
    qputenv("PULSE_COOKIE", QFile::encodeName(dir + QStringLiteral("/client.cookie")));
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(clientConfig.fileName()));
    return true;
}

bool PulseFixture::waitForServer(int timeoutMs)
{
    const QString expected = QStringLiteral("Default Sink: ") + sinkName();
    QString lastAnswer;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (m_daemon.state() == QProcess::NotRunning) {
            m_error = QStringLiteral("pulseaudio exited with %1: %2")
                          .arg(m_daemon.exitCode())
                          .arg(daemonLog());
            return false;
        }
        QProcess pactl;
        pactl.setProcessChannelMode(QProcess::MergedChannels);
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("--server=unix:") + m_socket, QStringLiteral("info")});
        if (!pactl.waitForStarted(5000)) {
            m_error = QStringLiteral("cannot run pactl (Debian package pulseaudio-utils): ") +
                      pactl.errorString();
            return false;
        }
        pactl.waitForFinished(5000);
        lastAnswer = QString::fromLocal8Bit(pactl.readAll());
        if (pactl.exitCode() == 0 && lastAnswer.contains(expected))
            return true;
        std::this_thread::sleep_for(50ms);
    }
    m_error = QStringLiteral("pulseaudio did not offer %1 in time; pactl said: %2; log: %3")
                  .arg(sinkName(), lastAnswer.trimmed(), daemonLog());
    return false;
}

QString PulseFixture::daemonLog() const
{
    QFile log(m_dir.path() + QStringLiteral("/daemon.log"));
    if (!log.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(log.readAll()).trimmed();
}

void PulseFixture::restoreEnvironment()
{
    if (!m_environmentSet)
        return;
    putBackEnv("PULSE_SERVER", m_savedServer);
    putBackEnv("XDG_RUNTIME_DIR", m_savedRuntimeDir);
    putBackEnv("PULSE_COOKIE", m_savedCookie);
    putBackEnv("PULSE_CLIENTCONFIG", m_savedClientConfig);
    m_environmentSet = false;
}

void PulseFixture::readLoop()
{
    std::array<char, 16384> buffer;
    pollfd ready{m_fifo, POLLIN, 0};
    while (!m_stopReading) {
        // The timeout only bounds how long the destructor waits for this thread.
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        const ssize_t got = ::read(m_fifo, buffer.data(), buffer.size());
        if (got <= 0)
            continue;
        {
            std::lock_guard lock(m_mutex);
            m_pcm.append(buffer.data(), got);
        }
        m_arrived.notify_all();
    }
}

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
        m_arrived.wait_for(lock, 10ms);
    }
}

bool PulseFixture::waitForSound(double thresholdDbfs, int timeoutMs)
{
    qsizetype scanned = 0;
    const qsizetype window = bytesForMs(WindowMs);
    return waitUntil(timeoutMs, [&](QByteArrayView pcm) {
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
        if (total < holdMs)
            return false;
        return !findSound(slicePcm(pcm, total - holdMs, total), thresholdDbfs);
    });
}

double zeroCrossingsPerSecond(QByteArrayView pcm)
{
    const auto* samples = reinterpret_cast<const qint16*>(pcm.data());
    const qsizetype frames = pcm.size() / testsupport::PcmBytesPerFrame;
    qsizetype crossings = 0;
    for (qsizetype i = 1; i < frames; ++i)
        crossings += (samples[(i - 1) * 2] < 0) != (samples[i * 2] < 0);
    return frames ? double(crossings) * testsupport::PcmRate / double(frames) : 0;
}

} // namespace testsupport
