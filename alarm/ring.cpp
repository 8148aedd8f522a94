#include "alarm/ring.h"

#include "platform/mediaplayer.h"
#include "platform/outputfloor.h"

#include <QTimer>

namespace {

using State = platform::MediaPlayer::State;

QTimer* namedTimer(QObject* parent, const QString& name, int interval)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(interval);
    return timer;
}

} // namespace

Ring::Ring(platform::MediaPlayer& player, platform::OutputFloor& floor, QString builtInSound,
           QObject* parent)
    : QObject(parent), m_player(player), m_floor(floor), m_builtIn(std::move(builtInSound))
{
    constexpr int quarterMinute = 15000;
    m_silenceCounter = namedTimer(this, QStringLiteral("uciszpo"), quarterMinute);
    connect(m_silenceCounter, &QTimer::timeout, this,
            [this] { counted(core::ExtraTask::SilenceAfter); });
    m_repeatCounter = namedTimer(this, QStringLiteral("powtorzza"), quarterMinute);
    connect(m_repeatCounter, &QTimer::timeout, this,
            [this] { counted(core::ExtraTask::RepeatEvery); });
    m_ringLimit = namedTimer(this, QStringLiteral("ringLimit"), core::kLoneRingMinutes * 60 * 1000);
    m_ringLimit->setSingleShot(true);
    m_ringLimit->setTimerType(Qt::VeryCoarseTimer);
    connect(m_ringLimit, &QTimer::timeout, this, [this] {
        // The ringing state stays until "UCISZ"; the sound and the device's level go.
        m_player.StopPlayer();
        m_floor.restore();
        endRinging();
    });
    // A second is also how long a file may take to open before the built-in sound rings.
    m_watch = namedTimer(this, QStringLiteral("ringWatch"), 1000);
    connect(m_watch, &QTimer::timeout, this, &Ring::check);
    m_previewWatch = namedTimer(this, QStringLiteral("previewWatch"), 1000);
    m_previewWatch->setSingleShot(true);
    connect(m_previewWatch, &QTimer::timeout, this, [this] {
        if (m_mode != Mode::Preview || m_player.state() != State::Opening)
            return;
        // Told as a file that cannot be played: the window then plays the built-in sound.
        m_player.StopPlayer();
        m_mode = Mode::Idle;
        Q_EMIT previewFailed(m_file);
    });

    connect(&m_player, &platform::MediaPlayer::playbackFailed, this, &Ring::playbackFailed);
    connect(&m_player, &platform::MediaPlayer::fileMissing, this, [this](const QString& file) {
        // Told only for the ring's own file, and before its fallback could be missing too.
        const bool ringsIt = m_mode == Mode::Ringing && file == m_file && file != m_builtIn;
        playbackFailed(file);
        if (ringsIt)
            Q_EMIT fileMissing();
    });
    connect(&m_player, &platform::MediaPlayer::soundUnavailable, this, [this] {
        if (m_mode == Mode::Ringing)
            Q_EMIT unheard();
    });
    connect(&m_player, &platform::MediaPlayer::playedToEnd, this, &Ring::playedToEnd);
}

void Ring::prepare(const QString& sound)
{
    if (m_mode == Mode::Ringing)
        return;
    hold();
    if (m_mode == Mode::Preview && m_player.state() != State::Idle)
        return;
    m_mode = Mode::Idle;
    m_player.setRole(platform::MediaPlayer::Role::Alarm);
    // Handed over once: a new file drops what the player made ready for the last.
    if (m_file != sound) {
        m_player.SetPlayerFile(sound);
        m_file = sound;
    }
    m_player.prepareStart();
}

void Ring::dropPrepared()
{
    if (m_mode != Mode::Ringing)
        release();
}

void Ring::start(const QString& sound, core::ExtraTask task, int minutes)
{
    m_mode = Mode::Ringing;
    m_task = task;
    m_minutes = minutes;
    m_betweenPlays = false;
    m_previewWatch->stop();
    // Where no prepare came (a resume just before the ring), the fallback is made ready now.
    hold();
    m_player.setRole(platform::MediaPlayer::Role::Alarm);
    m_player.SetPlayerFile(sound);
    m_file = sound;
    m_player.ClearPlayerFlag();
    m_player.StopPlayer();
    // A single play of a short file wakes nobody: the sound goes on until it is silenced, save
    // with the repeat task, which plays it once every N minutes.
    m_player.setLooping(task != core::ExtraTask::RepeatEvery);
    m_player.StartPlayer();
    // A muted or turned-down device would ring in silence.
    m_floor.raise();
    m_elapsed = 0;
    m_silenceCounter->stop();
    m_repeatCounter->stop();
    m_ringLimit->stop();
    switch (task) {
    case core::ExtraTask::None:
        m_ringLimit->start();
        break;
    case core::ExtraTask::SilenceAfter:
        m_silenceCounter->start();
        break;
    case core::ExtraTask::RepeatEvery:
        m_repeatCounter->start();
        break;
    }
    m_watch->start();
}

void Ring::play()
{
    m_betweenPlays = false;
    m_player.StopPlayer();
    m_player.RewindPlayer();
    m_player.StartPlayer();
    m_floor.raise();
    // The next look is a whole second after this start, so a file just opening is not cut short.
    m_watch->start();
}

void Ring::fallBack()
{
    m_player.SetPlayerFile(m_builtIn);
    m_file = m_builtIn;
    // Between plays of "Powtórz po" the next play takes it.
    if (m_betweenPlays)
        return;
    m_player.StartPlayer();
    m_watch->start();
}

void Ring::check()
{
    if (m_mode != Mode::Ringing || m_betweenPlays)
        return;
    switch (m_player.state()) {
    case State::Stalled:
        // Lost without a stop or its end: started again on whatever output there is now.
        play();
        break;
    case State::Opening:
        // Not open a second after its start (an open that hangs, a file that decodes slowly or
        // not at all): the built-in sound rings from memory instead.
        if (m_file != m_builtIn)
            fallBack();
        break;
    case State::Idle:
    case State::WaitingForOutput:
    case State::Sounding:
        // Waiting for a server is the player's own job: it sounds once one comes.
        break;
    }
}

void Ring::counted(core::ExtraTask task)
{
    m_elapsed += core::kQuarterMinute;
    if (!core::minutesReached(m_elapsed, m_minutes))
        return;
    if (task == core::ExtraTask::SilenceAfter) {
        Q_EMIT silenceDue();
        return;
    }
    m_elapsed = 0;
    play();
}

void Ring::playedToEnd()
{
    if (m_mode == Mode::Preview) {
        m_mode = Mode::Idle;
        return;
    }
    if (m_mode != Mode::Ringing || m_task != core::ExtraTask::RepeatEvery)
        return;
    // Silence until the next play is no loss, and the device is the person's again meanwhile.
    m_betweenPlays = true;
    m_watch->stop();
    m_floor.restore();
}

void Ring::playbackFailed(const QString& file)
{
    // Nothing is left to try after the built-in sound; a file no longer played is past.
    if (file == m_builtIn || file != m_file)
        return;
    if (m_mode == Mode::Ringing) {
        fallBack();
    } else if (m_mode == Mode::Preview) {
        m_previewWatch->stop();
        m_mode = Mode::Idle;
        Q_EMIT previewFailed(file);
    }
}

void Ring::stop()
{
    m_player.StopPlayer();
    m_floor.restore();
    endRinging();
}

void Ring::endRinging()
{
    m_mode = Mode::Idle;
    m_betweenPlays = false;
    m_elapsed = 0;
    m_silenceCounter->stop();
    m_repeatCounter->stop();
    m_ringLimit->stop();
    m_watch->stop();
    m_previewWatch->stop();
    release();
}

void Ring::select(const QString& file)
{
    if (m_mode == Mode::Ringing)
        stop();
    m_mode = Mode::Idle;
    m_previewWatch->stop();
    m_player.SetPlayerFile(file);
    m_file = file;
    m_player.ClearPlayerFlag();
    m_player.StopPlayer();
}

void Ring::preview(const QString& file)
{
    if (m_mode == Mode::Ringing)
        stop();
    m_mode = Mode::Preview;
    // Its own stream, never raised: a preview plays at the level the person set for it.
    m_player.setRole(platform::MediaPlayer::Role::Preview);
    m_player.setLooping(false);
    m_player.SetPlayerFile(file);
    m_file = file;
    // Once, from the beginning, also when a preview plays already.
    m_player.StopPlayer();
    m_player.RewindPlayer();
    m_player.StartPlayer();
    if (file == m_builtIn)
        m_previewWatch->stop();
    else
        m_previewWatch->start();
}

void Ring::stopPreview()
{
    if (m_mode == Mode::Preview)
        m_mode = Mode::Idle;
    m_previewWatch->stop();
    m_player.StopPlayer();
}

void Ring::hold()
{
    if (m_held)
        return;
    m_player.holdInMemory(m_builtIn);
    m_held = true;
}

void Ring::release()
{
    if (!m_held)
        return;
    m_player.releaseHeld();
    m_held = false;
}

void Ring::finish()
{
    disconnect(&m_player, nullptr, this, nullptr);
    m_player.StopPlayer();
    m_floor.restore();
    endRinging();
}
