#include "alarm/alarmclock.h"

#include "alarm/weekmodel.h"
#include "core/appinfo.h"
#include "core/notices.h"
#include "core/soundkind.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/mediaplayer.h"
#include "platform/notifier.h"
#include "platform/outputfloor.h"
#include "platform/sleepinhibitor.h"
#include "platform/wakealarm.h"

#include <QLoggingCategory>
#include <QTimer>

// The wall-clock time of every timer tick, for measuring its accuracy; off unless enabled by
// QT_LOGGING_RULES="zegarnik.tick.debug=true".
Q_LOGGING_CATEGORY(lcTick, "zegarnik.tick", QtWarningMsg)

namespace {

// The notifier's slots: a ring's notification, replaced by the next ring's; a missed wake time's.
const QString kRingSlot = QStringLiteral("ring");
const QString kMissedSlot = QStringLiteral("missed");
const QString kSilenceAction = QStringLiteral("ucisz");

// Building a player takes a few hundred milliseconds: done this many seconds ahead, the ring
// starts at once, while the rest of the day no player exists.
constexpr int kPrepareSeconds = 3;

QTimer* namedTimer(QObject* parent, const QString& name, int interval)
{
    auto* timer = new QTimer(parent);
    timer->setObjectName(name);
    timer->setInterval(interval);
    return timer;
}

} // namespace

AlarmClock::AlarmClock(const Services& services, const WeekModel& model, QObject* parent)
    : QObject(parent), m_services(services), m_model(model)
{
    // One tick a second, each re-armed from the wall clock to fire just after its next full
    // second: drift, a slewed or stepped clock or a late tick then never skip a second nor put
    // two ticks into one.
    m_tick = namedTimer(this, QStringLiteral("Timer1"), 1000);
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &AlarmClock::tick);
    scheduleNextTick();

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
        m_services.player->StopPlayer();
        soundEnded();
    });

    connect(m_services.player, &platform::MediaPlayer::playbackFailed, this,
            &AlarmClock::playbackFailed);
    connect(m_services.player, &platform::MediaPlayer::soundUnavailable, this,
            &AlarmClock::soundUnavailable);
    connect(m_services.player, &platform::MediaPlayer::playedToEnd, this, [this] {
        if (m_ringing && m_model.task() == core::ExtraTask::RepeatEvery)
            soundEnded();
    });
    connect(m_services.notifier, &platform::Notifier::actionInvoked, this,
            &AlarmClock::notificationAction);
    connect(&m_model, &WeekModel::weekChanged, this, &AlarmClock::nextWakeTimeChanged);
    connect(&m_model, &WeekModel::kindChanged, this, &AlarmClock::nextWakeTimeChanged);
    connect(this, &AlarmClock::nextWakeTimeChanged, this, &AlarmClock::planWake);
}

bool AlarmClock::hasKind() const
{
    return m_model.kind() == core::kKindBuiltIn || m_model.kind() == core::kKindFile;
}

QDateTime AlarmClock::nextWakeTime() const
{
    return hasKind() ? core::nextWakeTime(m_model.week(), m_services.clock->now()) : QDateTime();
}

QString AlarmClock::builtInSound() const
{
    return m_services.files->programDirectory() + core::kBuiltInSoundRelative;
}

void AlarmClock::tick()
{
    // Armed first: a message box the tick shows must not stop the clock while it is open.
    scheduleNextTick();
    check(false);
}

void AlarmClock::recheck()
{
    check(true);
}

void AlarmClock::scheduleNextTick()
{
    m_tick->start(core::msUntilNextTick(m_services.clock->now().time()));
}

void AlarmClock::check(bool recheckSameSecond)
{
    const QDateTime now = m_services.clock->now();
    if (!recheckSameSecond)
        qCDebug(lcTick, "%lld", now.toMSecsSinceEpoch());
    Q_EMIT ticked(now);
    const QDateTime previousCheck = m_lastCheck;
    // Local: later ticks may run under a box this check shows, each with its own window.
    const core::CheckWindow window = core::checkWindow(m_lastCheck, now, recheckSameSecond);
    if (window.last.isValid())
        m_lastCheck = window.last;
    tellMissed(previousCheck, now);
    ring(window);
    if (m_stayAwakeUntil.isValid() && now >= m_stayAwakeUntil)
        letSleep();
    // Once the planned wake time has come (rung or not), on a new day, or with the clock set
    // back (a wake time passed may lie ahead again), the next one is due.
    const bool newDay = previousCheck.isValid() && previousCheck.date() != now.date();
    const bool setBack = previousCheck.isValid() && now < previousCheck;
    if (newDay || setBack || (m_plannedWake.isValid() && now >= m_plannedWake))
        planWake();
    if (!recheckSameSecond && hasKind() &&
        core::wakeTimeAhead(m_model.week(), now, kPrepareSeconds))
        m_services.player->prepareStart();
}

void AlarmClock::ring(const core::CheckWindow& window)
{
    tellNoKind(window);
    // The kind is read anew for the second branch: a box the first one shows lets time pass.
    if (m_model.kind() == core::kKindBuiltIn && core::wakeTimeInWindow(m_model.week(), window)) {
        const QString sound = builtInSound();
        if (m_services.files->soundFileExists(sound))
            startRinging(sound, window);
        else
            Q_EMIT soundMissing(Missing::BuiltInSound);
    }
    if (m_model.kind() == core::kKindFile && core::wakeTimeInWindow(m_model.week(), window)) {
        if (m_services.files->soundFileExists(m_model.file())) {
            startRinging(m_model.file(), window);
        } else {
            // Never a silent alarm because of its file: the built-in sound rings, started before
            // the message so it does not wait for the user.
            if (m_services.files->soundFileExists(builtInSound()))
                startRinging(builtInSound(), window);
            Q_EMIT soundMissing(Missing::ChosenFile);
        }
    }
}

void AlarmClock::startRinging(const QString& soundFile, const core::CheckWindow& window)
{
    const QDateTime wake = core::wakeTimeIn(m_model.week(), window);
    const QDateTime rangAt = wake.isValid() ? wake : m_services.clock->now();
    const QString wakeTime = core::timeText(rangAt.time());
    // Rung again within its second, it is the same ring, told already if at all.
    if (!m_ringing || wakeTime != m_ringWakeTime)
        m_ringTold = false;
    m_ringWakeTime = wakeTime;
    // Nobody is woken by a computer that suspends while it rings.
    m_services.inhibitor->hold();
    m_stayAwakeUntil = rangAt.addSecs(core::kStayAwakeMinutes * 60);
    m_ringing = true;
    m_soundUnavailable = false;
    auto* player = m_services.player;
    player->SetPlayerFile(soundFile);
    player->ClearPlayerFlag();
    player->StopPlayer();
    // A single play of a short file wakes nobody: the sound goes on until it is silenced, save
    // with the repeat task, which plays it once every N minutes.
    player->setLooping(m_model.task() != core::ExtraTask::RepeatEvery);
    player->StartPlayer();
    // A muted or turned-down device would ring in silence.
    m_services.floor->raise();
    // A new ring while ringing counts its task from zero again.
    m_elapsed = 0;
    switch (m_model.task()) {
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
    Q_EMIT ringStarted(m_ringWakeTime);
}

void AlarmClock::counted(core::ExtraTask task)
{
    m_elapsed += core::kQuarterMinute;
    if (!core::minutesReached(m_elapsed, m_model.minutes()))
        return;
    if (task == core::ExtraTask::SilenceAfter) {
        silence();
        return;
    }
    auto* player = m_services.player;
    player->StopPlayer();
    player->RewindPlayer();
    player->StartPlayer();
    m_services.floor->raise();
    m_elapsed = 0;
}

void AlarmClock::soundEnded()
{
    // Between plays the device is the person's again.
    m_services.floor->restore();
}

void AlarmClock::silence()
{
    m_services.player->StopPlayer();
    m_services.floor->restore();
    m_ringing = false;
    m_ringTold = false;
    m_services.notifier->close(kRingSlot);
    m_elapsed = 0;
    m_silenceCounter->stop();
    m_repeatCounter->stop();
    m_ringLimit->stop();
    letSleep();
    Q_EMIT silenced();
}

void AlarmClock::silenceRing()
{
    if (m_ringing)
        silence();
}

void AlarmClock::prepare(const QString& file)
{
    silenceRing();
    auto* player = m_services.player;
    player->SetPlayerFile(file);
    player->ClearPlayerFlag();
    player->StopPlayer();
}

void AlarmClock::preview(const QString& file)
{
    silenceRing();
    // Once, from the beginning, also when a preview plays already.
    auto* player = m_services.player;
    player->setLooping(false);
    player->SetPlayerFile(file);
    player->StopPlayer();
    player->RewindPlayer();
    player->StartPlayer();
}

void AlarmClock::stopSound()
{
    if (m_ringing)
        silence();
    else
        m_services.player->StopPlayer();
}

void AlarmClock::letSleep()
{
    m_stayAwakeUntil = QDateTime();
    m_services.inhibitor->release();
}

void AlarmClock::planWake()
{
    const QDateTime next = nextWakeTime();
    // Its moment is handed over once: within the lead it would move onto the wake time itself.
    if (next == m_plannedWake)
        return;
    m_plannedWake = next;
    m_services.wake->setMoment(core::computerWakeMoment(next, m_services.clock->now()));
}

void AlarmClock::stop()
{
    m_tick->stop();
    m_silenceCounter->stop();
    m_repeatCounter->stop();
    m_ringLimit->stop();
    disconnect(m_services.player, nullptr, this, nullptr);
    disconnect(m_services.notifier, nullptr, this, nullptr);
    m_services.player->StopPlayer();
    m_services.floor->restore();
    // No button is left that silences a program gone.
    m_services.notifier->close(kRingSlot);
    letSleep();
    m_services.wake->setMoment({});
}

void AlarmClock::notifyRing()
{
    if (m_ringing && !m_ringTold)
        showRingNotice();
}

void AlarmClock::showRingNotice()
{
    m_ringTold = true;
    const core::NoticeText text = core::ringNotice(m_ringWakeTime, m_soundUnavailable);
    m_services.notifier->show(kRingSlot, {text.summary,
                                          text.body,
                                          {{kSilenceAction, QStringLiteral("UCISZ")}},
                                          platform::Notifier::Urgency::Critical});
}

void AlarmClock::soundUnavailable()
{
    if (!m_ringing || m_soundUnavailable)
        return;
    // A ring nobody can hear must not pass unnoticed: told, whether the window shows or not.
    m_soundUnavailable = true;
    showRingNotice();
}

void AlarmClock::notificationAction(const QString& slot, const QString& action)
{
    if (slot == kRingSlot && action == kSilenceAction)
        silence();
}

void AlarmClock::playbackFailed(const QString& file)
{
    const QString sound = builtInSound();
    if (file == sound)
        return;
    // Outside a ring only a preview plays: the window tells that failure before its fallback.
    if (!m_ringing) {
        Q_EMIT previewFailed(file);
        return;
    }
    // A ring's file that cannot be played gives way to the built-in sound, so the ring goes on.
    if (m_services.files->soundFileExists(sound)) {
        m_services.player->SetPlayerFile(sound);
        m_services.player->StartPlayer();
    }
}

void AlarmClock::tellMissed(const QDateTime& previousRun, const QDateTime& now)
{
    // Every tick comes here: only a gap is worth a look at the week.
    if (!previousRun.isValid() || previousRun.secsTo(now) <= core::kCatchUpSeconds)
        return;
    const QDateTime missed = core::missedWakeTime(m_model.week(), previousRun, now);
    if (!missed.isValid())
        return;
    const core::NoticeText text =
        core::missedNotice(core::timeText(missed.time()), core::MissedBecause::Asleep);
    m_services.notifier->show(kMissedSlot, {text.summary, text.body, {}, {}});
}

void AlarmClock::tellNoKind(const core::CheckWindow& window)
{
    if (hasKind())
        return;
    // Nothing rings without a kind of sound; the wake time is told instead, once.
    const QDateTime wake = core::wakeTimeIn(m_model.week(), window);
    if (!wake.isValid() || wake == m_toldNoKind)
        return;
    m_toldNoKind = wake;
    const core::NoticeText text =
        core::missedNotice(core::timeText(wake.time()), core::MissedBecause::NoKind);
    m_services.notifier->show(kMissedSlot, {text.summary, text.body, {}, {}});
}

// TEMPORARY skeleton bodies, replaced on this branch before it lands.
QDateTime AlarmClock::upcomingWakeTime() const
{
    return nextWakeTime();
}
void AlarmClock::snooze() {}
void AlarmClock::toggleSkip() {}
QDateTime AlarmClock::skippedWakeTime() const
{
    return {};
}
void AlarmClock::restorePlans(const core::Snooze&, const QDateTime&) {}
void AlarmClock::endSnooze() {}
void AlarmClock::showSnoozeNotice() {}
