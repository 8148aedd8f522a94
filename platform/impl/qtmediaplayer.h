#pragma once

#include "platform/mediaplayer.h"

#include <QAudioSink>
#include <QHash>
#include <QPointer>
#include <memory>

class QIODevice;
template <typename T> class QFutureWatcher;

// Plays sound files through a QAudioSink at full volume, decoding MP3 and WAV with libsndfile;
// MIDI files play from a loud rendering made in the background (see midirenderer.h). The sink
// exists only while a sound plays. Qt 6.4's QMediaPlayer on Debian's GStreamer was not used: it
// now and then stays silent while reporting that it plays, and an alarm must never be silent.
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

    // True while a sound is started and not yet ended or stopped.
    bool isSounding() const { return m_sink != nullptr || !m_awaitedRendering.isEmpty(); }

private:
    void start();
    void play(const QString& file);
    void prepareMidi(const QString& midiFile);
    void midiRendered(const QString& rendering, bool ok);
    void release();
    void failLater();
    // The file a start of the current one plays: the rendering of a MIDI file.
    QString fileToPlay() const;

    QString m_path;
    bool m_looping = false;
    QPointer<QAudioSink> m_sink;
    std::unique_ptr<QIODevice> m_source;
    // Opened ahead of a due start, and dropped again when none follows.
    std::unique_ptr<QIODevice> m_prepared;
    QString m_preparedFile;
    // The rendering a start waits for; empty when none waits.
    QString m_awaitedRendering;
    QHash<QString, QFutureWatcher<bool>*> m_renderings;
    // Counts starts, so a late failure report of an earlier start is dropped.
    quint64 m_start = 0;
};
