#include "alarm/alarmclock.h"
#include "alarm/weekmodel.h"
#include "core/soundkind.h"
#include "fakes/alarmservices.h"
#include "fakes/fakeclock.h"
#include "fakes/fakefilesystem.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakeoutputfloor.h"
#include "fakes/fakesleepinhibitor.h"
#include "fakes/fakewakealarm.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

Q_DECLARE_METATYPE(core::ExtraTask)

// The alarm without a window, on a fake clock and a fake player: when it rings, what a gap in
// the ticks does, and how the extra tasks count.
class TestAlarmClock final : public QObject
{
    Q_OBJECT

    static const QDate kMonday;

    struct Fixture
    {
        FakeClock clock{QDateTime(kMonday, QTime(6, 59, 50, 5))};
        FakeMediaPlayer player;
        FakeFileSystem files;
        FakeNotifier notifier;
        FakeWakeAlarm wake;
        FakeSleepInhibitor inhibitor;
        FakeOutputFloor floor;
        WeekModel model;
        AlarmClock alarm{alarmServices(clock, player, files, notifier, wake, inhibitor, floor),
                         model};

        // Every day at wake, the built-in sound, the given task.
        explicit Fixture(core::ExtraTask task = core::ExtraTask::None, int minutes = 1,
                         const QString& wake = QStringLiteral("07:00:00"))
        {
            model.setWeek(everyDay(wake));
            model.setSound(core::kKindBuiltIn, {});
            model.setExtraTask(task, minutes);
            player.fileExists = [this](const QString& path) { return files.soundFileExists(path); };
        }
        static core::Week everyDay(const QString& wake)
        {
            core::Week week;
            for (auto& day : week)
                day.wakeTime = wake;
            return week;
        }
        void tickAt(const QTime& time)
        {
            clock.set(QDateTime(clock.now().date(), time));
            alarm.tick();
        }
        int starts() const { return int(player.calls.count(QStringLiteral("StartPlayer"))); }
        QTimer* timer(const char* name) { return alarm.findChild<QTimer*>(QLatin1String(name)); }
        void fire(const char* name, int times = 1)
        {
            for (int i = 0; i < times; ++i)
                QVERIFY(QMetaObject::invokeMethod(timer(name), "timeout"));
        }
        QList<platform::Notifier::Notification> missed() const
        {
            QList<platform::Notifier::Notification> told;
            for (const auto& [slot, notification] : notifier.sent) {
                if (slot == QLatin1String("missed"))
                    told.append(notification);
            }
            return told;
        }
    };

private Q_SLOTS:
    // Only an exact time text of a day that is on rings, with a kind of sound chosen.
    void ringsOnlyAtTheExactSecond_data()
    {
        QTest::addColumn<QString>("wake");
        QTest::addColumn<qint32>("switchCode");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QTime>("at");
        QTest::addColumn<QString>("sound");
        const QString builtIn = QStringLiteral("/opt/zegarnik/alarm/01.mp3");
        const QString chosen = QStringLiteral("/muzyka/budzik.wav");
        const qint32 on = core::kSwitchOn;
        QTest::newRow("at the second")
            << "07:00:00" << on << core::kKindBuiltIn << QTime(7, 0, 0, 5) << builtIn;
        QTest::newRow("chosen file")
            << "07:00:00" << on << core::kKindFile << QTime(7, 0, 0, 5) << chosen;
        QTest::newRow("a second early")
            << "07:00:00" << on << core::kKindBuiltIn << QTime(6, 59, 59, 999) << QString();
        QTest::newRow("day off") << "07:00:00" << core::kSwitchOff << core::kKindBuiltIn
                                 << QTime(7, 0, 0, 5) << QString();
        QTest::newRow("day off in black")
            << "07:00:00" << qint32(0) << core::kKindBuiltIn << QTime(7, 0, 0, 5) << QString();
        QTest::newRow("short form")
            << "7:00:00" << on << core::kKindBuiltIn << QTime(7, 0, 0, 5) << QString();
        QTest::newRow("placeholder")
            << "gg:mm:ss" << on << core::kKindBuiltIn << QTime(7, 0, 0, 5) << QString();
        QTest::newRow("no kind") << "07:00:00" << on << QString() << QTime(7, 0, 0, 5) << QString();
    }
    void ringsOnlyAtTheExactSecond()
    {
        QFETCH(QString, wake);
        QFETCH(qint32, switchCode);
        QFETCH(QString, kind);
        QFETCH(QTime, at);
        QFETCH(QString, sound);
        Fixture f;
        core::Week week = Fixture::everyDay(QStringLiteral("gg:mm:ss"));
        week[0] = {wake, switchCode};
        f.model.setWeek(week);
        f.files.existing.insert(QStringLiteral("/muzyka/budzik.wav"));
        f.model.setSound(kind, QStringLiteral("/muzyka/budzik.wav"));
        QSignalSpy rang(&f.alarm, &AlarmClock::ringStarted);
        f.tickAt(QTime(6, 59, 59, 5));
        f.tickAt(at);
        QCOMPARE(rang.size(), sound.isEmpty() ? 0 : 1);
        QCOMPARE(f.player.playing, !sound.isEmpty());
        QCOMPARE(f.alarm.isRinging(), !sound.isEmpty());
        if (sound.isEmpty())
            return;
        QCOMPARE(rang[0][0].toString(), QStringLiteral("07:00:00"));
        // The second before made the same sound ready.
        QCOMPARE(f.player.calls, (QStringList{QStringLiteral("SetPlayerFile(%1)").arg(sound),
                                              QStringLiteral("SetPlayerFile(%1)").arg(sound),
                                              "ClearPlayerFlag", "StopPlayer", "StartPlayer"}));
    }

    // A gap in the ticks (a stall, a suspended computer, a clock stepped forward): a wake time up
    // to 15 s ago rings whatever the gap; an older one is told once, without a sound.
    void catchUp_data()
    {
        QTest::addColumn<QTime>("before");
        QTest::addColumn<QTime>("after");
        QTest::addColumn<int>("rings");
        QTest::addColumn<QString>("told");
        const QString asleep = QStringLiteral(
            "Budzik nie zadzwonił o 07:00:00 – komputer był uśpiony albo przestawiono zegar.");
        QTest::newRow("on time") << QTime(6, 59, 59, 5) << QTime(7, 0, 0, 5) << 1 << QString();
        QTest::newRow("stall of 2 s") << QTime(6, 59, 59, 5) << QTime(7, 0, 1, 5) << 1 << QString();
        QTest::newRow("stall of 15 s")
            << QTime(6, 59, 50, 5) << QTime(7, 0, 5, 5) << 1 << QString();
        QTest::newRow("gap of 16 s, 6 s late")
            << QTime(6, 59, 50, 5) << QTime(7, 0, 6, 5) << 1 << QString();
        QTest::newRow("asleep for hours, woken 5 s late")
            << QTime(2, 10, 0, 5) << QTime(7, 0, 5, 5) << 1 << QString();
        QTest::newRow("asleep, woken 15 s late")
            << QTime(6, 30, 0, 5) << QTime(7, 0, 15, 5) << 1 << QString();
        QTest::newRow("asleep, woken 16 s late")
            << QTime(6, 30, 0, 5) << QTime(7, 0, 16, 5) << 0 << asleep;
        QTest::newRow("clock stepped two hours")
            << QTime(6, 0, 0, 5) << QTime(8, 0, 0, 5) << 0 << asleep;
        QTest::newRow("gap before the wake time")
            << QTime(5, 0, 0, 5) << QTime(6, 0, 0, 5) << 0 << QString();
        QTest::newRow("clock set back over it")
            << QTime(9, 0, 0, 5) << QTime(6, 0, 0, 5) << 0 << QString();
    }
    void catchUp()
    {
        QFETCH(QTime, before);
        QFETCH(QTime, after);
        QFETCH(int, rings);
        QFETCH(QString, told);
        Fixture f;
        QSignalSpy missing(&f.alarm, &AlarmClock::soundMissing);
        f.tickAt(before);
        f.notifier.sent.clear();
        f.tickAt(after);
        QCOMPARE(f.starts(), rings);
        // The next second never rings the same wake time again, nor tells it again.
        f.tickAt(after.addSecs(1));
        QCOMPARE(f.starts(), rings);
        const auto missed = f.missed();
        QCOMPARE(missed.size(), told.isEmpty() ? 0 : 1);
        if (!told.isEmpty()) {
            QCOMPARE(missed[0].summary, QStringLiteral("Przegapione budzenie"));
            QCOMPARE(missed[0].body, told);
            QVERIFY(missed[0].actions.isEmpty());
        }
        QVERIFY(missing.isEmpty());
    }

    // "Ucisz po N" silences after N minutes; "Powtórz po N" plays the file from its beginning
    // every N minutes and never silences; both count from the ring start.
    void extraTaskCounts_data()
    {
        QTest::addColumn<core::ExtraTask>("task");
        QTest::addColumn<int>("minutes");
        QTest::newRow("silence after 1 min") << core::ExtraTask::SilenceAfter << 1;
        QTest::newRow("silence after 99 min") << core::ExtraTask::SilenceAfter << 99;
        QTest::newRow("repeat every 1 min") << core::ExtraTask::RepeatEvery << 1;
        QTest::newRow("repeat every 5 min") << core::ExtraTask::RepeatEvery << 5;
    }
    void extraTaskCounts()
    {
        QFETCH(core::ExtraTask, task);
        QFETCH(int, minutes);
        const bool silences = task == core::ExtraTask::SilenceAfter;
        const char* counter = silences ? "uciszpo" : "powtorzza";
        Fixture f(task, minutes);
        QSignalSpy silenced(&f.alarm, &AlarmClock::silenced);
        f.tickAt(QTime(7, 0, 0, 5));
        QVERIFY(f.timer(counter)->isActive());
        QCOMPARE(f.timer(counter)->interval(), 15000);
        QVERIFY(!f.timer(silences ? "powtorzza" : "uciszpo")->isActive());
        QVERIFY(!f.timer("ringLimit")->isActive());
        // A repeated file plays once at a time; a silenced one loops until then.
        QCOMPARE(f.player.startLooped, silences);
        for (int round = 1; round <= (silences ? 1 : 3); ++round) {
            f.player.calls.clear();
            f.fire(counter, 4 * minutes - 1);
            QVERIFY(f.player.calls.isEmpty());
            QVERIFY(f.player.playing);
            f.fire(counter);
            if (silences)
                break;
            QCOMPARE(f.player.calls, (QStringList{"StopPlayer", "RewindPlayer", "StartPlayer"}));
            QVERIFY(f.alarm.isRinging());
        }
        QCOMPARE(silenced.size(), silences ? 1 : 0);
        QCOMPARE(f.alarm.isRinging(), !silences);
        QCOMPARE(f.player.playing, !silences);
        QCOMPARE(f.timer(counter)->isActive(), !silences);
    }

    // A new ring while ringing counts its task from zero again.
    void aNewRingCountsAgain()
    {
        Fixture f(core::ExtraTask::SilenceAfter, 1);
        f.tickAt(QTime(7, 0, 0, 5));
        f.fire("uciszpo", 3);
        f.alarm.recheck();
        QCOMPARE(f.starts(), 2);
        f.fire("uciszpo", 3);
        QVERIFY(f.alarm.isRinging());
        f.fire("uciszpo");
        QVERIFY(!f.alarm.isRinging());
    }

    // Left alone with no task, the sound stops after 30 minutes; the ring waits for "UCISZ".
    void aLoneRingIsCappedAtHalfAnHour()
    {
        Fixture f;
        QSignalSpy silenced(&f.alarm, &AlarmClock::silenced);
        f.tickAt(QTime(7, 0, 0, 5));
        QVERIFY(f.player.startLooped);
        QVERIFY(f.timer("ringLimit")->isActive());
        QCOMPARE(f.timer("ringLimit")->interval(), 30 * 60 * 1000);
        f.fire("ringLimit");
        QVERIFY(!f.player.playing);
        QVERIFY(f.alarm.isRinging());
        QVERIFY(silenced.isEmpty());
        f.alarm.silence();
        QVERIFY(!f.alarm.isRinging());
        QCOMPARE(silenced.size(), 1);
    }

    // Every second of a week, ticked one by one: each day that is on rings once, at its second.
    void aWeekRingsEveryEnabledDayOnceAtItsSecond()
    {
        Fixture f;
        const QStringList times{"06:00:00", "06:30:15", "07:45:59", "23:59:59",
                                "00:00:00", "12:00:00", "09:09:09"};
        core::Week week;
        for (int i = 0; i < 7; ++i)
            week[size_t(i)].wakeTime = times[i];
        week[2].switchCode = core::kSwitchOff;
        week[5].switchCode = 0;
        f.model.setWeek(week);
        QStringList rang;
        connect(&f.alarm, &AlarmClock::ringStarted, this, [&] {
            rang << f.clock.now().toString(QStringLiteral("ddd HH:mm:ss"));
            f.alarm.silence();
        });
        f.clock.set(QDateTime(kMonday, QTime(0, 0, 0, 5)));
        for (int second = 0; second < 7 * 24 * 3600; ++second) {
            f.alarm.tick();
            f.clock.advanceSeconds(1);
        }
        const auto at = [](int day, const char* time) {
            return QDateTime(kMonday.addDays(day), QTime::fromString(QLatin1String(time)))
                .toString(QStringLiteral("ddd HH:mm:ss"));
        };
        QCOMPARE(rang, (QStringList{at(0, "06:00:00"), at(1, "06:30:15"), at(3, "23:59:59"),
                                    at(4, "00:00:00"), at(6, "09:09:09")}));
    }

    void nextWakeTime_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QDateTime>("next");
        QTest::newRow("later today") << QDateTime(kMonday, QTime(6, 0)) << core::kKindBuiltIn
                                     << QDateTime(kMonday, QTime(7, 0));
        QTest::newRow("during Sunday's second, so next Monday")
            << QDateTime(kMonday.addDays(6), QTime(7, 0, 0, 500)) << core::kKindFile
            << QDateTime(kMonday.addDays(7), QTime(7, 0));
        QTest::newRow("past today, Tuesday off, so Wednesday")
            << QDateTime(kMonday, QTime(8, 0)) << core::kKindBuiltIn
            << QDateTime(kMonday.addDays(2), QTime(7, 0));
        QTest::newRow("no kind rings nothing")
            << QDateTime(kMonday, QTime(6, 0)) << QString() << QDateTime();
    }
    void nextWakeTime()
    {
        QFETCH(QDateTime, now);
        QFETCH(QString, kind);
        QFETCH(QDateTime, next);
        Fixture f;
        core::Week week = Fixture::everyDay(QStringLiteral("07:00:00"));
        QSignalSpy moved(&f.alarm, &AlarmClock::nextWakeTimeChanged);
        week[1].switchCode = core::kSwitchOff;
        f.model.setWeek(week);
        f.model.setSound(kind, {});
        QCOMPARE(moved.size(), kind == core::kKindBuiltIn ? 1 : 2);
        f.clock.set(now);
        QCOMPARE(f.alarm.nextWakeTime(), next);
    }

    // From a ring's start sleep is held off, until "UCISZ", "Ucisz po" or 30 minutes after the
    // wake time, whichever comes first.
    void aRingHoldsOffSleep_data()
    {
        QTest::addColumn<core::ExtraTask>("task");
        QTest::addColumn<QString>("end");
        QTest::newRow("UCISZ") << core::ExtraTask::None << "UCISZ";
        QTest::newRow("Ucisz po 2 min.") << core::ExtraTask::SilenceAfter << "uciszpo";
        QTest::newRow("alone, sound capped") << core::ExtraTask::None << "30 min";
        QTest::newRow("Powtórz po 5 min.") << core::ExtraTask::RepeatEvery << "30 min";
    }
    void aRingHoldsOffSleep()
    {
        QFETCH(core::ExtraTask, task);
        QFETCH(QString, end);
        Fixture f(task, task == core::ExtraTask::SilenceAfter ? 2 : 5);
        f.tickAt(QTime(6, 59, 59, 5));
        QVERIFY(!f.inhibitor.held);
        // Woken 4 s late: the half hour still counts from the wake time.
        f.tickAt(QTime(7, 0, 4, 5));
        QVERIFY(f.inhibitor.held);
        if (end == QLatin1String("UCISZ")) {
            f.alarm.silence();
        } else if (end == QLatin1String("uciszpo")) {
            f.fire("uciszpo", 7);
            QVERIFY(f.inhibitor.held);
            f.fire("uciszpo");
        } else {
            if (task == core::ExtraTask::None)
                f.fire("ringLimit");
            else
                f.fire("powtorzza", 4 * 5 * 5);
            f.tickAt(QTime(7, 29, 59, 5));
            QVERIFY(f.inhibitor.held);
            f.tickAt(QTime(7, 30, 0, 5));
            QVERIFY(f.alarm.isRinging());
        }
        QVERIFY(!f.inhibitor.held);
        QCOMPARE(f.inhibitor.holds, 1);
        // The next day's ring holds it again.
        f.alarm.silence();
        f.clock.set(QDateTime(kMonday.addDays(1), QTime(6, 59, 59, 5)));
        f.alarm.tick();
        f.tickAt(QTime(7, 0, 0, 5));
        QVERIFY(f.inhibitor.held);
        QCOMPARE(f.inhibitor.holds, 2);
    }

    // The device is raised while a ring's sound plays and put back whenever that sound stops:
    // "UCISZ", "Ucisz po", the 30-minute cap, the end of each play under "Powtórz po" (raised
    // again at the replay), the program's end.
    void theFloorLastsAsLongAsTheSound_data()
    {
        QTest::addColumn<core::ExtraTask>("task");
        QTest::addColumn<QString>("end");
        QTest::newRow("UCISZ") << core::ExtraTask::None << "UCISZ";
        QTest::newRow("Ucisz po 2 min.") << core::ExtraTask::SilenceAfter << "uciszpo";
        QTest::newRow("alone, sound capped") << core::ExtraTask::None << "ringLimit";
        QTest::newRow("Powtórz po 3 min.") << core::ExtraTask::RepeatEvery << "played";
        QTest::newRow("program ends") << core::ExtraTask::RepeatEvery << "stop";
    }
    void theFloorLastsAsLongAsTheSound()
    {
        QFETCH(core::ExtraTask, task);
        QFETCH(QString, end);
        Fixture f(task, task == core::ExtraTask::SilenceAfter ? 2 : 3);
        f.tickAt(QTime(6, 59, 59, 5));
        QVERIFY(!f.floor.raised);
        f.tickAt(QTime(7, 0, 0, 5));
        QVERIFY(f.floor.raised);
        QCOMPARE(f.floor.raises, 1);
        if (end == QLatin1String("UCISZ")) {
            f.alarm.silence();
        } else if (end == QLatin1String("uciszpo")) {
            f.fire("uciszpo", 7);
            QVERIFY(f.floor.raised);
            f.fire("uciszpo");
        } else if (end == QLatin1String("ringLimit")) {
            f.fire("ringLimit");
            QVERIFY(f.alarm.isRinging());
        } else if (end == QLatin1String("played")) {
            f.player.playToEnd();
            QVERIFY(!f.floor.raised);
            QCOMPARE(f.floor.restores, 1);
            f.fire("powtorzza", 4 * 3);
            QVERIFY(f.player.playing);
            QVERIFY(f.floor.raised);
            QCOMPARE(f.floor.raises, 2);
            f.player.playToEnd();
            QVERIFY(f.alarm.isRinging());
        } else {
            f.alarm.stop();
        }
        QVERIFY(!f.player.playing);
        QVERIFY(!f.floor.raised);
        QCOMPARE(f.floor.restores, end == QLatin1String("played") ? 2 : 1);
    }

    // A clock set back over a wake time that already rang: that wake time is ahead again, and
    // the computer's wake-up is planned for it anew.
    void aClockSetBackPlansTheWakeTimeAgain()
    {
        Fixture f;
        f.tickAt(QTime(6, 59, 59, 5));
        f.tickAt(QTime(7, 0, 0, 5));
        f.alarm.silence();
        QCOMPARE(f.wake.current(), QDateTime(kMonday.addDays(1), QTime(6, 59, 40)));
        f.tickAt(QTime(6, 0, 0, 5));
        QCOMPARE(f.wake.current(), QDateTime(kMonday, QTime(6, 59, 40)));
    }

    // The window may ask again and again while the ring lasts: each ring is told once, a ring
    // that cannot sound replaces its notification, and nothing is told of a ring silenced.
    void aRingIsToldOnce()
    {
        Fixture f;
        f.alarm.notifyRing();
        QVERIFY(f.notifier.sent.isEmpty());
        f.tickAt(QTime(6, 59, 59, 5));
        f.tickAt(QTime(7, 0, 0, 5));
        f.alarm.notifyRing();
        f.alarm.notifyRing();
        // Rung again within its second: the same ring.
        f.alarm.recheck();
        QCOMPARE(f.starts(), 2);
        f.alarm.notifyRing();
        QCOMPARE(f.notifier.sent.size(), 1);
        f.player.loseOutput();
        f.alarm.notifyRing();
        QCOMPARE(f.notifier.sent.size(), 2);
        QVERIFY(f.notifier.sent[1].second.body.endsWith(
            QStringLiteral(", ale nie można odtworzyć dźwięku.")));
        f.alarm.silence();
        f.alarm.notifyRing();
        QCOMPARE(f.notifier.sent.size(), 2);
        QVERIFY(f.notifier.shown.isEmpty());

        f.clock.set(QDateTime(kMonday.addDays(1), QTime(6, 59, 59, 5)));
        f.alarm.tick();
        f.tickAt(QTime(7, 0, 0, 5));
        f.alarm.notifyRing();
        f.alarm.notifyRing();
        QCOMPARE(f.notifier.sent.size(), 3);
        QCOMPARE(f.notifier.sent[2].second.body, QStringLiteral("Budzik dzwoni – 07:00:00"));
    }

    // Once stopped (the program ends), nothing ticks, sounds or reaches the alarm any more.
    void stopLeavesNothingRunning()
    {
        Fixture f(core::ExtraTask::RepeatEvery, 1);
        f.tickAt(QTime(7, 0, 0, 5));
        f.alarm.notifyRing();
        f.alarm.stop();
        QVERIFY(!f.player.playing);
        QVERIFY(f.notifier.shown.isEmpty());
        QVERIFY(!f.inhibitor.held);
        QVERIFY(!f.wake.current().isValid());
        for (const char* name : {"Timer1", "uciszpo", "powtorzza", "ringLimit", "ringWatch"})
            QVERIFY2(!f.timer(name)->isActive(), name);
        QVERIFY(f.player.held.isEmpty());
        const int calls = int(f.player.calls.size());
        f.player.failCurrentFile();
        QCOMPARE(f.player.calls.size(), calls);
    }

    // The window's sound steps. During a ring each first silences it as "UCISZ" does (the
    // notification, the task's counter, the sleep lock and the device's level go), then does its
    // own step on the player; outside a ring it does only its step.
    void aSoundStepSilencesARingFirst_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("ringing");
        // The player's calls of the step itself, and whether it sounds afterwards.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("sounding");
        const QStringList played{"SetPlayerFile(/muzyka/próba.wav)", "StopPlayer", "RewindPlayer",
                                 "StartPlayer"};
        const QStringList prepared{"SetPlayerFile(/muzyka/próba.wav)", "ClearPlayerFlag",
                                   "StopPlayer"};
        QTest::newRow("preview, ringing") << "preview" << true << played << true;
        QTest::newRow("preview") << "preview" << false << played << true;
        QTest::newRow("prepare, ringing") << "prepare" << true << prepared << false;
        QTest::newRow("prepare") << "prepare" << false << prepared << false;
        // The silence has stopped the player already.
        QTest::newRow("stop, ringing") << "stop" << true << QStringList{} << false;
        QTest::newRow("stop") << "stop" << false << QStringList{"StopPlayer"} << false;
    }
    void aSoundStepSilencesARingFirst()
    {
        QFETCH(QString, step);
        QFETCH(bool, ringing);
        QFETCH(QStringList, calls);
        QFETCH(bool, sounding);
        Fixture f(core::ExtraTask::SilenceAfter, 2);
        f.tickAt(QTime(6, 59, 59, 5));
        if (ringing) {
            f.tickAt(QTime(7, 0, 0, 5));
            f.alarm.notifyRing();
            QVERIFY(f.alarm.isRinging());
            QVERIFY(f.floor.raised);
        }
        qsizetype from = f.player.calls.size();
        QSignalSpy silenced(&f.alarm, &AlarmClock::silenced);
        connect(&f.alarm, &AlarmClock::silenced, this, [&] { from = f.player.calls.size(); });
        const QString file = QStringLiteral("/muzyka/próba.wav");
        f.files.existing.insert(file);
        if (step == QLatin1String("preview"))
            f.alarm.preview(file);
        else if (step == QLatin1String("prepare"))
            f.alarm.prepare(file);
        else
            f.alarm.stopSound();
        QCOMPARE(silenced.size(), ringing ? 1 : 0);
        QVERIFY(!f.alarm.isRinging());
        QCOMPARE(f.player.calls.mid(from), calls);
        QCOMPARE(f.player.playing, sounding);
        // A preview plays once, at the device's own level.
        if (sounding)
            QVERIFY(!f.player.startLooped);
        QVERIFY(!f.floor.raised);
        QCOMPARE(f.floor.restores, ringing ? 1 : 0);
        QVERIFY(f.notifier.shown.isEmpty());
        QVERIFY(!f.inhibitor.held);
        QVERIFY(!f.timer("uciszpo")->isActive());
    }

    // "Drzemka" silences the ring as "UCISZ" does and plans the same sound, with the first ring's
    // task, ten minutes after it; the snooze ends with its ring, "UCISZ" (the window's or its
    // notification's), a wake time that rings meanwhile, or a gap that swallows it.
    void aSnoozeRingsTenMinutesLater_data()
    {
        QTest::addColumn<QString>("then");
        // The seconds after 07:10:03 of the ticks that follow the one at 07:09:50; 0: none.
        QTest::addColumn<QList<int>>("ticks");
        QTest::addColumn<bool>("rings");
        QTest::addColumn<bool>("missed");
        QTest::newRow("its second comes") << "" << QList<int>{-1, 0} << true << false;
        QTest::newRow("woken 12 s late: caught up") << "" << QList<int>{12} << true << false;
        QTest::newRow("woken 16 s late: told") << "" << QList<int>{16} << false << true;
        QTest::newRow("UCISZ") << "UCISZ" << QList<int>{-1, 0} << false << false;
        QTest::newRow("the notification's UCISZ")
            << "notification" << QList<int>{-1, 0} << false << false;
        QTest::newRow("a wake time comes first")
            << "wake time" << QList<int>{-1, 0} << false << false;
    }
    void aSnoozeRingsTenMinutesLater()
    {
        QFETCH(QString, then);
        QFETCH(QList<int>, ticks);
        QFETCH(bool, rings);
        QFETCH(bool, missed);
        Fixture f(core::ExtraTask::SilenceAfter, 2);
        const QString song = QStringLiteral("/muzyka/pobudka.mp3");
        f.files.existing << song;
        f.model.setSound(core::kKindFile, song);
        f.tickAt(QTime(6, 59, 59, 5));
        f.tickAt(QTime(7, 0, 0, 5));
        f.alarm.notifyRing();
        QSignalSpy silenced(&f.alarm, &AlarmClock::silenced);
        QSignalSpy plans(&f.alarm, &AlarmClock::plansChanged);
        f.clock.set(QDateTime(kMonday, QTime(7, 0, 3, 600)));
        f.notifier.invoke(QStringLiteral("ring"), QStringLiteral("drzemka"));
        const QDateTime until(kMonday, QTime(7, 10, 3));
        QCOMPARE(f.alarm.snoozed().until, until);
        QCOMPARE(silenced.size(), 1);
        QVERIFY(plans.size() >= 1);
        QVERIFY(!f.alarm.isRinging());
        QVERIFY(!f.player.playing);
        QVERIFY(!f.floor.raised);
        QVERIFY(!f.timer("uciszpo")->isActive());
        QVERIFY(!f.notifier.shown.contains(QStringLiteral("ring")));
        QCOMPARE(f.notifier.shown.value(QStringLiteral("snooze")).summary,
                 QStringLiteral("Drzemka do 07:10:03"));
        QCOMPARE(f.notifier.shown.value(QStringLiteral("snooze")).actions.value(0).second,
                 QStringLiteral("UCISZ"));
        QVERIFY(f.inhibitor.held);
        QCOMPARE(f.alarm.nextWakeTime(), until);
        QCOMPARE(f.wake.current(), until.addSecs(-20));

        // Meanwhile the person picks another sound and task: the snooze keeps the ring's.
        f.model.setSound(core::kKindBuiltIn, {});
        f.model.setExtraTask(core::ExtraTask::RepeatEvery, 5);
        if (then == QLatin1String("UCISZ"))
            f.alarm.silence();
        else if (then == QLatin1String("notification"))
            f.notifier.invoke(QStringLiteral("snooze"), QStringLiteral("ucisz"));
        else if (then == QLatin1String("wake time"))
            f.model.setDay(0, {QStringLiteral("07:05:00"), core::kSwitchOn});
        f.tickAt(QTime(7, 4, 59, 5));
        f.tickAt(QTime(7, 5, 0, 5));
        if (then == QLatin1String("wake time")) {
            QVERIFY(f.alarm.isRinging());
            QCOMPARE(f.player.file, f.files.builtInSound());
            QVERIFY(!f.alarm.snoozed().isValid());
            f.alarm.silence();
        }
        if (!then.isEmpty()) {
            QVERIFY(!f.alarm.snoozed().isValid());
            QVERIFY(!f.notifier.shown.contains(QStringLiteral("snooze")));
            QVERIFY(!f.inhibitor.held);
            QCOMPARE(f.wake.current(), QDateTime(kMonday.addDays(1), QTime(6, 59, 40)));
        }
        const int startsBefore = f.starts();
        f.tickAt(QTime(7, 9, 50, 5));
        for (const int late : ticks)
            f.tickAt(until.time().addSecs(late).addMSecs(5));
        QCOMPARE(f.alarm.isRinging(), rings);
        QCOMPARE(f.starts() > startsBefore, rings);
        QCOMPARE(f.missed().size(), missed ? 1 : 0);
        if (missed)
            QVERIFY(f.missed()[0].body.contains(QStringLiteral("07:10:03")));
        if (!rings && !missed)
            return;
        QVERIFY(!f.alarm.snoozed().isValid());
        QVERIFY(!f.notifier.shown.contains(QStringLiteral("snooze")));
        if (!rings) {
            QVERIFY(!f.inhibitor.held);
            return;
        }
        QCOMPARE(f.player.file, song);
        QVERIFY(f.player.startLooped);
        QVERIFY(f.timer("uciszpo")->isActive());
        QVERIFY(!f.timer("powtorzza")->isActive());
        QVERIFY(f.inhibitor.held);
        // Snoozed again, from the snoozed ring: another ten minutes.
        f.alarm.snooze();
        QCOMPARE(f.alarm.snoozed().sound, song);
        QVERIFY(f.alarm.snoozed().until > until.addSecs(9 * 60));
    }

    // A snooze stored by the previous run: planned and told when ahead, rung within the catch-up,
    // told as missed when older.
    void aStoredSnoozeIsKept_data()
    {
        QTest::addColumn<int>("secondsAgo");
        QTest::addColumn<bool>("rings");
        QTest::addColumn<bool>("missed");
        QTest::newRow("ahead") << -300 << false << false;
        QTest::newRow("5 s ago") << 5 << true << false;
        QTest::newRow("an hour ago") << 3600 << false << true;
    }
    void aStoredSnoozeIsKept()
    {
        QFETCH(int, secondsAgo);
        QFETCH(bool, rings);
        QFETCH(bool, missed);
        Fixture f;
        f.clock.set(QDateTime(kMonday, QTime(9, 0, 0, 5)));
        const QDateTime until = QDateTime(kMonday, QTime(9, 0)).addSecs(-secondsAgo);
        f.alarm.restorePlans({until, f.files.builtInSound(), core::ExtraTask::None, 1}, {}, {});
        QVERIFY(f.inhibitor.held);
        QCOMPARE(f.notifier.shown.contains(QStringLiteral("snooze")), secondsAgo < 0);
        if (secondsAgo < 0)
            QCOMPARE(f.wake.current(), until.addSecs(-20));
        f.alarm.tick();
        QCOMPARE(f.alarm.isRinging(), rings);
        QCOMPARE(f.missed().size(), missed ? 1 : 0);
        QCOMPARE(f.alarm.snoozed().isValid(), secondsAgo < 0);
        QCOMPARE(f.inhibitor.held, secondsAgo < 0 || rings);
    }

    // A snooze as a hand edit may store it: one far ahead is brought to ten minutes from the
    // start, and told and woken for then; a sound neither built in nor the chosen file becomes
    // the built-in sound.
    void aStoredSnoozeIsMadeSafe_data()
    {
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QDateTime>("kept");
        QTest::addColumn<QString>("rings");
        const QString builtIn = QStringLiteral("/opt/zegarnik/alarm/01.mp3");
        const QString chosen = QStringLiteral("/muzyka/budzik.wav");
        const QDateTime tenOn(kMonday, QTime(9, 10));
        QTest::newRow("in 2099") << QDateTime(QDate(2099, 12, 31), QTime(23, 59, 59)) << chosen
                                 << tenOn << chosen;
        QTest::newRow("tomorrow") << tenOn.addDays(1) << builtIn << tenOn << builtIn;
        QTest::newRow("ten minutes on") << tenOn << chosen << tenOn << chosen;
        QTest::newRow("five minutes on")
            << tenOn.addSecs(-300) << chosen << tenOn.addSecs(-300) << chosen;
        QTest::newRow("another file")
            << tenOn.addSecs(-300) << "/home/u/.bashrc" << tenOn.addSecs(-300) << builtIn;
        QTest::newRow("another file, in 2099")
            << QDateTime(QDate(2099, 1, 1), QTime(7, 0)) << "/dev/zero" << tenOn << builtIn;
    }
    void aStoredSnoozeIsMadeSafe()
    {
        QFETCH(QDateTime, until);
        QFETCH(QString, sound);
        QFETCH(QDateTime, kept);
        QFETCH(QString, rings);
        Fixture f;
        f.clock.set(QDateTime(kMonday, QTime(9, 0, 0, 300)));
        f.alarm.restorePlans({until, sound, core::ExtraTask::SilenceAfter, 4}, {},
                             QStringLiteral("/muzyka/budzik.wav"));
        const core::Snooze snoozed = f.alarm.snoozed();
        QCOMPARE(snoozed.until, kept);
        QCOMPARE(snoozed.sound, rings);
        QCOMPARE(snoozed.task, core::ExtraTask::SilenceAfter);
        QCOMPARE(snoozed.minutes, 4);
        QCOMPARE(f.notifier.shown.value(QStringLiteral("snooze")).summary,
                 QStringLiteral("Drzemka do %1").arg(kept.toString(QStringLiteral("HH:mm:ss"))));
        QCOMPARE(f.alarm.nextWakeTime(), kept);
        QCOMPARE(f.wake.current(), kept.addSecs(-20));
        // It rings then, with its own sound, rather than holding the sleep lock for days.
        for (const QString& file : {rings, QStringLiteral("/muzyka/budzik.wav")})
            f.files.existing.insert(file);
        f.clock.set(kept.addSecs(-1).addMSecs(5));
        f.alarm.tick();
        QCOMPARE(f.player.file, rings);
        f.clock.set(kept.addMSecs(5));
        f.alarm.tick();
        QVERIFY(f.alarm.isRinging());
        QCOMPARE(f.player.file, rings);
    }

    // A clock set back leaves a snooze at most ten minutes ahead, brought there rather than
    // dropped, and told, saved and woken for anew; other steps leave it be.
    void aClockSetBackBringsASnoozeNear_data()
    {
        QTest::addColumn<QDateTime>("then");
        QTest::addColumn<QDateTime>("until");
        const QDateTime until(kMonday, QTime(7, 10, 3));
        QTest::newRow("set back an hour")
            << QDateTime(kMonday, QTime(6, 0, 0, 5)) << QDateTime(kMonday, QTime(6, 10));
        QTest::newRow("set back a day")
            << QDateTime(kMonday.addDays(-1), QTime(7, 0, 4, 5)) << until.addDays(-1).addSecs(1);
        QTest::newRow("set back less than a second: as far as before")
            << QDateTime(kMonday, QTime(7, 0, 3, 700)) << until;
        QTest::newRow("stepped forward a minute") << QDateTime(kMonday, QTime(7, 1, 4, 5)) << until;
    }
    void aClockSetBackBringsASnoozeNear()
    {
        QFETCH(QDateTime, then);
        QFETCH(QDateTime, until);
        Fixture f;
        f.tickAt(QTime(6, 59, 59, 5));
        f.tickAt(QTime(7, 0, 0, 5));
        f.clock.set(QDateTime(kMonday, QTime(7, 0, 3, 600)));
        f.alarm.snooze();
        QCOMPARE(f.alarm.snoozed().until, QDateTime(kMonday, QTime(7, 10, 3)));
        f.clock.set(QDateTime(kMonday, QTime(7, 0, 4, 5)));
        f.alarm.tick();
        QSignalSpy plans(&f.alarm, &AlarmClock::plansChanged);
        f.clock.set(then);
        f.alarm.tick();
        QCOMPARE(f.alarm.snoozed().until, until);
        QCOMPARE(f.alarm.snoozed().sound, f.files.builtInSound());
        QCOMPARE(plans.isEmpty(), until == QDateTime(kMonday, QTime(7, 10, 3)));
        QCOMPARE(f.notifier.shown.value(QStringLiteral("snooze")).summary,
                 QStringLiteral("Drzemka do %1").arg(until.toString(QStringLiteral("HH:mm:ss"))));
        QCOMPARE(f.wake.current(), until.addSecs(-20));
    }

    // Seconds before a ring the player is handed the sound that will ring, made ready, and the
    // built-in sound is held in memory until that ring ends, or let go once no ring came.
    void thePrepareReadiesTheSoundThatWillRing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("snoozed");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<QString>("sound");
        const QString builtIn = QStringLiteral("/opt/zegarnik/alarm/01.mp3");
        const QString chosen = QStringLiteral("/muzyka/budzik.wav");
        QTest::newRow("built-in kind, a file stored")
            << core::kKindBuiltIn << true << false << false << builtIn;
        QTest::newRow("file kind") << core::kKindFile << true << false << false << chosen;
        // Whether it is there, the player finds out when it readies it.
        QTest::newRow("file kind, the file gone")
            << core::kKindFile << false << false << false << chosen;
        QTest::newRow("a snooze, no kind") << QString() << true << true << false << chosen;
        QTest::newRow("skipped") << core::kKindFile << true << false << true << chosen;
        QTest::newRow("no kind") << QString() << true << false << false << QString();
    }
    void thePrepareReadiesTheSoundThatWillRing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, fileThere);
        QFETCH(bool, snoozed);
        QFETCH(bool, skipped);
        QFETCH(QString, sound);
        Fixture f;
        const QString chosen = QStringLiteral("/muzyka/budzik.wav");
        if (fileThere)
            f.files.existing.insert(chosen);
        f.model.setSound(kind, chosen);
        f.tickAt(QTime(6, 0, 0, 5));
        if (snoozed)
            f.alarm.restorePlans(
                {QDateTime(kMonday, QTime(6, 10)), chosen, core::ExtraTask::SilenceAfter, 1}, {},
                chosen);
        if (skipped)
            f.alarm.toggleSkip();
        const QTime ringAt = snoozed ? QTime(6, 10) : QTime(7, 0);
        f.tickAt(ringAt.addSecs(-5).addMSecs(5));
        QCOMPARE(f.player.prepared, 0);
        QVERIFY(f.player.held.isEmpty());
        f.tickAt(ringAt.addSecs(-3).addMSecs(5));
        QCOMPARE(f.player.prepared, sound.isEmpty() ? 0 : 1);
        QCOMPARE(f.player.file, sound);
        QCOMPARE(f.player.held, sound.isEmpty() ? QString() : f.files.builtInSound());
        QVERIFY(!f.player.playing);
        f.tickAt(ringAt.addSecs(-1).addMSecs(5));
        f.tickAt(ringAt.addMSecs(5));
        const bool rings = !sound.isEmpty() && !skipped;
        QCOMPARE(f.alarm.isRinging(), rings);
        if (rings) {
            QCOMPARE(f.player.file, sound);
            f.tickAt(ringAt.addSecs(1).addMSecs(5));
            QCOMPARE(f.player.held, f.files.builtInSound());
            f.alarm.silence();
            QVERIFY(f.player.held.isEmpty());
        }
        // Over, or no ring came: the next second lets it go.
        f.tickAt(ringAt.addSecs(2).addMSecs(5));
        QVERIFY(f.player.held.isEmpty());
    }

    // The ring's sound is kept going by its check, whose second begins with the ring; a file
    // that has not opened at the wake time's next second gives way to the built-in sound, told
    // to nobody, as a file that fails is.
    void aFileNotOpenASecondAfterTheWakeTimeGivesWay()
    {
        Fixture f;
        const QString chosen = QStringLiteral("/mnt/nfs/budzik.wav");
        f.files.existing.insert(chosen);
        f.model.setSound(core::kKindFile, chosen);
        QSignalSpy missing(&f.alarm, &AlarmClock::soundMissing);
        f.tickAt(QTime(6, 59, 59, 5));
        f.tickAt(QTime(7, 0, 0, 5));
        QCOMPARE(f.player.file, chosen);
        f.player.stateOverride = platform::MediaPlayer::State::Opening;
        f.fire("ringWatch");
        QCOMPARE(f.player.file, f.files.builtInSound());
        QVERIFY(f.player.playing);
        QVERIFY(f.alarm.isRinging());
        QVERIFY(missing.isEmpty());
        // The server restarted later: the ring starts again, the device raised again.
        f.player.stateOverride = platform::MediaPlayer::State::Stalled;
        const int raises = f.floor.raises;
        f.player.calls.clear();
        f.fire("ringWatch");
        QCOMPARE(f.player.calls, (QStringList{"StopPlayer", "RewindPlayer", "StartPlayer"}));
        QCOMPARE(f.floor.raises, raises + 1);
        f.alarm.silence();
        QVERIFY(!f.timer("ringWatch")->isActive());
        QVERIFY(!f.floor.raised);
    }

    // One wake time skipped: not rung, not told as missed, not woken for; the next one is. Chosen
    // again before it comes, it is back. A week that no longer holds it drops the skip.
    void aSkippedWakeTimeIsPassedOver_data()
    {
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("rings");
        QTest::newRow("skipped") << "" << false;
        QTest::newRow("slept over it") << "gap" << false;
        QTest::newRow("brought back") << "back" << true;
        QTest::newRow("its time moved") << "moved" << true;
    }
    void aSkippedWakeTimeIsPassedOver()
    {
        QFETCH(QString, then);
        QFETCH(bool, rings);
        Fixture f;
        f.tickAt(QTime(6, 0, 0, 5));
        const QDateTime monday(kMonday, QTime(7, 0));
        QCOMPARE(f.alarm.upcomingWakeTime(), monday);
        f.alarm.toggleSkip();
        QCOMPARE(f.alarm.skippedWakeTime(), monday);
        QCOMPARE(f.alarm.upcomingWakeTime(), monday);
        QCOMPARE(f.alarm.nextWakeTime(), monday.addDays(1));
        QCOMPARE(f.wake.current(), monday.addDays(1).addSecs(-20));
        QDateTime wakeTime = monday;
        if (then == QLatin1String("back")) {
            f.alarm.toggleSkip();
            QVERIFY(!f.alarm.skippedWakeTime().isValid());
            QCOMPARE(f.wake.current(), monday.addSecs(-20));
        } else if (then == QLatin1String("moved")) {
            f.model.setDay(0, {QStringLiteral("07:00:30"), core::kSwitchOn});
            QVERIFY(!f.alarm.skippedWakeTime().isValid());
            wakeTime = monday.addSecs(30);
        }
        if (then == QLatin1String("gap")) {
            f.tickAt(QTime(8, 0, 0, 5));
        } else {
            f.tickAt(wakeTime.time().addSecs(-1).addMSecs(5));
            f.tickAt(wakeTime.time().addMSecs(5));
            // The activation checks its second again.
            f.alarm.recheck();
        }
        QCOMPARE(f.alarm.isRinging(), rings);
        QVERIFY(f.missed().isEmpty());
        f.alarm.silence();
        // Spent: the next day rings.
        f.tickAt(QTime(7, 1, 0, 5));
        QVERIFY(!f.alarm.skippedWakeTime().isValid());
        QCOMPARE(f.alarm.nextWakeTime(), monday.addDays(1));
        f.clock.set(QDateTime(kMonday.addDays(1), QTime(7, 0, 0, 5)));
        f.alarm.tick();
        QVERIFY(f.alarm.isRinging());
    }

    // What the tooltip shows is told again when it may have moved, and never by a plain tick.
    void theNextAlarmIsToldWhenItMoves_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("told");
        QTest::newRow("a plain tick") << "tick" << false;
        QTest::newRow("the week") << "week" << true;
        QTest::newRow("the kind") << "kind" << true;
        QTest::newRow("a skip") << "skip" << true;
        QTest::newRow("the wake time passes") << "passes" << true;
        QTest::newRow("midnight") << "midnight" << true;
        QTest::newRow("the clock stepped forward") << "stepped" << true;
        QTest::newRow("another time zone") << "zone" << true;
    }
    void theNextAlarmIsToldWhenItMoves()
    {
        QFETCH(QString, change);
        QFETCH(bool, told);
        Fixture f;
        f.tickAt(QTime(6, 59, 54, 5));
        f.tickAt(QTime(6, 59, 55, 5));
        QSignalSpy moved(&f.alarm, &AlarmClock::nextAlarmChanged);
        if (change == QLatin1String("week")) {
            f.model.setDay(3, {QStringLiteral("08:00:00"), core::kSwitchOn});
        } else if (change == QLatin1String("kind")) {
            f.model.setSound({}, {});
        } else if (change == QLatin1String("skip")) {
            f.alarm.toggleSkip();
        } else if (change == QLatin1String("passes")) {
            for (int second = 56; second <= 59; ++second)
                f.tickAt(QTime(6, 59, second, 5));
            QVERIFY(moved.isEmpty());
            f.tickAt(QTime(7, 0, 0, 5));
        } else if (change == QLatin1String("stepped")) {
            f.tickAt(QTime(6, 30, 0, 5));
        } else if (change == QLatin1String("midnight")) {
            f.tickAt(QTime(23, 59, 59, 5));
            moved.clear();
            f.clock.set(QDateTime(kMonday.addDays(1), QTime(0, 0, 0, 5)));
            f.alarm.tick();
        } else if (change == QLatin1String("zone")) {
            // The same instant, an hour later on the wall.
            const QDateTime now = f.clock.now().addSecs(1);
            f.clock.set(now.toTimeZone(QTimeZone(now.offsetFromUtc() + 3600)));
            f.alarm.tick();
        }
        for (int i = 0; i < 3; ++i) {
            f.clock.set(f.clock.now().addSecs(1));
            f.alarm.tick();
        }
        QCOMPARE(moved.isEmpty(), !told);
    }
};

const QDate TestAlarmClock::kMonday(2026, 12, 14);

QTEST_GUILESS_MAIN(TestAlarmClock)
#include "tst_alarm_clock.moc"
