#include "platform/sound/qtmediaplayer.h"

#include "platform/sound/miditune.h"
#include "platform/sound/soundfilereader.h"

#include <QAudioSink>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMediaDevices>
#include <QTimer>
#include <QtConcurrent>

namespace {

// A sound read on demand as PCM for the sink; at its end it may go on from its beginning.
class SoundSource : public QIODevice
{
public:
    virtual QAudioFormat format() const = 0;
    virtual void setLooping(bool on) = 0;

    bool isSequential() const override { return true; }

protected:
    qint64 writeData(const char*, qint64) override { return -1; }
};

// A sound file streamed as the sink reads it: nothing is decoded ahead, so a long song costs no
// memory and the first samples are there at once.
class SoundFileDevice final : public SoundSource
{
public:
    static std::unique_ptr<SoundFileDevice> open(const QString& path)
    {
        std::unique_ptr<SoundFileReader> reader = SoundFileReader::open(path);
        if (!reader)
            return nullptr;
        auto device = std::unique_ptr<SoundFileDevice>(new SoundFileDevice(std::move(reader)));
        device->QIODevice::open(QIODevice::ReadOnly);
        return device;
    }

    QAudioFormat format() const override
    {
        QAudioFormat format;
        format.setSampleRate(m_reader->sampleRate());
        format.setChannelCount(m_reader->channels());
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }

    // At its end the file goes on from its beginning.
    void setLooping(bool on) override { m_looping = on; }

    bool atEnd() const override { return m_ended; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 frameBytes = qint64(sizeof(qint16)) * m_reader->channels();
        auto* samples = reinterpret_cast<qint16*>(data);
        qint64 frames = m_reader->read(samples, maxSize / frameBytes);
        if (frames == 0 && m_looping && m_reader->rewind())
            frames = m_reader->read(samples, maxSize / frameBytes);
        if (frames == 0) {
            m_ended = true;
            return 0;
        }
        return frames * frameBytes;
    }

private:
    explicit SoundFileDevice(std::unique_ptr<SoundFileReader> reader) : m_reader(std::move(reader))
    {
    }

    std::unique_ptr<SoundFileReader> m_reader;
    bool m_looping = false;
    bool m_ended = false;
};

// A MIDI tune synthesised as the sink reads it.
class TuneDevice final : public SoundSource
{
public:
    explicit TuneDevice(std::shared_ptr<midi::Tune> tune) : m_tune(std::move(tune))
    {
        QIODevice::open(QIODevice::ReadOnly);
    }

    QAudioFormat format() const override
    {
        QAudioFormat format;
        format.setSampleRate(midi::Tune::kSampleRate);
        format.setChannelCount(midi::Tune::kChannels);
        format.setSampleFormat(QAudioFormat::Int16);
        return format;
    }

    void setLooping(bool on) override { m_tune->setLooping(on); }

    bool atEnd() const override { return m_ended; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        constexpr qint64 frameBytes = qint64(sizeof(qint16)) * midi::Tune::kChannels;
        const qint64 frames = m_tune->render(reinterpret_cast<qint16*>(data), maxSize / frameBytes);
        if (frames <= 0)
            m_ended = true;
        return frames * frameBytes;
    }

private:
    std::shared_ptr<midi::Tune> m_tune;
    bool m_ended = false;
};

SoundSource* soundSource(QIODevice* device)
{
    return static_cast<SoundSource*>(device);
}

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
    if (m_loading) {
        m_loading->disconnect(this);
        m_loading->waitForFinished();
    }
}

void QtMediaPlayer::SetPlayerFile(const QString& path)
{
    release();
    m_path = path;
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
        soundSource(m_source.get())->setLooping(on);
}

bool QtMediaPlayer::isMidi() const
{
    return midi::isMidiPath(m_path) && QFileInfo(m_path).isFile();
}

void QtMediaPlayer::prepareStart()
{
    if (isSounding() || m_path.isEmpty())
        return;
    if (m_prepared && m_preparedFile == m_path)
        return;
    // The sound server connection comes up with the first device query; the file is opened and
    // its first frames found, or the tune's synthesiser loaded, so the ring's start costs almost
    // nothing.
    QMediaDevices::defaultAudioOutput();
    if (isMidi()) {
        if (m_loadingFile != m_path)
            loadTune(m_path);
        m_loadingForPrepare = true;
        return;
    }
    keepPrepared(SoundFileDevice::open(m_path), m_path);
}

void QtMediaPlayer::keepPrepared(std::unique_ptr<QIODevice> source, const QString& file)
{
    m_prepared = std::move(source);
    m_preparedFile = m_prepared ? file : QString();
    if (!m_prepared)
        return;
    // Long enough for the due start to come, even a few seconds late.
    const QIODevice* kept = m_prepared.get();
    QTimer::singleShot(15000, this, [this, kept] {
        if (m_prepared.get() == kept) {
            m_prepared.reset();
            m_preparedFile.clear();
        }
    });
}

std::unique_ptr<QIODevice> QtMediaPlayer::takePrepared()
{
    std::unique_ptr<QIODevice> prepared = std::move(m_prepared);
    const bool current = prepared && m_preparedFile == m_path;
    m_preparedFile.clear();
    return current ? std::move(prepared) : nullptr;
}

void QtMediaPlayer::start()
{
    release();
    ++m_start;
    m_loadingForPrepare = false;
    if (m_path.isEmpty())
        return;
    std::unique_ptr<QIODevice> source = takePrepared();
    if (source) {
        play(std::move(source));
    } else if (isMidi()) {
        m_awaitingTune = true;
        if (m_loadingFile != m_path)
            loadTune(m_path);
    } else {
        play(SoundFileDevice::open(m_path));
    }
}

void QtMediaPlayer::loadTune(const QString& midiFile)
{
    if (m_loading) {
        // Another file's tune: it finishes in the background and is dropped.
        m_loading->disconnect(this);
        connect(m_loading, &TuneWatcher::finished, m_loading, &QObject::deleteLater);
    }
    auto* watcher = new TuneWatcher(this);
    m_loading = watcher;
    m_loadingFile = midiFile;
    connect(watcher, &TuneWatcher::finished, this, [this, watcher, midiFile] {
        m_loading = nullptr;
        m_loadingFile.clear();
        watcher->deleteLater();
        tuneLoaded(midiFile, watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(
        [midiFile] { return std::shared_ptr<midi::Tune>(midi::Tune::load(midiFile)); }));
}

void QtMediaPlayer::tuneLoaded(const QString& midiFile, std::shared_ptr<midi::Tune> tune)
{
    const bool forPrepare = m_loadingForPrepare;
    m_loadingForPrepare = false;
    if (midiFile != m_path)
        return;
    if (m_awaitingTune) {
        m_awaitingTune = false;
        if (tune)
            play(std::make_unique<TuneDevice>(std::move(tune)));
        else
            failLater();
    } else if (forPrepare && tune && !isSounding()) {
        keepPrepared(std::make_unique<TuneDevice>(std::move(tune)), midiFile);
    }
}

void QtMediaPlayer::play(std::unique_ptr<QIODevice> source)
{
    if (!source) {
        failLater();
        return;
    }
    const QAudioDevice output = QMediaDevices::defaultAudioOutput();
    if (output.isNull()) {
        // No audio server or device: no file would sound, so this is no fault of the file.
        reportNoOutputLater();
        return;
    }
    soundSource(source.get())->setLooping(m_looping);
    auto* sink = new QAudioSink(output, soundSource(source.get())->format(), this);
    sink->setVolume(1.0);
    const quint64 start = m_start;
    connect(sink, &QAudioSink::stateChanged, this, [this, sink, start](QAudio::State state) {
        if (sink != m_sink || start != m_start)
            return;
        if (state == QAudio::IdleState && m_source && m_source->atEnd()) {
            // Played to its end: the sink goes once its last samples have sounded.
            QTimer::singleShot(tailMs(*sink), this, [this, sink, start] {
                if (sink == m_sink && start == m_start) {
                    release();
                    Q_EMIT playedToEnd();
                }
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
    m_awaitingTune = false;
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

void QtMediaPlayer::reportNoOutputLater()
{
    const quint64 start = m_start;
    QTimer::singleShot(0, this, [this, start] {
        if (start == m_start)
            Q_EMIT soundUnavailable();
    });
}
