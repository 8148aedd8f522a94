#pragma once

#include "alarm/services.h"
#include "core/alarm.h"
#include "core/plans.h"

#include <QDateTime>
#include <QObject>

class QTimer;
class Ring;
class WeekModel;

// The alarm without its window: the clock's tick, the catch-up after a gap, the decision to ring,
// the plans, and what the desktop is told. It reads the week, the sound and the task from the
// model the window shows; its Ring plays the sound and alone drives the player and the floor.
class AlarmClock final : public QObject
{
    Q_OBJECT

public:
    // A sound the ring could not find.
    enum class Missing { BuiltInSound, ChosenFile };

    // Starts ticking at once; nothing is checked before the event loop runs. Uses the clock,
    // player, files, notifier, wake, inhibitor and floor of services. The model outlives the
    // alarm.
    AlarmClock(const Services& services, const WeekModel& model, QObject* parent = nullptr);

    // The next second that rings: a snoozed ring or a wake time not skipped; invalid when none
    // will (no kind chosen and no snooze, no day on).
    QDateTime nextWakeTime() const;
    // The wake time that rings next unless skipped, skipped or not; invalid when none will. The
    // skip item names it.
    QDateTime upcomingWakeTime() const;
    bool isRinging() const { return m_ringing; }
    // The built-in sound beside the program.
    QString builtInSound() const;

    // The timer's tick: re-armed first, so a box shown from it never stops the clock.
    void tick();
    // Checks the current second again, also when a tick already did: the window's activation.
    void recheck();
    // Tells the ring on the desktop, with a button that silences it: once a ring, however often
    // the window asks, and never once it is silenced.
    void notifyRing();
    // "UCISZ": the sound, the task's counter and the cap stop, the ring's notification goes, a
    // snooze ends. Also while nothing rings: it stops a preview.
    void silence();
    // "Drzemka": silences the ring as "UCISZ" does and plans the same sound, with the ring's
    // extra task, kSnoozeMinutes later. Nothing while nothing rings.
    void snooze();
    // The snoozed ring to come; invalid while nothing is snoozed.
    const core::Snooze& snoozed() const { return m_snooze; }

    // Skips the upcoming wake time once, without switching its day off; a second call brings it
    // back. Nothing while no wake time is planned.
    void toggleSkip();
    // The wake time skipped; invalid when none is, or the one skipped has passed or is no longer
    // one of the week's.
    QDateTime skippedWakeTime() const;

    // What a previous run planned, as stored: a snooze and a skipped wake time, beside the stored
    // chosen file. Given once, at the start, before the event loop runs; stale values are dropped
    // by the next check. A skip the week does not hold is ignored, and left out of the next save.
    // A snooze more than ten minutes ahead is brought to ten minutes from now, and one whose sound
    // is neither the built-in sound nor the chosen file rings the built-in sound; the caller's
    // next save stores that.
    void restorePlans(const core::Snooze& snooze, const QDateTime& skipped,
                      const QString& chosenFile);

    // The program ends: nothing ticks, sounds or reaches the alarm any more.
    void stop();

    // The window's sound steps. Each first silences a ring as "UCISZ" does, so the program never
    // calls itself ringing while another sound plays, or none.

    // The player holds file (the empty text: none), silent. A wake time's own prepare, seconds
    // before it, hands the player the sound that will ring, whatever this held.
    void prepare(const QString& file);
    // Plays file once from its beginning, at the device's own level.
    void preview(const QString& file);
    // Stops a preview.
    void stopSound();

Q_SIGNALS:
    // A new second, before it is checked.
    void ticked(const QDateTime& now);
    // A ring began (also again within its second), for the wake time given as HH:mm:ss.
    void ringStarted(const QString& wakeTime);
    // The ring was silenced, by "UCISZ", its notification or the silence task.
    void silenced();
    // A wake time came but its sound is not there; emitted after any fallback sound started.
    void soundMissing(AlarmClock::Missing what);
    // The week or the kind changed: the next wake time may have moved.
    void nextWakeTimeChanged();
    // A preview's file could not be played; never the built-in sound's, never during a ring.
    void previewFailed(const QString& file);
    // A snooze or a skip was made, ended or dropped: the stored plans are due to be saved.
    void plansChanged();
    // What nextWakeTime() and upcomingWakeTime() give, or the day they name, may have changed: the
    // week, the kind, a skip or a snooze changed, a wake time passed, a new day began, the clock
    // or the time zone moved. Never once a second.
    void nextAlarmChanged();

private:
    void check(bool recheckSameSecond);
    void ring(const core::CheckWindow& window);
    // The ring of wake (its second; invalid: now) with this file, or the built-in sound in its
    // place when the file is gone.
    void ringFile(const QString& file, const QDateTime& wake, core::ExtraTask task, int minutes);
    void startRinging(const QString& soundFile, const QDateTime& wake, core::ExtraTask task,
                      int minutes);
    void tellMissed(const QDateTime& previousRun, const QDateTime& now);
    void tellNoKind(const core::CheckWindow& window);
    void soundUnavailable();
    void showRingNotice();
    void notificationAction(const QString& slot, const QString& action);
    void scheduleNextTick();
    // What a ring of file sounds first: file, or the built-in sound when none is chosen.
    QString ringingSound(const QString& file) const;
    // After the clock was set back: a snooze ahead by more than ten minutes is brought to ten.
    void bringSnoozeNear(const QDateTime& now);
    bool hasKind() const;
    // Hands the computer's wake-up the moment of the next wake time, when it moved.
    void planWake();
    // The ring no longer keeps the computer awake.
    void letSleep();

    // "UCISZ"'s silencing of the sound, without ending a snooze.
    void silenceSound();
    // "UCISZ" for a ring, nothing otherwise.
    void silenceRing();

    // A snooze ends: its notice goes, and nothing keeps the computer awake for it.
    void endSnooze();
    void showSnoozeNotice();

    Services m_services;
    const WeekModel& m_model;

    // The second of the previous check; invalid before the first.
    QDateTime m_lastCheck;
    // From a ring start until "UCISZ"; the wake time it rang for; its sound could not play.
    bool m_ringing = false;
    QString m_ringWakeTime;
    bool m_soundUnavailable = false;
    // The ring's notification went out; a notice shown again would pop up again.
    bool m_ringTold = false;
    // The last wake time told as passing with no kind of sound chosen, so it is told once.
    QDateTime m_toldNoKind;
    // The snoozed ring to come, and the wake time skipped once.
    core::Snooze m_snooze;
    QDateTime m_skipped;
    // The sound and task of the ring now playing, for a snooze of it.
    QString m_ringSound;
    core::ExtraTask m_ringTask = core::ExtraTask::None;
    int m_ringMinutes = 1;
    // The local time's offset from UTC at the previous check: a new time zone moves the day.
    int m_lastOffset = 0;
    // The wake time the computer's wake-up was planned for.
    QDateTime m_plannedWake;
    // While a ring holds off sleep: when it stops doing so.
    QDateTime m_stayAwakeUntil;

    QTimer* m_tick = nullptr;
    Ring* m_ring = nullptr;
};
