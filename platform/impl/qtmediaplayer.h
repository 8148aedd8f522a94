#pragma once

#include "platform/mediaplayer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMediaPlayer>

template <typename T> class QFutureWatcher;

// Plays through QMediaPlayer and QAudioOutput at full volume. Every start builds a fresh
// QMediaPlayer: Qt 6.4's GStreamer backend ignores setSource() with the same URL, stays silent on
// play() after the end of media, and may drop a whole replay after stop() (its sink takes every
// sample for late), while a new pipeline always sounds the file from its beginning. Now and then a
// new pipeline loses the race to link its decoder and runs to its end in a blink without a sound;
// such a start is tried again on a fresh pipeline.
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

private:
    enum class Halt { Stop, AlreadySilent };

    void start();
    void play(const QString& file);
    // A pipeline that reached its end: true when it cannot have sounded the whole file.
    bool endedUnheard(QMediaPlayer* player) const;
    void endOfMedia(QMediaPlayer* player);
    // MIDI files play from a loud rendering made in the background; a start waits for it.
    void prepareMidi(const QString& midiFile);
    void midiRendered(const QString& rendering, bool ok);
    void discard(Halt halt);
    void fail(QMediaPlayer* source);

    // Fresh pipelines one start may take before its file counts as unplayable.
    static constexpr int kAttempts = 4;

    QString m_path;
    QMediaPlayer* m_player = nullptr;
    // The file the current pipeline plays (a MIDI file's rendering), since when, how far it got,
    // and how many pipelines this start has taken.
    QString m_playing;
    QElapsedTimer m_playingSince;
    qint64 m_furthest = 0;
    int m_attempt = 0;
    // The rendering a start waits for; empty when none waits.
    QString m_awaitedRendering;
    QHash<QString, QFutureWatcher<bool>*> m_renderings;
};
