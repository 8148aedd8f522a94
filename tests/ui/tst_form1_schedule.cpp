/*
 * Builds Form1 on a fake store seeded with a week of wake times, then checks what the window shows
 * and what the store holds after restore, day toggles, the view box and applying the schedule.
 * Most slots are data-driven: each row pairs a stored text with the value expected on screen and
 * the value expected back in the store, so a restore that replaces a bad value must also write the
 * replacement. weekWith lays a row's keys over weekAt's week, so a row names only the key it
 * varies. The fake store's holdAnswers and answerHeld let a test pause the view box's read-back
 * and act before the answer comes. The last slot counts the AlarmClock's nextWakeTimeChanged
 * signals.
 */
#include "alarm/alarmclock.h"
#include "support/formfixture.h"
#include "ui/daylabel.h"
#include "ui/form3.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// Keys of the settings store and their values.
using Values = QMap<QString, QString>;

// The week's slots: restore, switches, the view box and applying the schedule.
class TestForm1Schedule final : public QObject
{
    Q_OBJECT

    // A week at 07:00:00 with these keys stored over it.
    static Values weekWith(const Values& keys)
    {
        // QMap::insert with a whole map replaces the value of any key found in both, so a row's
        // keys win over the default week.
        Values stored = weekAt(QStringLiteral("07:00:00"));
        stored.insert(keys);
        return stored;
    }

private Q_SLOTS:
    // Rows give the stored switch text, the code the form reports, the text written back and the
    // day label's text colour.
    void restoredSwitch_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<qint32>("code");
        QTest::addColumn<QString>("storedAfter");
        QTest::addColumn<QColor>("colour");
        const QColor text = QPalette().color(QPalette::WindowText);
        // 0x80000012 as a signed 32-bit value is -2147483648 + 18 = -2147483630, which is why the
        // hex code and the decimal text describe the same stored switch.
        QTest::newRow("on") << "-2147483630" << qint32(0x80000012) << "-2147483630" << text;
        QTest::newRow("off red") << "255" << qint32(255) << "255" << QColor(255, 0, 0);
        QTest::newRow("off black") << "0" << qint32(0) << "0" << QColor(0, 0, 0);
        // Empty, non-numeric and out-of-range text all fall back to the on code and the store is
        // rewritten with it. 99999999999 is above 2147483647, so it is rejected and not wrapped
        // into 32 bits.
        QTest::newRow("missing") << "" << qint32(0x80000012) << "-2147483630" << text;
        QTest::newRow("not a number") << "abc" << qint32(0x80000012) << "-2147483630" << text;
        QTest::newRow("beyond 32 bits")
            << "99999999999" << qint32(0x80000012) << "-2147483630" << text;
    }
    void restoredSwitch()
    {
        QFETCH(QString, stored);
        QFETCH(qint32, code);
        QFETCH(QString, storedAfter);
        QFETCH(QColor, colour);
        // An empty row leaves the key out of the store entirely rather than storing an empty
        // string. Day index 2 goes with the key dzien3Działa and the label Label1_2: indices are
        // zero-based and keys one-based.
        FormFixture f(stored.isEmpty() ? weekWith({})
                                       : weekWith({{QStringLiteral("dzien3Działa"), stored}}));
        QCOMPARE(f.form->daySwitch(2), code);
        QCOMPARE(f.child<DayLabel>("Label1_2")->palette().color(QPalette::WindowText), colour);
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien3Działa")), storedAfter);
    }

    // Text that already reads as a time is kept as written, even in short forms. Text longer than
    // eight characters is cut to eight first: "06:15:00 rano" becomes "06:15:00" and passes, while
    // "x06:15:00" becomes "x06:15:0" and falls back to 00:00:00. The placeholder is kept.
    void restoredWakeTime_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("exact") << "07:30:00"
                               << "07:30:00";
        QTest::newRow("short form stays") << "7:30:00"
                                          << "7:30:00";
        QTest::newRow("minutes only stays") << "07:30"
                                            << "07:30";
        QTest::newRow("hour 25") << "25:00:00"
                                 << "00:00:00";
        QTest::newRow("cut to 8 then valid") << "06:15:00 rano"
                                             << "06:15:00";
        QTest::newRow("cut to 8 still invalid") << "x06:15:00"
                                                << "00:00:00";
        QTest::newRow("placeholder") << "gg:mm:ss"
                                     << "gg:mm:ss";
    }
    void restoredWakeTime()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        FormFixture f(weekWith({{QStringLiteral("dzien5"), stored}}));
        QCOMPARE(f.form->wakeTime(4), shown);
        // The restored value must also have been written back, so a replaced time does not stay
        // wrong in the store.
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien5")), shown);
    }

    // Monday starts with the default on code and Tuesday is stored as "0", so the two double
    // clicks cover both directions: on to off shows 255, and off to on.
    void doubleClickTogglesAndIsSavedAtOnce()
    {
        FormFixture f(weekWith({{QStringLiteral("dzien2Działa"), QStringLiteral("0")}}));
        Form1& form = *f.form;
        auto* monday = f.child<DayLabel>("Label1_0");
        auto* tuesday = f.child<DayLabel>("Label1_1");

        // A double click writes to the store at once, without waiting for the schedule to be
        // applied.
        QTest::mouseDClick(monday, Qt::LeftButton);
        QCOMPARE(form.daySwitch(0), qint32(255));
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien1Działa")), QStringLiteral("255"));
        // Black (off) turns on, not red.
        QTest::mouseDClick(tuesday, Qt::LeftButton);
        QCOMPARE(form.daySwitch(1), qint32(0x80000012));

        // The view box reads the store back; the toggles survive it.
        QTest::mouseClick(child<QCheckBox>(form, "Check1"), Qt::LeftButton);
        // If the toggles had not been saved, the read-back would have restored the old switches
        // here.
        QCOMPARE(form.daySwitch(0), qint32(255));
        QCOMPARE(form.daySwitch(1), qint32(0x80000012));

        QTest::mouseDClick(monday, Qt::LeftButton);
        QCOMPARE(form.daySwitch(0), qint32(0x80000012));
        // Turning a day back on stores the signed decimal form of 0x80000012.
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien1Działa")), QStringLiteral("-2147483630"));
    }

    // Only "1" and "2" are kept. "1" checks the box and hides Frame2, "2" leaves it partly checked
    // with both frames shown, and anything else is replaced by "0". Frame1 is shown in every case.
    void restoredView_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("scheduleShown");
        QTest::addColumn<bool>("recommendationsShown");
        QTest::addColumn<Qt::CheckState>("state");
        QTest::addColumn<QString>("storedAfter");
        QTest::newRow("0") << "0" << true << true << Qt::Unchecked << "0";
        QTest::newRow("none") << "" << true << true << Qt::Unchecked << "0";
        QTest::newRow("1") << "1" << true << false << Qt::Checked << "1";
        QTest::newRow("2") << "2" << true << true << Qt::PartiallyChecked << "2";
        QTest::newRow("7 ignored") << "7" << true << true << Qt::Unchecked << "0";
        QTest::newRow("x ignored") << "x" << true << true << Qt::Unchecked << "0";
    }
    void restoredView()
    {
        QFETCH(QString, stored);
        QFETCH(bool, scheduleShown);
        QFETCH(bool, recommendationsShown);
        QFETCH(Qt::CheckState, state);
        QFETCH(QString, storedAfter);
        FormFixture f(weekWith({{QStringLiteral("widok"), stored}}));
        QCOMPARE(!f.child<QGroupBox>("Frame1")->isHidden(), scheduleShown);
        QCOMPARE(!f.child<QGroupBox>("Frame2")->isHidden(), recommendationsShown);
        QCOMPARE(f.child<QCheckBox>("Check1")->checkState(), state);
        QCOMPARE(f.fakes.store.read(QStringLiteral("widok")), storedAfter);
    }

    // The view box reads the week back from the store, and the window goes on meanwhile. A save
    // made before the answer came holds the window's week, newer than the answer: the answer is
    // dropped. Either way the window shows what the store holds.
    void theViewBoxShowsTheStoredWeekUnlessASaveCameFirst_data()
    {
        QTest::addColumn<bool>("saveBetween");
        QTest::newRow("nothing saved before the answer") << false;
        QTest::newRow("a day switched off before the answer") << true;
    }
    void theViewBoxShowsTheStoredWeekUnlessASaveCameFirst()
    {
        QFETCH(bool, saveBetween);
        FormFixture f(weekWith({}));
        Form1& form = *f.form;
        // QTRY_COMPARE keeps polling until the first load has filled the field, so the test does
        // not race the initial read.
        QTRY_COMPARE(f.child<QLineEdit>("d1_0")->text(), QStringLiteral("07:00:00"));
        // From here the store's answers are held, so the view box's read-back stays pending while
        // the test acts.
        f.fakes.store.holdAnswers = true;
        // Written behind the program's back.
        const Values edited = weekAt(QStringLiteral("08:00:00"));
        for (auto it = edited.begin(); it != edited.end(); ++it)
            f.fakes.store.write(it.key(), it.value());

        QTest::mouseClick(f.child<QCheckBox>("Check1"), Qt::LeftButton);
        QVERIFY(f.child<QGroupBox>("Frame1")->isVisible());
        // The window still shows its own week because the 08:00:00 answer has not been delivered.
        QCOMPARE(form.wakeTime(0), QStringLiteral("07:00:00"));
        if (saveBetween)
            QTest::mouseDClick(f.child<DayLabel>("Label1_0"), Qt::LeftButton);
        // Exactly one read-back answer must be waiting, whichever row runs.
        QCOMPARE(f.fakes.store.answerHeld(), 1);

        // With a save in between, the window's 07:00:00 week and Monday off are written over the
        // hand edit. Without one, the held 08:00:00 week arrives and is shown.
        const QString shown = saveBetween ? QStringLiteral("07:00:00") : QStringLiteral("08:00:00");
        for (int day = 0; day < 7; ++day) {
            QCOMPARE(form.wakeTime(day), shown);
            QCOMPARE(f.child<QLineEdit>(qPrintable(QStringLiteral("d1_%1").arg(day)))->text(),
                     shown);
            QCOMPARE(f.fakes.store.read(QStringLiteral("dzien%1").arg(day + 1)), shown);
        }
        // Monday's switch follows the same rule: off (255) only if the double click came before
        // the answer.
        QCOMPARE(form.daySwitch(0), saveBetween ? qint32(255) : qint32(0x80000012));
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien1Działa")),
                 saveBetween ? QStringLiteral("255") : QStringLiteral("-2147483630"));
    }

    void viewBoxSwitchesFrames_data()
    {
        // Nothing stored, or grayed; the box itself saves nothing.
        QTest::addColumn<Values>("stored");
        QTest::addColumn<QString>("storedAfter");
        // With nothing stored, "0" is written by the restore and not by the box.
        QTest::newRow("unchecked") << Values() << "0";
        QTest::newRow("grayed") << weekWith({{QStringLiteral("widok"), QStringLiteral("2")}})
                                << "2";
    }
    // Grayed and checked both count as checked: the frames follow the state, not the check.
    void viewBoxSwitchesFrames()
    {
        QFETCH(Values, stored);
        QFETCH(QString, storedAfter);
        FormFixture f(stored);
        auto* check = f.child<QCheckBox>("Check1");
        auto* schedule = f.child<QGroupBox>("Frame1");
        auto* recommendations = f.child<QGroupBox>("Frame2");
        // Before any click both frames are visible, whether the box started unchecked or grayed.
        QVERIFY(schedule->isVisible() && recommendations->isVisible());
        // The first click gives Checked from both starting states, which shows Frame1 and hides
        // Frame2.
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(check->checkState(), Qt::Checked);
        QVERIFY(schedule->isVisible());
        QVERIFY(!recommendations->isVisible());
        // The second click unchecks the box; now the schedule frame hides and the recommendations
        // show.
        QTest::mouseClick(check, Qt::LeftButton);
        QCOMPARE(check->checkState(), Qt::Unchecked);
        QVERIFY(!schedule->isVisible());
        QVERIFY(recommendations->isVisible());
        // The clicks leave widok as the restore left it.
        QCOMPARE(f.fakes.store.read(QStringLiteral("widok")), storedAfter);
    }

    void applyNormalisesSavesAndReadsBack()
    {
        // widok "1" hides Frame2 at start, and the last check shows it stays hidden after the
        // apply's read-back.
        FormFixture f(weekWith({{QStringLiteral("widok"), QStringLiteral("1")}}));
        Form1& form = *f.form;
        // Hour 25 is out of range and "07::00" does not parse, so the apply turns both into
        // 00:00:00. The placeholder and a valid time go through unchanged.
        form.setWakeTime(0, QStringLiteral("25:05:03"));
        form.setWakeTime(1, QStringLiteral("07::00"));
        form.setWakeTime(2, QStringLiteral("gg:mm:ss"));
        form.setWakeTime(3, QStringLiteral("07:05:03"));
        form.setDaySwitch(3, 255);
        // Command2_Click applies the schedule: it normalises the texts, saves them and reads them
        // back, so each expected value is checked both on the form and in the store.
        form.Command2_Click();
        const QStringList expected{"00:00:00", "00:00:00", "gg:mm:ss", "07:05:03"};
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(form.wakeTime(i), expected[i]);
            QCOMPARE(f.fakes.store.read(QStringLiteral("dzien%1").arg(i + 1)), expected[i]);
        }
        QCOMPARE(form.daySwitch(3), qint32(255));
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien4Działa")), QStringLiteral("255"));
        QVERIFY(child<QGroupBox>(form, "Frame2")->isHidden());
    }

    void numericFieldsTakeDigitsOnly_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("silence minutes") << "Text1";
        QTest::newRow("repeat minutes") << "Text2";
    }
    // The field is enabled and focused first so the key events reach it. It starts fully selected,
    // so whatever is accepted first replaces the selection.
    void numericFieldsTakeDigitsOnly()
    {
        QFETCH(QString, field);
        FormFixture f;
        auto* edit = f.form->findChild<QLineEdit*>(field);
        edit->setEnabled(true);
        edit->setFocus();
        edit->selectAll();
        // The dropped characters leave the selection, so the first digit replaces it.
        QTest::keyClicks(edit, QStringLiteral("a 4-"));
        // A key with no key code but the text "ł" checks that letters outside ASCII are dropped as
        // well.
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QStringLiteral("ł"),
                            Qt::NoModifier);
        // Escape must not clear the field or undo the accepted "4", so the following "2" makes
        // "42".
        QTest::keyClick(edit, Qt::Key_Escape);
        QTest::keyClicks(edit, QStringLiteral("2"));
        QCOMPARE(edit->text(), QStringLiteral("42"));
        // Backspace still works on digits: "42" becomes "4".
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("4"));
    }

    // However many days a change touches, the alarm hears of the new week once.
    void aChangeReachesTheAlarmOnce_data()
    {
        // The clock stands at Monday 06:00. Each row's expected next wake time follows from the
        // changed week: for example, three days at 00:00:00 put Monday's wake before 06:00, so the
        // next one is Tuesday at 00:00.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QDateTime>("next");
        const QDate monday(2026, 12, 14);
        // Monday off, from 07:00:00 to 06:30:15.
        QTest::newRow("the editor's OK") << "editor" << QDateTime(monday.addDays(1), QTime(7, 0));
        // Three days' texts become 00:00:00.
        QTest::newRow("applying the schedule")
            << "apply" << QDateTime(monday.addDays(1), QTime(0, 0));
        // Every day at 08:00:00 and Monday off, written behind the program's back.
        QTest::newRow("the view box after a hand edit")
            << "view" << QDateTime(monday.addDays(1), QTime(8, 0));
    }
    void aChangeReachesTheAlarmOnce()
    {
        QFETCH(QString, change);
        QFETCH(QDateTime, next);
        // The form is built by hand rather than through FormFixture so the store is filled, the
        // sound kind stored and the clock set before load runs.
        FakeServices fakes;
        const auto week = weekWith({});
        for (auto it = week.begin(); it != week.end(); ++it)
            fakes.store.write(it.key(), it.value());
        fakes.store.write(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));
        fakes.store.write(QStringLiteral("widok"), QStringLiteral("1"));
        fakes.clock.set(QDateTime(QDate(2026, 12, 14), QTime(6, 0)));
        Form1 form(fakes.services());
        QVERIFY(form.load());
        form.show();
        auto* alarm = form.findChild<AlarmClock*>();
        // The texts are changed before the spy exists, so only the apply itself is counted.
        if (change == QLatin1String("apply")) {
            for (int day = 0; day < 3; ++day)
                form.setWakeTime(day, QStringLiteral("25:00:00"));
        }
        // Created right before the change so that load and setup emissions are not counted.
        QSignalSpy told(alarm, &AlarmClock::nextWakeTimeChanged);
        if (change == QLatin1String("editor")) {
            form.d1_Click(0);
            Form3* editor = nullptr;
            // The editor opened by d1_Click is looked up among the top-level windows. If several
            // Form3 windows are open, the last one found is used.
            for (auto* window : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<Form3*>(window))
                    editor = found;
            }
            QVERIFY(editor);
            child<QLineEdit>(*editor, "Text1")->setText(QStringLiteral("06"));
            child<QLineEdit>(*editor, "Text2")->setText(QStringLiteral("30"));
            child<QLineEdit>(*editor, "Text3")->setText(QStringLiteral("15"));
            // Checking Check1 in the editor turns Monday off, which is why the next wake time is
            // Tuesday's 07:00.
            child<QCheckBox>(*editor, "Check1")->setChecked(true);
            QTest::mouseClick(child<QPushButton>(*editor, "Command1"), Qt::LeftButton);
            QCOMPARE(form.wakeTime(0), QStringLiteral("06:30:15"));
        } else if (change == QLatin1String("apply")) {
            form.Command2_Click();
        } else {
            const auto week = weekAt(QStringLiteral("08:00:00"));
            for (auto it = week.begin(); it != week.end(); ++it)
                fakes.store.write(it.key(), it.value());
            // Monday is switched off in the store as well, behind the program's back, together
            // with the 08:00:00 week.
            fakes.store.write(QStringLiteral("dzien1Działa"), QStringLiteral("255"));
            QTest::mouseClick(child<QCheckBox>(form, "Check1"), Qt::LeftButton);
            // The read-back is not held here, so QTRY_COMPARE waits until the answer arrives.
            QTRY_COMPARE(form.wakeTime(6), QStringLiteral("08:00:00"));
        }
        // One emission whether the change touched one day, three days or the whole week.
        QCOMPARE(told.size(), 1);
        QCOMPARE(alarm->nextWakeTime(), next);
    }
};

QTEST_MAIN(TestForm1Schedule)
#include "tst_form1_schedule.moc"
