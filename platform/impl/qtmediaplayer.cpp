#include "platform/impl/qtmediaplayer.h"

#include "platform/impl/midirenderer.h"

#include <QAudioSink>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMediaDevices>
#include <QTimer>
#include <QtConcurrent>

#include <sndfile.h>

namespace {

// A sound file read on demand as 16-bit PCM: nothing is decoded ahead, so a long song costs no
// memory and the first samples are there at once.
class SoundFileDevice final : public QIODevice
{
public:
    static std::unique_ptr<SoundFileDevice> open(const QString& path)
    {
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        if (!file)
            return nullptr;
        if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.frames == 0) {
            sf_close(file);
            return nullptr;
        }
        auto device = std::unique_ptr<SoundFileDevice>(new SoundFileDevice(file, info));
        device->QIODevice::open(QIODevice::ReadOnly);
        return device;
    }

    ~SoundFileDevice() override { sf_close(m_file); }

    QAudioFormat format() const
    {
        QAudioFormat format;
        format.setSampleRate(m_info.samplerate);
        format.setChannelCount(m_info.channels);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }

    // At its end the file goes on from its beginning.
    void setLooping(bool on) { m_looping = on; }

    bool isSequential() const override { return true; }
    bool atEnd() const override { return m_ended; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 frameBytes = qint64(sizeof(short)) * m_info.channels;
        sf_count_t frames = sf_readf_short(m_file, reinterpret_cast<short*>(data),
                                           maxSize / frameBytes);
        if (frames <= 0 && m_looping && sf_seek(m_file, 0, SEEK_SET) == 0)
            frames = sf_readf_short(m_file, reinterpret_cast<short*>(data), maxSize / frameBytes);
        if (frames <= 0) {
            m_ended = true;
            return 0;
        }
        return frames * frameBytes;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    SoundFileDevice(SNDFILE* file, const SF_INFO& info) : m_file(file), m_info(info) {}

    SNDFILE* m_file;
    SF_INFO m_info;
    bool m_looping = false;
    bool m_ended = false;
};

// After the last read the sink still holds up to a buffer of sound; it goes once that has
// sounded, with some room for a busy machine.
int tailMs(const QAudioSink& sink)
{
    return int(sink.format().durationForBytes(sink.bufferSize()) / 1000) + 500;
}

} // namespace

QtMediaPlayer::QtMediaPlayer(QObject* parent) : MediaPlayer(parent) {}

QtMediaPlayer::~QtMediaPlayer()
{
    release();
    for (auto* watcher : std::as_const(m_renderings)) {
        watcher->disconnect(this);
        watcher->waitForFinished();
    }
}

void QtMediaPlayer::SetPlayerFile(const QString& path)
{
    release();
    m_path = path;
    // Rendered now, so the alarm later finds the rendering ready.
    if (midi::isMidiPath(path))
        prepareMidi(path);
}

void QtMediaPlayer::ClearPlayerFlag()
{
    // The flag is auto-start; this player never starts by itself, so there is nothing to clear.
}

void QtMediaPlayer::RewindPlayer()
{
    // A stopped player starts from the beginning anyway; a sounding one starts again.
    if (isSounding())
        start();
}

void QtMediaPlayer::StartPlayer()
{
    if (!isSounding())
        start();
}

void QtMediaPlayer::StopPlayer()
{
    release();
}

void QtMediaPlayer::setLooping(bool on)
{
    m_looping = on;
    if (m_source)
        static_cast<SoundFileDevice*>(m_source.get())->setLooping(on);
}

void QtMediaPlayer::prepareStart()
{
    if (isSounding() || m_path.isEmpty())
        return;
    const QString file = fileToPlay();
    if (m_prepared && m_preparedFile == file)
        return;
    // The sound server connection comes up with the first device query; the file is opened and
    // its first frames found, so the ring's start costs almost nothing.
    QMediaDevices::defaultAudioOutput();
    m_prepared = SoundFileDevice::open(file);
    m_preparedFile = m_prepared ? file : QString();
    // Long enough for the due start to come, even a few seconds late.
    QTimer::singleShot(15000, this, [this, file] {
        if (m_preparedFile == file) {
            m_prepared.reset();
            m_preparedFile.clear();
        }
    });
}

QString QtMediaPlayer::fileToPlay() const
{
    if (midi::isMidiPath(m_path) && QFileInfo(m_path).isFile())
        return midi::cachedRenderingPath(m_path);
    return m_path;
}

void QtMediaPlayer::start()
{
    release();
    ++m_start;
    if (m_path.isEmpty())
        return;
    if (!midi::isMidiPath(m_path) || !QFileInfo(m_path).isFile()) {
        play(m_path);
        return;
    }
    const QString rendering = midi::cachedRenderingPath(m_path);
    if (QFileInfo::exists(rendering)) {
        play(rendering);
        return;
    }
    m_awaitedRendering = rendering;
    prepareMidi(m_path);
}

void QtMediaPlayer::prepareMidi(const QString& midiFile)
{
    const QString rendering = midi::cachedRenderingPath(midiFile);
    if (QFileInfo::exists(rendering) || m_renderings.contains(rendering))
        return;
    auto* watcher = new QFutureWatcher<bool>(this);
    m_renderings.insert(rendering, watcher);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher, rendering] {
        m_renderings.remove(rendering);
        watcher->deleteLater();
        midiRendered(rendering, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(
        [midiFile, rendering] { return midi::renderToWav(midiFile, rendering); }));
}

void QtMediaPlayer::midiRendered(const QString& rendering, bool ok)
{
    if (rendering != m_awaitedRendering)
        return;
    m_awaitedRendering.clear();
    if (ok)
        play(rendering);
    else
        failLater();
}

void QtMediaPlayer::play(const QString& file)
{
    std::unique_ptr<QIODevice> prepared = std::move(m_prepared);
    const bool usePrepared = prepared && m_preparedFile == file;
    m_preparedFile.clear();
    std::unique_ptr<SoundFileDevice> source(
        usePrepared ? static_cast<SoundFileDevice*>(prepared.release()) : nullptr);
    if (!source)
        source = SoundFileDevice::open(file);
    if (!source) {
        failLater();
        return;
    }
    source->setLooping(m_looping);
    auto* sink = new QAudioSink(QMediaDevices::defaultAudioOutput(), source->format(), this);
    sink->setVolume(1.0);
    const quint64 start = m_start;
    connect(sink, &QAudioSink::stateChanged, this, [this, sink, start](QAudio::State state) {
        if (sink != m_sink || start != m_start)
            return;
        if (state == QAudio::IdleState && m_source && m_source->atEnd()) {
            // Played to its end: the sink goes once its last samples have sounded.
            QTimer::singleShot(tailMs(*sink), this, [this, sink, start] {
                if (sink == m_sink && start == m_start)
                    release();
            });
        } else if (state == QAudio::StoppedState && sink->error() != QAudio::NoError) {
            release();
            Q_EMIT playbackFailed(m_path);
        }
    });
    m_source = std::move(source);
    m_sink = sink;
    sink->start(m_source.get());
}

void QtMediaPlayer::release()
{
    m_awaitedRendering.clear();
    if (QAudioSink* sink = m_sink) {
        m_sink = nullptr;
        sink->disconnect(this);
        sink->stop();
        // Not inside its own signal: deleted on return to the event loop.
        sink->deleteLater();
    }
    m_source.reset();
}

void QtMediaPlayer::failLater()
{
    // Reported from the event loop, so a listener may start another file without re-entering.
    const quint64 start = m_start;
    const QString path = m_path;
    QTimer::singleShot(0, this, [this, start, path] {
        if (start == m_start)
            Q_EMIT playbackFailed(path);
    });
}
