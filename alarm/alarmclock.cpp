#include "alarm/alarmclock.h"

#include "alarm/ring.h"
#include "alarm/weekmodel.h"
#include "core/appinfo.h"
#include "core/notices.h"
#include "core/soundkind.h"
#include "platform/clock.h"
#include "platform/filesystem.h"
#include "platform/notifier.h"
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
// A snooze's notification, shown while it waits.
const QString kSnoozeSlot = QStringLiteral("snooze");
const QString kSilenceAction = QStringLiteral("ucisz");
const QString kSnoozeAction = QStringLiteral("drzemka");

// Building a player takes a few hundred milliseconds: done this many seconds ahead, the ring
// starts at once, while the rest of the day no player exists.
constexpr int kPrepareSeconds = 3;

} // namespace

AlarmClock::AlarmClock(const Services& services, const WeekModel& model, QObject* parent)
    : QObject(parent), m_services(services), m_model(model)
{
    // One tick a second, each re-armed from the wall clock to fire just after its next full
    // second: drift, a slewed or stepped clock or a late tick then never skip a second nor put
    // two ticks into one.
    m_tick = new QTimer(this);
    m_tick->setObjectName(QStringLiteral("Timer1"));
    m_tick->setInterval(1000);
    m_tick->setSingleShot(true);
    m_tick->setTimerType(Qt::PreciseTimer);
    connect(m_tick, &QTimer::timeout, this, &AlarmClock::tick);
    scheduleNextTick();

    m_ring = new Ring(*m_services.player, *m_services.floor,
                      m_services.files->programDirectory() + core::kBuiltInSoundRelative, this);
    connect(m_ring, &Ring::silenceDue, this, &AlarmClock::silence);
    connect(m_ring, &Ring::unheard, this, &AlarmClock::soundUnavailable);
    connect(m_ring, &Ring::previewFailed, this, &AlarmClock::previewFailed);
    connect(m_ring, &Ring::fileMissing, this, [this] { Q_EMIT soundMissing(Missing::ChosenFile); });
    connect(m_services.notifier, &platform::Notifier::actionInvoked, this,
            &AlarmClock::notificationAction);
    connect(&m_model, &WeekModel::weekChanged, this, &AlarmClock::nextWakeTimeChanged);
    connect(&m_model, &WeekModel::kindChanged, this, &AlarmClock::nextWakeTimeChanged);
    connect(this, &AlarmClock::nextWakeTimeChanged, this, &AlarmClock::planWake);
    connect(this, &AlarmClock::nextWakeTimeChanged, this, &AlarmClock::nextAlarmChanged);
}

bool AlarmClock::hasKind() const
{
    return m_model.kind() == core::kKindBuiltIn || m_model.kind() == core::kKindFile;
}

QDateTime AlarmClock::nextWakeTime() const
{
    const QDateTime now = m_services.clock->now();
    QDateTime next =
        hasKind() ? core::nextWakeTime(m_model.week(), now, skippedWakeTime()) : QDateTime();
    // A snooze keeps its own sound: it rings without a kind chosen.
    if (m_snooze.isValid() && (!next.isValid() || m_snooze.until < next))
        next = m_snooze.until;
    return next;
}

QDateTime AlarmClock::upcomingWakeTime() const
{
    return hasKind() ? core::nextWakeTime(m_model.week(), m_services.clock->now()) : QDateTime();
}

QDateTime AlarmClock::skippedWakeTime() const
{
    if (!m_skipped.isValid() || !core::wakeTimeMatches(m_model.week(), m_skipped))
        return {};
    const QDateTime now = m_services.clock->now();
    // Until its second is over: a check again within it must not ring it.
    return m_skipped >= now.addMSecs(-now.time().msec()) ? m_skipped : QDateTime();
}

QString AlarmClock::builtInSound() const
{
    return m_ring->builtInSound();
}

QString AlarmClock::ringingSound(const QString& file) const
{
    // A file that is not there is found by the player off this thread, and dropped there.
    return file.isEmpty() ? builtInSound() : file;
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
    // A skip is spent once its second is over.
    if (m_skipped.isValid() && window.last.isValid() && m_skipped < window.last) {
        m_skipped = QDateTime();
        Q_EMIT plansChanged();
    }
    if (m_stayAwakeUntil.isValid() && now >= m_stayAwakeUntil)
        letSleep();
    // Once the planned wake time has come (rung or not), on a new day, or with the clock set
    // back (a wake time passed may lie ahead again), the next one is due.
    const bool newDay = previousCheck.isValid() && previousCheck.date() != now.date();
    const bool setBack = previousCheck.isValid() && now < previousCheck;
    if (setBack)
        bringSnoozeNear(now);
    const bool planDue = newDay || setBack || (m_plannedWake.isValid() && now >= m_plannedWake);
    if (planDue)
        planWake();
    // A clock stepped forward or another offset from UTC (a time zone, summer time) may put
    // another day or wake time next as shown; the wake-up is planned anew as before, when due.
    const bool steppedOn =
        previousCheck.isValid() && previousCheck.secsTo(now) > core::kCatchUpSeconds;
    const bool newOffset = previousCheck.isValid() && now.offsetFromUtc() != m_lastOffset;
    m_lastOffset = now.offsetFromUtc();
    if (planDue || steppedOn || newOffset)
        Q_EMIT nextAlarmChanged();
    if (recheckSameSecond)
        return;
    // The sound that will ring, as ring() would choose it: a wake time's before a snooze's.
    const bool snoozeAhead =
        m_snooze.isValid() && now < m_snooze.until && now.secsTo(m_snooze.until) <= kPrepareSeconds;
    if (hasKind() && core::wakeTimeAhead(m_model.week(), now, kPrepareSeconds))
        m_ring->prepare(m_model.kind() == core::kKindFile ? ringingSound(m_model.file())
                                                          : builtInSound());
    else if (snoozeAhead)
        m_ring->prepare(ringingSound(m_snooze.sound));
    else
        m_ring->dropPrepared();
}

void AlarmClock::ring(const core::CheckWindow& window)
{
    const QDateTime wake = core::wakeTimeIn(m_model.week(), window);
    // Skipped once: neither rung nor told.
    if (wake.isValid() && wake == m_skipped)
        return;
    tellNoKind(window);
    const bool wakeRings = hasKind() && wake.isValid();
    // The kind is read anew for the second branch: a box the first one shows lets time pass.
    if (m_model.kind() == core::kKindBuiltIn && core::wakeTimeInWindow(m_model.week(), window)) {
        const QString sound = builtInSound();
        if (m_services.files->soundFileExists(sound))
            startRinging(sound, wake, m_model.task(), m_model.minutes());
        else
            Q_EMIT soundMissing(Missing::BuiltInSound);
    }
    if (m_model.kind() == core::kKindFile && core::wakeTimeInWindow(m_model.week(), window))
        ringFile(m_model.file(), wake, m_model.task(), m_model.minutes());
    if (!m_snooze.isValid())
        return;
    // A wake time that rings ends the snooze; a snooze met too late is a ring missed.
    if (wakeRings) {
        endSnooze();
        return;
    }
    if (!window.last.isValid() || m_snooze.until > window.last)
        return;
    const core::Snooze snoozed = m_snooze;
    const bool missed = snoozed.until.secsTo(window.last) > core::kCatchUpSeconds;
    endSnooze();
    if (missed) {
        const core::NoticeText text =
            core::missedNotice(core::timeText(snoozed.until.time()), core::MissedBecause::Asleep);
        m_services.notifier->show(kMissedSlot, {text.summary, text.body, {}, {}});
        return;
    }
    if (snoozed.sound == builtInSound() && !m_services.files->soundFileExists(snoozed.sound))
        Q_EMIT soundMissing(Missing::BuiltInSound);
    else
        ringFile(snoozed.sound, snoozed.until, snoozed.task, snoozed.minutes);
}

void AlarmClock::ringFile(const QString& file, const QDateTime& wake, core::ExtraTask task,
                          int minutes)
{
    // Whether the file is there the player finds out off this thread, where a hung folder holds
    // nothing but itself; the ring then falls back and tells it.
    if (!file.isEmpty()) {
        startRinging(file, wake, task, minutes);
        return;
    }
    // Never a silent alarm because of its file: the built-in sound rings, started before the
    // message so it does not wait for the user.
    if (m_services.files->soundFileExists(builtInSound()))
        startRinging(builtInSound(), wake, task, minutes);
    Q_EMIT soundMissing(Missing::ChosenFile);
}

void AlarmClock::startRinging(const QString& soundFile, const QDateTime& wake, core::ExtraTask task,
                              int minutes)
{
    const QDateTime rangAt = wake.isValid() ? wake : m_services.clock->now();
    const QString wakeTime = core::timeText(rangAt.time());
    // Rung again within its second, it is the same ring, told already if at all.
    if (!m_ringing || wakeTime != m_ringWakeTime)
        m_ringTold = false;
    m_ringWakeTime = wakeTime;
    m_ringSound = soundFile;
    m_ringTask = task;
    m_ringMinutes = minutes;
    // Nobody is woken by a computer that suspends while it rings.
    m_services.inhibitor->hold();
    m_stayAwakeUntil = rangAt.addSecs(core::kStayAwakeMinutes * 60);
    m_ringing = true;
    m_soundUnavailable = false;
    // A new ring while ringing counts its task from zero again.
    m_ring->start(soundFile, task, minutes);
    Q_EMIT ringStarted(m_ringWakeTime);
}

void AlarmClock::silence()
{
    // Saved by the silenced signal: without the snooze it ends.
    const bool wasSnoozed = m_snooze.isValid();
    m_snooze = {};
    silenceSound();
    if (wasSnoozed)
        endSnooze();
}

void AlarmClock::silenceSound()
{
    m_ring->stop();
    m_ringing = false;
    m_ringTold = false;
    m_services.notifier->close(kRingSlot);
    // A snooze keeps the computer awake until its ring.
    if (m_snooze.isValid())
        m_stayAwakeUntil = QDateTime();
    else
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
    m_ring->select(file);
}

void AlarmClock::preview(const QString& file)
{
    silenceRing();
    m_ring->preview(file);
}

void AlarmClock::stopSound()
{
    if (m_ringing)
        silence();
    else
        m_ring->stopPreview();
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
    m_ring->finish();
    disconnect(m_services.notifier, nullptr, this, nullptr);
    // No button is left that silences a program gone; a snooze is told again at the next start.
    m_services.notifier->close(kRingSlot);
    m_services.notifier->close(kSnoozeSlot);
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
                                          {{kSilenceAction, QStringLiteral("UCISZ")},
                                           {kSnoozeAction, QStringLiteral("Drzemka")}},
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
    else if (slot == kRingSlot && action == kSnoozeAction)
        snooze();
    else if (slot == kSnoozeSlot && action == kSilenceAction)
        silence();
}

void AlarmClock::tellMissed(const QDateTime& previousRun, const QDateTime& now)
{
    // Every tick comes here: only a gap is worth a look at the week.
    if (!previousRun.isValid() || previousRun.secsTo(now) <= core::kCatchUpSeconds)
        return;
    const QDateTime missed = core::missedWakeTime(m_model.week(), previousRun, now);
    if (!missed.isValid() || missed == m_skipped)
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

void AlarmClock::snooze()
{
    if (!m_ringing)
        return;
    const QDateTime now = m_services.clock->now();
    m_snooze = {now.addMSecs(-now.time().msec()).addSecs(core::kSnoozeMinutes * 60), m_ringSound,
                m_ringTask, m_ringMinutes};
    // Silenced as by "UCISZ", whose save already holds the snooze.
    silenceSound();
    // The wake helper is optional: suspend must not swallow the snoozed ring.
    m_services.inhibitor->hold();
    showSnoozeNotice();
    planWake();
    Q_EMIT plansChanged();
    Q_EMIT nextAlarmChanged();
}

void AlarmClock::endSnooze()
{
    m_snooze = {};
    m_services.notifier->close(kSnoozeSlot);
    // A ring that ends the snooze keeps the computer awake for itself.
    if (!m_ringing)
        letSleep();
    planWake();
    Q_EMIT plansChanged();
    Q_EMIT nextAlarmChanged();
}

void AlarmClock::showSnoozeNotice()
{
    const core::NoticeText text = core::snoozeNotice(core::timeText(m_snooze.until.time()));
    m_services.notifier->show(kSnoozeSlot, {text.summary,
                                            text.body,
                                            {{kSilenceAction, QStringLiteral("UCISZ")}},
                                            platform::Notifier::Urgency::Normal});
}

void AlarmClock::toggleSkip()
{
    const QDateTime upcoming = upcomingWakeTime();
    if (!upcoming.isValid())
        return;
    m_skipped = skippedWakeTime() == upcoming ? QDateTime() : upcoming;
    planWake();
    Q_EMIT plansChanged();
    Q_EMIT nextAlarmChanged();
}

void AlarmClock::restorePlans(const core::Snooze& snooze, const QDateTime& skipped,
                              const QString& chosenFile)
{
    m_skipped = skipped;
    m_snooze = core::clampedSnooze(core::snoozeWithKnownSound(snooze, builtInSound(), chosenFile),
                                   m_services.clock->now());
    if (m_snooze.isValid()) {
        m_services.inhibitor->hold();
        // One already passed is rung or told by the first check.
        if (m_snooze.until > m_services.clock->now())
            showSnoozeNotice();
    }
    planWake();
    Q_EMIT nextAlarmChanged();
}

void AlarmClock::bringSnoozeNear(const QDateTime& now)
{
    const core::Snooze near = core::clampedSnooze(m_snooze, now);
    if (near == m_snooze)
        return;
    // Whatever the clock says now, the snoozed ring is at most ten minutes away.
    m_snooze = near;
    showSnoozeNotice();
    planWake();
    Q_EMIT plansChanged();
    Q_EMIT nextAlarmChanged();
}
