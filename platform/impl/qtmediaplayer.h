#pragma once

#include "platform/mediaplayer.h"

#include <QHash>
#include <QMediaPlayer>

template <typename T> class QFutureWatcher;

// Plays through QMediaPlayer and QAudioOutput at full volume. Every start builds a fresh
// QMediaPlayer: Qt 6.4's GStreamer backend ignores setSource() with the same URL, stays silent on
// play() after the end of media, and may drop a whole replay after stop() (its sink takes every
// sample for late), while a new pipeline always sounds the file from its beginning.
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
    // MIDI files play from a loud rendering made in the background; a start waits for it.
    void prepareMidi(const QString& midiFile);
    void midiRendered(const QString& rendering, bool ok);
    void discard(Halt halt);
    void fail(QMediaPlayer* source);

    QString m_path;
    QMediaPlayer* m_player = nullptr;
    // The rendering a start waits for; empty when none waits.
    QString m_awaitedRendering;
    QHash<QString, QFutureWatcher<bool>*> m_renderings;
    // Pipelines of this start that ended before they played anything.
    int m_silentEnds = 0;
};
