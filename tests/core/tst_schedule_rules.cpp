/*
 * Runs the alarm's pure schedule and settings rules on data tables, with no GUI and no settings
 * store. Covered: which wake-time texts are accepted and what stored ones show as, the strict
 * HH:mm:ss round trip between QTime and text, the Polish day names from Monday, and the tray's
 * next-ring texts. Also covered: the next wake time past a skipped ring, how a snooze is clamped
 * and its sound checked, the switch codes, the key list and the view value. Each _data slot builds
 * rows, and its partner fetches one row and compares a single core function's result.
 */
#include "core/alarm.h"
#include "core/dayslot.h"
#include "core/plans.h"
#include "core/settingskeys.h"

#include <QTest>

class TestScheduleRules final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void validWakeTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("HH:MM:SS") << "07:30:00" << true;
        QTest::newRow("one-digit hour") << "7:30:00" << true;
        QTest::newRow("HH:MM") << "07:30" << true;
        QTest::newRow("midnight") << "00:00:00" << true;
        QTest::newRow("last second") << "23:59:59" << true;
        // Whole dates, with or without a time, also count as valid wake times. Only a day that
        // does not exist, such as 2026-02-30 below, fails as a date.
        QTest::newRow("date") << "2026-12-12" << true;
        QTest::newRow("date and time") << "12.12.2026 07:00" << true;
        QTest::newRow("empty") << "" << false;
        // The unset placeholder is rejected here, yet normalisation below keeps it.
        QTest::newRow("placeholder") << "gg:mm:ss" << false;
        QTest::newRow("hour 25") << "25:00:00" << false;
        // 24:00:00 is refused, so hours run 0–23. Minutes and seconds stop at 59.
        QTest::newRow("hour 24") << "24:00:00" << false;
        QTest::newRow("minute 60") << "12:60:00" << false;
        QTest::newRow("second 60") << "12:00:60" << false;
        QTest::newRow("empty minute") << "07::00" << false;
        QTest::newRow("empty hour") << ":30:00" << false;
        QTest::newRow("letters") << "07:3a:00" << false;
        // Each field takes at most two digits, though a one-digit hour is accepted above.
        QTest::newRow("three-digit field") << "007:30:00" << false;
        QTest::newRow("bad date") << "2026-02-30" << false;
    }
    void validWakeTime()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(core::isValidWakeTime(text), valid);
    }

    void normalisation_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("valid stays") << "07:30:00"
                                     << "07:30:00";
        // A valid text is kept as it was stored, not reformatted to HH:MM:SS.
        QTest::newRow("other valid form stays") << "7:30"
                                                << "7:30";
        // The placeholder is the one invalid text that is kept, so an unset day stays unset. Any
        // other invalid or empty text shows as midnight.
        QTest::newRow("placeholder stays unset") << "gg:mm:ss"
                                                 << "gg:mm:ss";
        QTest::newRow("invalid becomes zero") << "25:00:00"
                                              << "00:00:00";
        QTest::newRow("empty becomes zero") << ""
                                            << "00:00:00";
        QTest::newRow("garbage becomes zero") << "abc"
                                              << "00:00:00";
    }
    void normalisation()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        QCOMPARE(core::normalisedWakeTime(stored), shown);
    }

    void timeText_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("text");
        QTest::newRow("midnight") << QTime(0, 0) << "00:00:00";
        QTest::newRow("one-digit fields") << QTime(7, 5, 9) << "07:05:09";
        QTest::newRow("afternoon, 24-hour") << QTime(15, 30, 0) << "15:30:00";
        QTest::newRow("last second") << QTime(23, 59, 59) << "23:59:59";
        // Milliseconds are cut, not rounded: 06:00:00.999 shows as 06:00:00.
        QTest::newRow("milliseconds dropped") << QTime(6, 0, 0, 999) << "06:00:00";
        // An invalid QTime gives an empty string, not the placeholder.
        QTest::newRow("no time") << QTime() << "";
    }
    void timeText()
    {
        QFETCH(QTime, time);
        QFETCH(QString, text);
        QCOMPARE(core::timeText(time), text);
    }

    void timeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QTime>("time"); // invalid: the text never rings
        QTest::newRow("morning") << "07:30:00" << QTime(7, 30);
        QTest::newRow("midnight") << "00:00:00" << QTime(0, 0);
        QTest::newRow("last second") << "23:59:59" << QTime(23, 59, 59);
        // Parsing is stricter than isValidWakeTime. 7:30:00 and 07:30 are valid wake times but
        // give no QTime, so such a day never rings. Only exact two-digit HH:mm:ss text parses.
        QTest::newRow("one-digit hour") << "7:30:00" << QTime();
        QTest::newRow("one-digit second") << "07:30:0" << QTime();
        QTest::newRow("no seconds") << "07:30" << QTime();
        QTest::newRow("hour 24") << "24:00:00" << QTime();
        QTest::newRow("second 60") << "07:30:60" << QTime();
        // No trimming is done: a trailing space or a fraction of a second makes the text fail to
        // parse.
        QTest::newRow("space after") << "07:30:00 " << QTime();
        QTest::newRow("milliseconds") << "07:30:00.000" << QTime();
        QTest::newRow("placeholder") << "gg:mm:ss" << QTime();
        QTest::newRow("date") << "2026-12-14" << QTime();
        QTest::newRow("empty") << "" << QTime();
    }
    void timeFromText()
    {
        QFETCH(QString, text);
        QFETCH(QTime, time);
        const QTime parsed = core::timeFromText(text);
        QCOMPARE(parsed.isValid(), time.isValid());
        if (time.isValid()) {
            QCOMPARE(parsed, time);
            // For each text that parses, timeText gives back exactly the input, so the two
            // functions undo each other on the accepted form.
            QCOMPARE(core::timeText(parsed), text);
        }
    }

    // The names follow the calendar's weeks from Monday, as the day slots do.
    void dayName_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("name");
        const QStringList names{"Poniedziałek", "Wtorek", "Środa",    "Czwartek",
                                "Piątek",       "Sobota", "Niedziela"};
        for (int day = 0; day < core::kDaysPerWeek; ++day) {
            // Starting from Monday 2026-12-14, days 0 to 6 walk Monday to Sunday, so dayIndex must
            // map them to 0 to 6 in that order.
            const QDate date = QDate(2026, 12, 14).addDays(day);
            QTest::newRow(qPrintable(date.toString(Qt::ISODate))) << date << names.at(day);
        }
        // A leap day checks that the index follows the weekday and not the day of the month: 29
        // February 2032 must come out as Sunday.
        QTest::newRow("Sunday, a leap day") << QDate(2032, 2, 29) << "Niedziela";
    }
    void dayName()
    {
        QFETCH(QDate, date);
        QFETCH(QString, name);
        QCOMPARE(core::dayName(core::dayIndex(date)), name);
    }

    // What the tray says of the next ring: its tooltip's second line and the skip item.
    void nextAlarmTexts_data()
    {
        QTest::addColumn<QDateTime>("next");
        QTest::addColumn<bool>("kindChosen");
        QTest::addColumn<bool>("skipped");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("item");
        const QDate monday(2026, 12, 14);
        // The tooltip line uses the full lower-case day name and the skip item uses the short one.
        // Both show the time as HH:mm:ss.
        QTest::newRow("Tuesday") << QDateTime(monday.addDays(1), QTime(6, 30)) << true << false
                                 << "Najbliższe budzenie: wtorek 06:30:00"
                                 << "Pomiń najbliższe budzenie (wt 06:30:00)";
        // When the ring is skipped, the item changes to restoring it, for the same moment.
        QTest::newRow("Wednesday, skipped")
            << QDateTime(monday.addDays(2), QTime(23, 59, 59)) << true << true
            << "Najbliższe budzenie: środa 23:59:59" << "Przywróć budzenie (śr 23:59:59)";
        const QStringList shortNames{"pn", "wt", "śr", "czw", "pt", "sob", "nd"};
        const QStringList names{"poniedziałek", "wtorek", "środa",    "czwartek",
                                "piątek",       "sobota", "niedziela"};
        // Tuesday and Wednesday are covered above, so the loop adds the other five days at
        // 00:00:05.
        for (int day : {0, 3, 4, 5, 6}) {
            const QDateTime at(monday.addDays(day), QTime(0, 0, 5));
            QTest::newRow(qPrintable(names.at(day)))
                << at << true << false
                << QStringLiteral("Najbliższe budzenie: %1 00:00:05").arg(names.at(day))
                << QStringLiteral("Pomiń najbliższe budzenie (%1 00:00:05)")
                       .arg(shortNames.at(day));
        }
        // With no next ring, the item keeps its plain label. The line tells "nothing planned"
        // apart from "no kind chosen", and the second case names its own reason.
        QTest::newRow("nothing planned")
            << QDateTime() << true << false << "Brak zaplanowanego budzenia"
            << "Pomiń najbliższe budzenie";
        QTest::newRow("no kind of sound")
            << QDateTime() << false << false << "Budzik nie zadzwoni – nie wybrano rodzaju budzenia"
            << "Pomiń najbliższe budzenie";
    }
    void nextAlarmTexts()
    {
        QFETCH(QDateTime, next);
        QFETCH(bool, kindChosen);
        QFETCH(bool, skipped);
        QTEST(core::nextAlarmLine(next, kindChosen), "line");
        QTEST(core::skipItemText(next, skipped), "item");
    }

    // One wake time skipped once: the week's next after it rings instead.
    void nextWakeTimePastASkip_data()
    {
        QTest::addColumn<QDateTime>("skipped");
        QTest::addColumn<QDateTime>("next");
        // Now is Monday 06:00. The week below has Monday 06:30 and Wednesday 07:15 switched on,
        // and every other day off.
        const QDateTime now(QDate(2026, 12, 14), QTime(6, 0));
        QTest::newRow("nothing skipped") << QDateTime() << QDateTime(now.date(), QTime(6, 30));
        // Skipping Monday's 06:30 moves the answer to the next day that is on, two days later.
        QTest::newRow("the next skipped: Wednesday's")
            << QDateTime(now.date(), QTime(6, 30))
            << QDateTime(now.date().addDays(2), QTime(7, 15));
        // A skip that is not the next ring leaves the next ring as it was.
        QTest::newRow("a later one skipped: no change")
            << QDateTime(now.date().addDays(2), QTime(7, 15))
            << QDateTime(now.date(), QTime(6, 30));
    }
    void nextWakeTimePastASkip()
    {
        QFETCH(QDateTime, skipped);
        core::Week week;
        for (auto& day : week)
            day = {QStringLiteral("06:30:00"), core::kSwitchOff};
        week[0].switchCode = core::kSwitchOn;
        week[2] = {QStringLiteral("07:15:00"), core::kSwitchOn};
        QTEST(core::nextWakeTime(week, QDateTime(QDate(2026, 12, 14), QTime(6, 0)), skipped),
              "next");
    }

    // A snooze waits at most as long as one made now: further ahead it is brought to ten minutes
    // after now's second, never dropped; nearer or gone by it stays as it is.
    void aSnoozeFarAheadIsBroughtNear_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QDateTime>("brought");
        // now has 600 ms, and tenOn is now plus ten minutes with the milliseconds dropped:
        // 07:00:03.600 gives 07:10:03.
        const QDateTime now(QDate(2026, 12, 14), QTime(7, 0, 3, 600));
        const QDateTime tenOn(now.date(), QTime(7, 10, 3));
        QTest::newRow("none") << now << QDateTime() << QDateTime();
        QTest::newRow("just made") << now << tenOn << tenOn;
        QTest::newRow("a minute ahead") << now << now.addSecs(60) << now.addSecs(60);
        // A moment already past is kept, neither dropped nor moved forward.
        QTest::newRow("gone by") << now << now.addSecs(-3600) << now.addSecs(-3600);
        // Even one second past tenOn counts as too far and is pulled back to tenOn exactly.
        QTest::newRow("a second too far") << now << tenOn.addSecs(1) << tenOn;
        QTest::newRow("in 2099") << now << QDateTime(QDate(2099, 1, 1), QTime(6, 0)) << tenOn;
        // With the clock set back a day, the stored tenOn lies a day past the new now plus ten
        // minutes, so it moves to the new now's tenOn.
        QTest::newRow("the clock set back a day") << now.addDays(-1) << tenOn << tenOn.addDays(-1);
        QTest::newRow("the clock set back a second")
            << now.addSecs(-1) << tenOn << tenOn.addSecs(-1);
    }
    void aSnoozeFarAheadIsBroughtNear()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, until);
        QFETCH(QDateTime, brought);
        const core::Snooze snooze{until, QStringLiteral("/muzyka/a.mp3"),
                                  core::ExtraTask::RepeatEvery, 7};
        const core::Snooze clamped = core::clampedSnooze(snooze, now);
        QCOMPARE(clamped.until, brought);
        // Only its moment moves: it rings the same sound with the same task.
        QCOMPARE(clamped.sound, snooze.sound);
        QCOMPARE(clamped.task, snooze.task);
        QCOMPARE(clamped.minutes, snooze.minutes);
    }

    // A stored snooze rings the built-in sound or the chosen file; any other sound becomes the
    // built-in one.
    void aSnoozeRingsAKnownSound_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("rung");
        const QString builtIn = QStringLiteral("/opt/zegarnik/alarm/01.mp3");
        const QString chosen = QStringLiteral("/muzyka/budzik.wav");
        QTest::newRow("the built-in sound") << builtIn << chosen << builtIn;
        QTest::newRow("the chosen file") << chosen << chosen << chosen;
        // Any path other than the built-in sound or the chosen file is replaced, whatever file it
        // names.
        QTest::newRow("another file") << "/etc/shadow" << chosen << builtIn;
        // With no file chosen, even the snooze's former chosen file falls back to the built-in
        // sound.
        QTest::newRow("no file chosen") << chosen << "" << builtIn;
        QTest::newRow("a device") << "/dev/zero" << "" << builtIn;
    }
    void aSnoozeRingsAKnownSound()
    {
        QFETCH(QString, sound);
        QFETCH(QString, chosen);
        const QDateTime until(QDate(2026, 12, 14), QTime(7, 10));
        const core::Snooze snooze{until, sound, core::ExtraTask::SilenceAfter, 3};
        const core::Snooze known = core::snoozeWithKnownSound(
            snooze, QStringLiteral("/opt/zegarnik/alarm/01.mp3"), chosen);
        QTEST(known.sound, "rung");
        QCOMPARE(known.until, until);
        QCOMPARE(known.task, snooze.task);
        QCOMPARE(known.minutes, snooze.minutes);
        // An empty snooze stays invalid after the check, whatever paths are passed in.
        QVERIFY(!core::snoozeWithKnownSound({}, sound, chosen).isValid());
    }

    void switchCode_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint32>("code");
        QTest::newRow("on") << "-2147483630" << core::kSwitchOn;
        QTest::newRow("off") << "255" << core::kSwitchOff;
        QTest::newRow("black") << "0" << 0;
        // -0 parses as 0, an off code, not as the on code.
        QTest::newRow("minus zero") << "-0" << 0;
        // Spaces around the number are ignored.
        QTest::newRow("spaces") << " 255 " << core::kSwitchOff;
        // Any text that does not parse as a whole 32-bit integer loads as on, including fractions
        // and values beyond the range.
        QTest::newRow("not a number") << "abc" << core::kSwitchOn;
        QTest::newRow("beyond 32 bits") << "99999999999" << core::kSwitchOn;
        QTest::newRow("fraction") << "25.5" << core::kSwitchOn;
    }
    void switchCode()
    {
        QFETCH(QString, stored);
        QFETCH(qint32, code);
        QCOMPARE(core::parseSwitchCode(stored), code);
    }

    void toggle()
    {
        QCOMPARE(core::toggledSwitch(core::kSwitchOn), core::kSwitchOff);
        QCOMPARE(core::toggledSwitch(core::kSwitchOff), core::kSwitchOn);
        // An off day of any other colour turns on, not red.
        QCOMPARE(core::toggledSwitch(0), core::kSwitchOn);
        // A day with code 0 is off, so being on is not the same as having a non-zero code.
        QVERIFY(!(core::DaySlot{QStringLiteral("07:00:00"), 0}.isOn()));
    }

    void keys()
    {
        const QStringList keys = core::keys::all();
        // Seventeen keys: a wake-time key and a switch key for each of the seven days, then kind,
        // file and view. The set check below rules out duplicates.
        QCOMPARE(keys.size(), 17);
        QCOMPARE(keys.first(), QStringLiteral("dzien1"));
        QCOMPARE(keys.at(1), QStringLiteral("dzien1Działa"));
        // Each day's time key is followed by its switch key, so day 7's switch sits at index 13.
        QCOMPARE(keys.at(13), QStringLiteral("dzien7Działa"));
        QCOMPARE(keys.mid(14), (QStringList{"rodzaj", "mp3wav", "widok"}));
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 17);
    }

    void view_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("view"); // -1: ignored
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("2") << "2" << 2;
        QTest::newRow("empty") << "" << -1;
        // Only 0, 1 and 2 are accepted. Anything else, including an empty text, is rejected.
        QTest::newRow("7") << "7" << -1;
        QTest::newRow("-1") << "-1" << -1;
        QTest::newRow("x") << "x" << -1;
        // 65537 would wrap to 1 in 16 bits, but it is rejected rather than read as view 1.
        QTest::newRow("beyond 16 bits") << "65537" << -1;
    }
    void view()
    {
        QFETCH(QString, stored);
        QFETCH(int, view);
        // parseView returns an optional, and value_or(-1) turns a rejected text into the column's
        // -1.
        QCOMPARE(core::keys::parseView(stored).value_or(-1), view);
    }
};

QTEST_GUILESS_MAIN(TestScheduleRules)
#include "tst_schedule_rules.moc"
