#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>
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

    // Both keep the Qt event loop running while they wait and give up after timeoutMs.
    bool waitForSound(double thresholdDbfs, int timeoutMs);
    // True once the latest holdMs of the capture are all below the threshold.
    bool waitForSilence(double thresholdDbfs, int holdMs, int timeoutMs);

    // The server going away and coming back under a running client, as an upgrade, a crash or
    // `systemctl --user restart` does it. The server is the PulseAudio daemon, or pipewire-pulse
    // alone on PipeWire (PipeWire and WirePlumber keep running; the test sink, which
    // pipewire-pulse holds, goes with it). While it is away the capture hears nothing.

    // Set before start(): on PulseAudio, module-device-restore is loaded ahead of the sink, so a
    // restarted server brings the sink back muted and at the volume it last had. WirePlumber
    // keeps no state in the tests: on PipeWire the sink comes back as new.
    void rememberDevices() { m_rememberDevices = true; }
    // Sends the server the signal and waits until it has ended.
    bool killServer(int signal);
    // Starts it again on the same socket, with the same sink as the default; true once it
    // answers so.
    bool startServerAgain();
    bool restartServer(int signal) { return killServer(signal) && startServerAgain(); }
    bool isServerRunning() const;

    // The test sink as a mixer shows it: muted or not, the first channel's volume in percent.
    struct SinkState
    {
        bool muted = false;
        double percent = 0;
    };
    std::optional<SinkState> sinkState();
    bool setSinkState(const SinkState& state);

    // The streams a process plays into the server (its sink input indexes); the server ends one
    // as a mixer asks it to (libpulse's kill request, which pactl does not offer).
    QList<uint> sinkInputsOf(qint64 pid);
    bool killSinkInput(uint index);

private:
    void readLoop();
    bool waitUntil(int timeoutMs, const std::function<bool(QByteArrayView)>& done);
    bool startPulseAudio(const QString& fifo);
    bool startPipeWire();
    bool loadPipeSink();
    // The daemon that speaks the PulseAudio protocol: the PulseAudio daemon or pipewire-pulse.
    QString serverProgram() const;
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
    QTemporaryDir m_dir;
    // In the order started, stopped the other way round.
    std::vector<std::unique_ptr<QProcess>> m_daemons;
    QString m_error;
    QString m_socket;
    QString m_serverName;
    QString m_fifoPath;
    int m_fifo = -1;
    bool m_rememberDevices = false;
    struct Launch
    {
        QStringList arguments;
        QProcessEnvironment environment;
        QString package;
    };
    // How each daemon was started, to start it again.
    QMap<QString, Launch> m_launches;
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
