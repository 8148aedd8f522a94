#pragma once

#include "platform/mediaplayer.h"

#include <QAudioSink>
#include <QPointer>
#include <memory>

class QIODevice;
template <typename T> class QFutureWatcher;
namespace midi {
class Tune;
}

// Plays sound files through a QAudioSink at full volume, decoding MP3 and WAV with libsndfile;
// MIDI files are synthesised as they play (see miditune.h), their synthesiser loaded in the
// background. The sink and the synthesiser exist only while a sound plays. Qt 6.4's QMediaPlayer
// on Debian's GStreamer was not used: it now and then stays silent while reporting that it plays,
// and an alarm must never be silent.
class QtMediaPlayer final : public platform::MediaPlayer
{
    Q_OBJECT

public:
    explicit QtMediaPlayer(QObject* parent = nullptr);
    ~QtMediaPlayer() override;

    void SetPlayerFile(const QString& path) override;
    void ClearPlayerFlag() override;
    void RewindPlayer() override;
    void StartPlayer() override;
    void StopPlayer() override;
    void setLooping(bool on) override;
    void prepareStart() override;
    // Interim: this player is being replaced by one on libpulse.
    void setRole(Role) override {}
    State state() const override { return isSounding() ? State::Sounding : State::Idle; }
    void holdInMemory(const QString&) override {}
    void releaseHeld() override {}

    // True while a sound is started and not yet ended or stopped.
    bool isSounding() const { return m_sink != nullptr || m_awaitingTune; }

private:
    using TuneWatcher = QFutureWatcher<std::shared_ptr<midi::Tune>>;

    void start();
    void play(std::unique_ptr<QIODevice> source);
    void loadTune(const QString& midiFile);
    void tuneLoaded(const QString& midiFile, std::shared_ptr<midi::Tune> tune);
    void keepPrepared(std::unique_ptr<QIODevice> source, const QString& file);
    // The prepared source of the current file, or null.
    std::unique_ptr<QIODevice> takePrepared();
    void release();
    void failLater();
    void reportNoOutputLater();
    bool isMidi() const;

    QString m_path;
    bool m_looping = false;
    QPointer<QAudioSink> m_sink;
    std::unique_ptr<QIODevice> m_source;
    // Opened ahead of a due start, and dropped again when none follows.
    std::unique_ptr<QIODevice> m_prepared;
    QString m_preparedFile;
    // The MIDI tune loading in the background, and its file.
    TuneWatcher* m_loading = nullptr;
    QString m_loadingFile;
    // A start waits for the loading tune.
    bool m_awaitingTune = false;
    // A due start asked for the loading tune: kept when it is ready before the start.
    bool m_loadingForPrepare = false;
    // Counts starts, so a late failure report of an earlier start is dropped.
    quint64 m_start = 0;
};
