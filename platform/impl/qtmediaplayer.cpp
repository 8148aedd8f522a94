#include "platform/impl/qtmediaplayer.h"

#include "platform/impl/midirenderer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QUrl>
#include <QtConcurrent>

namespace {

// New pipelines tried when one ends before it has played anything.
constexpr int kSilentEndRetries = 3;

} // namespace

QtMediaPlayer::QtMediaPlayer(QObject* parent) : MediaPlayer(parent) {}

QtMediaPlayer::~QtMediaPlayer()
{
    discard(Halt::Stop);
    for (auto* watcher : std::as_const(m_renderings)) {
        watcher->disconnect(this);
        watcher->waitForFinished();
    }
}

void QtMediaPlayer::SetPlayerFile(const QString& path)
{
    discard(Halt::Stop);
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
    // A stopped player starts from the beginning anyway; a sounding one jumps back.
    if (m_player)
        start();
}

void QtMediaPlayer::StartPlayer()
{
    if (!m_player && m_awaitedRendering.isEmpty())
        start();
}

void QtMediaPlayer::StopPlayer()
{
    discard(Halt::Stop);
}

void QtMediaPlayer::start()
{
    discard(Halt::Stop);
    m_silentEnds = 0;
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
        Q_EMIT playbackFailed(m_path);
}

void QtMediaPlayer::play(const QString& file)
{
    auto* player = new QMediaPlayer(this);
    auto* output = new QAudioOutput(player);
    output->setVolume(1.0f);
    player->setAudioOutput(output);
    m_player = player;

    connect(player, &QMediaPlayer::errorOccurred, this, [this, player] { fail(player); });
    connect(player, &QMediaPlayer::mediaStatusChanged, this,
            [this, player, file](QMediaPlayer::MediaStatus status) {
                if (status == QMediaPlayer::InvalidMedia) {
                    fail(player);
                } else if (status == QMediaPlayer::EndOfMedia && player == m_player) {
                    if (player->position() > 0) {
                        discard(Halt::AlreadySilent);
                    } else if (m_silentEnds < kSilentEndRetries) {
                        // On a busy machine Qt 6.4's GStreamer back end now and then ends a
                        // fresh pipeline before it has played anything; a new one sounds.
                        ++m_silentEnds;
                        discard(Halt::AlreadySilent);
                        play(file);
                    } else {
                        // A file that keeps ending before it sounds is no sound at all.
                        fail(player);
                    }
                }
            });

    // Should setSource() report an error at once, fail() has already discarded the player.
    player->setSource(QUrl::fromLocalFile(file));
    if (player == m_player)
        player->play();
}

void QtMediaPlayer::discard(Halt halt)
{
    m_awaitedRendering.clear();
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
    Q_EMIT playbackFailed(m_path);
}
