#pragma once

#include "platform/mediaplayer.h"

#include <QMediaPlayer>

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
    void discard(Halt halt);
    void fail(QMediaPlayer* source);

    QString m_path;
    QMediaPlayer* m_player = nullptr;
};
