#include "qtmediaplayer.h"

#include <QAudioOutput>
#include <QUrl>

QtMediaPlayer::QtMediaPlayer(QObject* parent) : MediaPlayer(parent) {}

QtMediaPlayer::~QtMediaPlayer()
{
    discard(Halt::Stop);
}

void QtMediaPlayer::SetPlayerFile(const QString& path)
{
    discard(Halt::Stop);
    m_path = path;
}

void QtMediaPlayer::ClearPlayerFlag()
{
    // The flag is auto-start; this player never starts by itself, so there is nothing to clear.
}

void QtMediaPlayer::RewindPlayer()
{
    // A stopped player starts from the beginning anyway; a sounding one jumps back.
    if (m_player)
        start();
}

void QtMediaPlayer::StartPlayer()
{
    if (!m_player)
        start();
}

void QtMediaPlayer::StopPlayer()
{
    discard(Halt::Stop);
}

void QtMediaPlayer::start()
{
    discard(Halt::Stop);
    if (m_path.isEmpty())
        return;

    auto* player = new QMediaPlayer(this);
    auto* output = new QAudioOutput(player);
    output->setVolume(1.0f);
    player->setAudioOutput(output);
    m_player = player;

    connect(player, &QMediaPlayer::errorOccurred, this, [this, player] { fail(player); });
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia)
                    fail(player);
                else if (status == QMediaPlayer::EndOfMedia && player == m_player)
                    discard(Halt::AlreadySilent);
            });

    // Should setSource() report an error at once, fail() has already discarded the player.
    player->setSource(QUrl::fromLocalFile(m_path));
    if (player == m_player)
        player->play();
}

void QtMediaPlayer::discard(Halt halt)
{
    QMediaPlayer* player = m_player;
    m_player = nullptr;
    if (!player)
        return;
    player->disconnect(this);
    // stop() silences at once; on a failed pipeline it would block for a second waiting for a
    // state change that never comes, and there is nothing to silence.
    if (halt == Halt::Stop)
        player->stop();
    // Deleting now could pull the player out from under its own signal emission.
    player->deleteLater();
}

void QtMediaPlayer::fail(QMediaPlayer* source)
{
    if (source != m_player)
        return;
    discard(Halt::AlreadySilent);
    emit playbackFailed(m_path);
}
