/*
 * Table-driven tests for the alarm's time rules in core. They cover matching a week's per-day wake
 * time to a moment, and the span of seconds a tick must cover after stalls, suspends or clock
 * steps. They also cover finding a wake time missed during a long gap, looking a few seconds
 * ahead, timing the next tick, cleaning the typed minutes, and counting quarter-minute steps. A
 * core::Week holds seven slots, from Monday at index 0 to Sunday at 6, each a time string and a
 * switch code. The rows show that short forms, placeholders, kSwitchOff and code 0 never ring.
 */
#include "core/alarm.h"

#include <QTest>

class TestAlarmRules final : public QObject
{
    Q_OBJECT

    static core::Week weekWith(int index, const QString& time, qint32 code = core::kSwitchOn)
    {
        core::Week week;
        week[size_t(index)] = {time, code};
        return week;
    }

    // The format demands two-digit fields and three-digit milliseconds, so every literal in the
    // tables is written in full; a short one would give an invalid time.
    static QDateTime at(const QDate& date, const QString& time)
    {
        return QDateTime(date, QTime::fromString(time, QStringLiteral("HH:mm:ss.zzz")));
    }

private Q_SLOTS:
    // Matching uses the weekday and the whole second of when, with milliseconds ignored. For
    // example, Sunday's slot at index 6 set to 23:59:59 rings at 23:59:59.010.
    void matches_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("wake");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<bool>("rings");
        const QDate sunday(2026, 12, 13);
        const QDate monday(2026, 12, 14);
        QTest::newRow("sunday slot on sunday")
            << 6 << "23:59:59" << core::kSwitchOn << at(sunday, "23:59:59.010") << true;
        QTest::newRow("monday slot at monday midnight")
            << 0 << "00:00:00" << core::kSwitchOn << at(monday, "00:00:00.004") << true;
        QTest::newRow("monday slot not on sunday")
            << 0 << "23:59:59" << core::kSwitchOn << at(sunday, "23:59:59.000") << false;
        // A match is exact to the second and not a span: a slot one second behind no longer rings.
        QTest::newRow("next second")
            << 6 << "23:59:58" << core::kSwitchOn << at(sunday, "23:59:59.000") << false;
        QTest::newRow("switched off red")
            << 6 << "23:59:59" << core::kSwitchOff << at(sunday, "23:59:59.000") << false;
        QTest::newRow("switched off black")
            << 6 << "23:59:59" << 0 << at(sunday, "23:59:59.000") << false;
        // "7:30:00" never equals the clock's "07:30:00", so only the full two-digit form can ring.
        QTest::newRow("short form never")
            << 0 << "7:30:00" << core::kSwitchOn << at(monday, "07:30:00.000") << false;
        QTest::newRow("exact form")
            << 0 << "07:30:00" << core::kSwitchOn << at(monday, "07:30:00.999") << true;
        QTest::newRow("placeholder never")
            << 0 << "gg:mm:ss" << core::kSwitchOn << at(monday, "00:00:00.000") << false;
    }
    void matches()
    {
        QFETCH(int, day);
        QFETCH(QString, wake);
        QFETCH(qint32, code);
        QFETCH(QDateTime, when);
        QFETCH(bool, rings);
        QCOMPARE(core::wakeTimeMatches(weekWith(day, wake, code), when), rings);
    }

    // checkWindow(previous, now, recheck) gives the seconds one tick must cover, and
    // wakeTimeInWindow tests Monday's slot against them. With no previous run, only now's second
    // counts. After a gap, the window covers the seconds after previous's second up to now's, but
    // reaches back at most 15 whole seconds. A repeat of previous's second is covered only when
    // recheck is set.
    void window_data()
    {
        QTest::addColumn<QDateTime>("previous");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("recheck");
        QTest::addColumn<QString>("wake"); // Monday's slot
        QTest::addColumn<bool>("rings");
        const QDate monday(2026, 12, 14);
        QTest::newRow("first run, on time")
            << QDateTime() << at(monday, "07:00:00.005") << false << "07:00:00" << true;
        QTest::newRow("next second") << at(monday, "06:59:59.005") << at(monday, "07:00:00.005")
                                     << false << "07:00:00" << true;
        // Previous already covered 07:00:00, so a second timer tick in that same second must not
        // ring again; the recheck row below does ring.
        QTest::newRow("same second again by the timer")
            << at(monday, "07:00:00.005") << at(monday, "07:00:00.900") << false << "07:00:00"
            << false;
        QTest::newRow("same second again by an activation")
            << at(monday, "07:00:00.005") << at(monday, "07:00:00.900") << true << "07:00:00"
            << true;
        QTest::newRow("stall of 2 s over the wake time")
            << at(monday, "06:59:59.005") << at(monday, "07:00:01.005") << false << "07:00:00"
            << true;
        QTest::newRow("stall of 15 s") << at(monday, "06:59:50.005") << at(monday, "07:00:05.005")
                                       << false << "07:00:00" << true;
        QTest::newRow("gap of 16 s, wake time 6 s ago")
            << at(monday, "06:59:50.005") << at(monday, "07:00:06.005") << false << "07:00:00"
            << true;
        QTest::newRow("suspended for hours, resumed 5 s after the wake time")
            << at(monday, "03:12:40.005") << at(monday, "07:00:05.005") << false << "07:00:00"
            << true;
        QTest::newRow("clock stepped minutes, landing 5 s after the wake time")
            << at(monday, "06:51:00.005") << at(monday, "07:00:05.005") << false << "07:00:00"
            << true;
        // The reach is counted in whole seconds: at 07:00:15.900 the wake second is 15 back and
        // still rings, despite the extra 0.9 s.
        QTest::newRow("long gap, wake time exactly 15 s ago")
            << at(monday, "06:00:00.005") << at(monday, "07:00:15.900") << false << "07:00:00"
            << true;
        // At 16 seconds back the wake time is past the reach, and missed reports it instead.
        QTest::newRow("long gap, wake time 16 s ago is stale")
            << at(monday, "06:00:00.005") << at(monday, "07:00:16.005") << false << "07:00:00"
            << false;
        // However long the suspend, only the 15-second reach before now matters, so a wake time 3
        // s ago still rings.
        QTest::newRow("suspended for days, resumed 3 s after the wake time")
            << at(QDate(2026, 12, 10), "22:00:00.005") << at(monday, "07:00:03.005") << false
            << "07:00:00" << true;
        // The window starts after previous's own second, which already covered 07:00:00.
        QTest::newRow("wake time before the window")
            << at(monday, "07:00:00.005") << at(monday, "07:00:03.005") << false << "07:00:00"
            << false;
        // With now before previous, the window still covers now's second, so a clock set back can
        // ring again.
        QTest::newRow("clock set back") << at(monday, "07:00:10.005") << at(monday, "07:00:00.005")
                                        << false << "07:00:00" << true;
        // The window can span midnight and picks Monday's slot for seconds after 00:00:00.
        QTest::newRow("stall across midnight into monday")
            << at(QDate(2026, 12, 13), "23:59:58.000") << at(monday, "00:00:02.000") << false
            << "00:00:00" << true;
    }
    void window()
    {
        QFETCH(QDateTime, previous);
        QFETCH(QDateTime, now);
        QFETCH(bool, recheck);
        QFETCH(QString, wake);
        QFETCH(bool, rings);
        const auto window = core::checkWindow(previous, now, recheck);
        QCOMPARE(core::wakeTimeInWindow(weekWith(0, wake), window), rings);
    }

    // missedWakeTime returns the most recent wake time that is switched on, lies after previous's
    // second, and is more than 15 s before now. Anything nearer rings through the window instead.
    // With no qualifying wake time, or no previous run, it returns an invalid QDateTime.
    void missed_data()
    {
        QTest::addColumn<QDateTime>("previous");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("wakes");  // Monday .. Sunday
        QTest::addColumn<QList<int>>("offDays"); // indexes switched off
        QTest::addColumn<QDateTime>("missed");   // invalid: nothing to tell
        const QDate thursday(2026, 12, 10);
        const QDate sunday(2026, 12, 13);
        const QDate monday(2026, 12, 14);
        const QStringList seven(7, QStringLiteral("07:00:00"));
        QTest::newRow("no previous run")
            << QDateTime() << at(monday, "09:00:00.000") << seven << QList<int>{} << QDateTime();
        QTest::newRow("next second") << at(monday, "06:59:59.005") << at(monday, "07:00:00.005")
                                     << seven << QList<int>{} << QDateTime();
        QTest::newRow("stall of seconds: rung, not missed")
            << at(monday, "06:59:50.005") << at(monday, "07:00:05.005") << seven << QList<int>{}
            << QDateTime();
        QTest::newRow("15 s ago rings, so not missed")
            << at(monday, "06:00:00.005") << at(monday, "07:00:15.005") << seven << QList<int>{}
            << QDateTime();
        QTest::newRow("16 s ago is missed")
            << at(monday, "06:00:00.005") << at(monday, "07:00:16.005") << seven << QList<int>{}
            << QDateTime(monday, QTime(7, 0));
        QTest::newRow("minutes") << at(monday, "06:58:00.005") << at(monday, "07:05:00.005")
                                 << seven << QList<int>{} << QDateTime(monday, QTime(7, 0));
        QTest::newRow("clock stepped two hours")
            << at(monday, "06:00:00.005") << at(monday, "08:00:00.005") << seven << QList<int>{}
            << QDateTime(monday, QTime(7, 0));
        // A wake time in previous's own second was already handled and is not reported.
        QTest::newRow("wake time before the gap")
            << at(monday, "07:00:00.005") << at(monday, "09:00:00.005") << seven << QList<int>{}
            << QDateTime();
        QTest::newRow("wake time after now")
            << at(monday, "05:00:00.005") << at(monday, "06:00:00.005") << seven << QList<int>{}
            << QDateTime();
        QTest::newRow("day switched off")
            << at(monday, "06:00:00.005") << at(monday, "08:00:00.005") << seven << QList<int>{0}
            << QDateTime();
        // A clock set back covers no past, so nothing counts as missed.
        QTest::newRow("clock set back") << at(monday, "09:00:00.005") << at(monday, "06:00:00.005")
                                        << seven << QList<int>{} << QDateTime();
        // Monday's 07:00 is still ahead at 06:00, so the search walks back and returns Sunday's,
        // not an earlier day's.
        QTest::newRow("days asleep: the most recent of several")
            << at(thursday, "22:00:00.005") << at(monday, "06:00:00.005") << seven << QList<int>{}
            << QDateTime(sunday, QTime(7, 0));
        // Monday and Sunday are off, so Saturday's 07:00 is the answer.
        QTest::newRow("days asleep: the most recent day that is on")
            << at(thursday, "22:00:00.005") << at(monday, "08:00:00.005") << seven
            << QList<int>{0, 6} << QDateTime(QDate(2026, 12, 12), QTime(7, 0));
        QTest::newRow("weeks asleep")
            << at(QDate(2026, 11, 20), "12:00:00.005") << at(monday, "06:00:00.005") << seven
            << QList<int>{} << QDateTime(sunday, QTime(7, 0));
        // With only index 2 on, the search goes back past the whole week before it, to Wednesday,
        // still after previous.
        QTest::newRow("weeks asleep, only one day on")
            << at(QDate(2026, 11, 20), "12:00:00.005") << at(monday, "06:00:00.005") << seven
            << QList<int>{0, 1, 3, 4, 5, 6} << QDateTime(QDate(2026, 12, 9), QTime(7, 0));
        QStringList lateSunday = seven;
        lateSunday[6] = QStringLiteral("23:59:59");
        QTest::newRow("across midnight: sunday's late wake time")
            << at(sunday, "23:00:00.005") << at(monday, "00:30:00.005") << lateSunday
            << QList<int>{} << QDateTime(sunday, QTime(23, 59, 59));
        QStringList midnight = seven;
        midnight[0] = QStringLiteral("00:00:00");
        QTest::newRow("across midnight: monday's midnight")
            << at(sunday, "23:00:00.005") << at(monday, "00:30:00.005") << midnight << QList<int>{}
            << QDateTime(monday, QTime(0, 0));
        // Monday's midnight is only 10 s old, inside the 15-second reach, so it rings and is not
        // missed.
        QTest::newRow("across midnight: monday's midnight just now rings instead")
            << at(sunday, "23:00:00.005") << at(monday, "00:00:10.005") << midnight << QList<int>{}
            << QDateTime();
        QStringList unset = seven;
        unset[0] = QStringLiteral("gg:mm:ss");
        unset[6] = QStringLiteral("7:00:00");
        // An unset placeholder on Monday and a short form on Sunday are both skipped like
        // switched-off days, leaving Saturday.
        QTest::newRow("a day never set, a short form: the day before")
            << at(thursday, "22:00:00.005") << at(monday, "08:00:00.005") << unset << QList<int>{}
            << QDateTime(QDate(2026, 12, 12), QTime(7, 0));
    }
    // Builds all seven slots from the row, giving off days kSwitchOff and the rest kSwitchOn.
    void missed()
    {
        QFETCH(QDateTime, previous);
        QFETCH(QDateTime, now);
        QFETCH(QStringList, wakes);
        QFETCH(QList<int>, offDays);
        QFETCH(QDateTime, missed);
        core::Week week;
        for (int i = 0; i < core::kDaysPerWeek; ++i)
            week[size_t(i)] = {wakes[i], offDays.contains(i) ? core::kSwitchOff : core::kSwitchOn};
        QCOMPARE(core::missedWakeTime(week, previous, now), missed);
    }

    // wakeTimeAhead(week, now, 3) is true when Monday's wake second is 1 to 3 whole seconds after
    // now's second. At 06:59:56.995 it is 4 whole seconds away, so the answer is false, even
    // though only 3.005 s remain.
    void wakeTimeAhead_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<qint32>("code"); // Monday's switch
        QTest::addColumn<bool>("ahead");
        const QDate monday(2026, 12, 14);
        QTest::newRow("3 s before") << at(monday, "06:59:57.005") << core::kSwitchOn << true;
        QTest::newRow("late in the second before")
            << at(monday, "06:59:59.990") << core::kSwitchOn << true;
        QTest::newRow("4 s before") << at(monday, "06:59:56.995") << core::kSwitchOn << false;
        QTest::newRow("the wake second itself")
            << at(monday, "07:00:00.005") << core::kSwitchOn << false;
        // A code other than kSwitchOn blocks the look-ahead just as it blocks ringing.
        QTest::newRow("day switched off") << at(monday, "06:59:58.005") << qint32(255) << false;
        // The look-ahead crosses midnight: two seconds before Monday's 00:00:00 slot counts as
        // ahead.
        QTest::newRow("sunday night before monday's")
            << at(QDate(2026, 12, 13), "23:59:58.005") << core::kSwitchOn << true;
    }
    void wakeTimeAhead()
    {
        QFETCH(QDateTime, now);
        QFETCH(qint32, code);
        QFETCH(bool, ahead);
        // Midnight for the Sunday row, seven for the others.
        const QString wake =
            now.time().hour() == 23 ? QStringLiteral("00:00:00") : QStringLiteral("07:00:00");
        QCOMPARE(core::wakeTimeAhead(weekWith(0, wake, code), now, 3), ahead);
    }

    // msUntilNextTick must land 1 to 49 ms past the next full second from any millisecond. For
    // example, from 07:00:00.500 the tick lands on 07:00:01 plus a few milliseconds. Even exactly
    // on 07:00:00.000 it waits for 07:00:01.
    void nextTickLandsJustAfterTheFullSecond_data()
    {
        QTest::addColumn<int>("msec");
        QTest::newRow("on the second") << 0;
        QTest::newRow("late tick") << 5;
        QTest::newRow("mid second") << 500;
        QTest::newRow("just before") << 999;
    }
    void nextTickLandsJustAfterTheFullSecond()
    {
        QFETCH(int, msec);
        const QTime now(7, 0, 0, msec);
        const QTime tick = now.addMSecs(core::msUntilNextTick(now));
        QCOMPARE(tick.second(), 1);
        QVERIFY(tick.msec() > 0 && tick.msec() < 50);
    }

    // sanitisedMinutes keeps one or two plain digits worth 1 to 99 exactly as typed, leading zero
    // included. Anything else, whether empty, zero, signed, spaced, lettered or three digits,
    // becomes "1".
    void minutes_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::newRow("one") << "1"
                             << "1";
        QTest::newRow("99") << "99"
                            << "99";
        QTest::newRow("leading zero") << "05"
                                      << "05";
        QTest::newRow("empty") << ""
                               << "1";
        QTest::newRow("zero") << "0"
                              << "1";
        QTest::newRow("double zero") << "00"
                                     << "1";
        QTest::newRow("pasted letters") << "ab"
                                        << "1";
        QTest::newRow("pasted sign") << "+5"
                                     << "1";
        QTest::newRow("pasted space") << " 5"
                                      << "1";
        QTest::newRow("pasted three digits") << "100"
                                             << "1";
    }
    void minutes()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QCOMPARE(core::sanitisedMinutes(typed), kept);
    }

    // Adds kQuarterMinute in float, the way a running counter would. minutesReached must turn true
    // on exactly tick 4 × minutes, which is 396 additions for 99 minutes, so rounding drift may
    // neither stop it early nor make it late.
    void quarterMinuteCounterReachesWholeMinutesExactly()
    {
        for (const int minutes : {1, 7, 99}) {
            float elapsed = 0;
            int ticks = 0;
            do {
                elapsed += core::kQuarterMinute;
                ++ticks;
            } while (!core::minutesReached(elapsed, minutes));
            QCOMPARE(ticks, 4 * minutes);
        }
    }
};

QTEST_GUILESS_MAIN(TestAlarmRules)
#include "tst_alarm_rules.moc"
