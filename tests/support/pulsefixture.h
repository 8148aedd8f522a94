#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace testsupport {

// Everything the fixture captures is interleaved s16le stereo at 44100 Hz.
inline constexpr int PcmRate = 44100;
inline constexpr int PcmChannels = 2;
inline constexpr int PcmBytesPerFrame = 2 * PcmChannels;

struct PcmLevel
{
    double rmsDbfs;
    double peakDbfs;
};

// Where the sound lies: from the start of the first to the end of the last loud window.
struct SoundSpan
{
    qint64 startMs;
    qint64 endMs;
    qint64 lengthMs() const { return endMs - startMs; }
};

// Full scale is 32768, so a full-scale sine has an RMS of about -3 dBFS; silence is -inf.
PcmLevel measureLevel(QByteArrayView pcm);
QByteArrayView slicePcm(QByteArrayView pcm, qint64 fromMs, qint64 toMs);
qint64 pcmDurationMs(QByteArrayView pcm);
// Both scan 20 ms windows. No window above the threshold gives no span.
std::optional<SoundSpan> findSound(QByteArrayView pcm, double thresholdDbfs);
// The windows above the threshold joined together: the sound itself, without the gaps.
QByteArray loudPart(QByteArrayView pcm, double thresholdDbfs);
// Zero crossings a second of the left channel: the built-in beeps lie at 2.8 kHz, far above
// the test's own sounds.
double zeroCrossingsPerSecond(QByteArrayView pcm);

// What answers the programs' PulseAudio clients: the PulseAudio daemon, or PipeWire with
// WirePlumber and pipewire-pulse, as on the desktops of today.
enum class SoundServer { PulseAudio, PipeWire };

// A private sound server whose only sink, the default one, writes into a FIFO that this fixture
// drains continuously, so a test hears exactly what the process plays. Unlike recording a null
// sink's monitor, a pipe sink loses nothing.
class PulseFixture final
{
public:
    // On PipeWire, sinkProperties are added to the sink's (e.g. "monitor.channel-volumes=true").
    explicit PulseFixture(SoundServer server = SoundServer::PulseAudio,
                          const QString& sinkProperties = {});
    ~PulseFixture();
    PulseFixture(const PulseFixture&) = delete;
    PulseFixture& operator=(const PulseFixture&) = delete;

    // Must run before the first sound connection: libpulse reads the server address from the
    // environment when a context connects. On failure errorString() says why.
    bool start();
    QString errorString() const { return m_error; }
    QString sinkName() const;
    // As the server names itself, e.g. "PulseAudio (on PipeWire 1.4.2)".
    QString serverName() const { return m_serverName; }

    // What was played since the last clear(), frame aligned.
    QByteArray capturedPcm() const;
    void clear();

    // The PulseAudio daemon gone and back, as an upgrade or a crash does it. addToScript() adds
    // lines (e.g. "load-module module-device-restore") to the start of the daemon's script;
    // call it before start(). stopServer() ends the daemon (SIGKILL with crash, else SIGTERM, which
    // lets its modules save their state) and waits until it is gone; startServer() starts it again
    // on the same socket, sink, capture and state, and returns once it answers. PulseAudio only.
    void addToScript(const QString& lines) { m_extraScript += lines + QLatin1Char('\n'); }
    bool stopServer(bool crash = false);
    bool startServer();

    // Both keep the Qt event loop running while they wait and give up after timeoutMs.
    bool waitForSound(double thresholdDbfs, int timeoutMs);
    // True once the latest holdMs of the capture are all below the threshold.
    bool waitForSilence(double thresholdDbfs, int holdMs, int timeoutMs);

private:
    void readLoop();
    bool waitUntil(int timeoutMs, const std::function<bool(QByteArrayView)>& done);
    bool startPulseAudio(const QString& fifo);
    bool startPipeWire(const QString& fifo);
    QProcess* startDaemon(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& env, const QString& package);
    bool writeFile(const QString& path, const QByteArray& contents);
    // The exit code, -1 when it did not run or crashed; the output, or why it did not run.
    int pactl(const QStringList& arguments, QString& answer);
    bool daemonsRunning();
    bool waitForServer(const QString& expected, int timeoutMs);
    QString daemonLog() const;
    void restoreEnvironment();

    SoundServer m_server;
    QString m_sinkProperties;
    QString m_extraScript;
    QTemporaryDir m_dir;
    // In the order started, stopped the other way round.
    std::vector<std::unique_ptr<QProcess>> m_daemons;
    QString m_error;
    QString m_socket;
    QString m_serverName;
    int m_fifo = -1;
    std::thread m_reader;
    std::atomic<bool> m_stopReading{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    QByteArray m_pcm;
    bool m_environmentSet = false;
    std::optional<QByteArray> m_savedServer;
    std::optional<QByteArray> m_savedRuntimeDir;
    std::optional<QByteArray> m_savedCookie;
    std::optional<QByteArray> m_savedClientConfig;
    std::optional<QByteArray> m_savedPipeWireDir;
    std::optional<QByteArray> m_savedPipeWireRemote;
};

} // namespace testsupport
