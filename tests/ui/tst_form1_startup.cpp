/*
 * Checks how Form1 starts, saves and ends, each test building it over FakeServices so that store,
 * player, clock, wake, messages and tray are fakes that record what reaches them. Every test calls
 * load() first: it fills a store missing its first day with the defaults firstRunStore lists and
 * commits them, otherwise restores schedule, kind, path and snooze from it, and returns false for
 * a second copy without touching anything. Later steps show the window and drive it by clicks or
 * by calling its handlers directly. The checks then read the fakes' records: store values and
 * commit counts, the order of player calls, shown message boxes and the ended signal.
 */
#include "core/appversion.h"
#include "support/formfixture.h"
#include "ui/daylabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Start-up, the store's contents, the exit question and the close to the tray.
class TestForm1Startup final : public QObject
{
    Q_OBJECT

    static QMap<QString, QString> firstRunStore()
    {
        // The exact store a first run leaves: seven wake times, seven switches, then kind, file
        // and view, 17 keys in all, the count the schedule-only test expects.
        QMap<QString, QString> values;
        for (int day = 1; day <= 7; ++day) {
            // "gg:mm:ss" stands for a day with no time set; the second-start test shows it
            // survives a reload instead of becoming 00:00:00.
            values.insert(QStringLiteral("dzien%1").arg(day), QStringLiteral("gg:mm:ss"));
            // The decimal text of the int32 0x80000012 that daySwitch returns on a first run:
            // -2147483648 + 18 = -2147483630, so store and form hold the same bits.
            values.insert(QStringLiteral("dzien%1Działa").arg(day), QStringLiteral("-2147483630"));
        }
        // An empty kind means no sound is chosen, and an empty file goes with it.
        values.insert(QStringLiteral("rodzaj"), QString());
        values.insert(QStringLiteral("mp3wav"), QString());
        values.insert(QStringLiteral("widok"), QStringLiteral("0"));
        return values;
    }

private Q_SLOTS:
    void firstRunShowsCreationStateAndStoresEveryKey()
    {
        FakeServices fakes;
        Form1 form(fakes.services());
        // load() returns true only for the sole running copy; the second-copy test covers false.
        QVERIFY(form.load());

        QCOMPARE(fakes.store.values(), firstRunStore());
        // At least one commit, not exactly one, so only that the defaults reached the disk is
        // checked.
        QVERIFY(fakes.store.commits >= 1);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(form.wakeTime(i), QStringLiteral("gg:mm:ss"));
            // The cast makes both sides qint32; the literal alone would be an unsigned int and the
            // compare would not build.
            QCOMPARE(form.daySwitch(i), qint32(0x80000012));
        }
        QCOMPARE(child<QComboBox>(form, "rodzaj")->currentText(), QString());
        // The path field and both buttons stay shown on a first run, matching the "no kind" row of
        // restoreKindAndPath where the path is visible.
        for (const char* name : {"path", "browse", "hearit"})
            QVERIFY2(!child<QWidget>(form, name)->isHidden(), name);
        QVERIFY(child<QRadioButton>(form, "Option1")->isChecked());
        for (const char* name : {"Text1", "Text2"}) {
            auto* field = child<QLineEdit>(form, name);
            QCOMPARE(field->text(), QStringLiteral("1"));
            QVERIFY(!field->isEnabled());
        }
        QCOMPARE(child<QCheckBox>(form, "Check1")->checkState(), Qt::Unchecked);
        // The player gets an empty file, then the flag is cleared and it is stopped, in this
        // order, so nothing rings at start.
        QCOMPARE(fakes.player.calls,
                 (QStringList{"SetPlayerFile()", "ClearPlayerFlag", "StopPlayer"}));
        QVERIFY(!fakes.player.playing);
    }

    void secondStartKeepsUnsetDaysAndRestoresNothingElse()
    {
        FakeServices fakes;
        {
            // The inner scope destroys the first form before the second is built, so the second
            // reads only what the first left in the shared fakes.
            Form1 first(fakes.services());
            QVERIFY(first.load());
        }
        Form1 second(fakes.services());
        QVERIFY(second.load());
        // The placeholder stays "not set" rather than turning into a midnight alarm.
        for (int i = 0; i < 7; ++i)
            QCOMPARE(second.wakeTime(i), QStringLiteral("gg:mm:ss"));
        // A reload of a first-run store writes back the same 17 values.
        QCOMPARE(fakes.store.values(), firstRunStore());
        // View 0 equals the state of creation: both frames stay shown.
        QVERIFY(!child<QGroupBox>(second, "Frame1")->isHidden());
        QVERIFY(!child<QGroupBox>(second, "Frame2")->isHidden());
    }

    // Without "dzien1" the store counts as empty: the stored Tuesday time, kind and view 1 are all
    // replaced by the defaults.
    void storeWithoutFirstDayIsAFirstRun()
    {
        FakeServices fakes;
        fakes.store.write(QStringLiteral("dzien2"), QStringLiteral("06:00:00"));
        fakes.store.write(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));
        fakes.store.write(QStringLiteral("widok"), QStringLiteral("1"));
        Form1 form(fakes.services());
        QVERIFY(form.load());
        QCOMPARE(fakes.store.values(), firstRunStore());
    }

    // With "dzien1" present the load restores instead; days missing from the store come up as
    // 00:00:00, and the other keys are filled in to make 17.
    void storeWithOnlyTheScheduleKeepsKindPathAndView()
    {
        FakeServices fakes;
        fakes.store.write(QStringLiteral("dzien1"), QStringLiteral("06:30:00"));
        Form1 form(fakes.services());
        QVERIFY(form.load());
        QCOMPARE(form.wakeTime(0), QStringLiteral("06:30:00"));
        QCOMPARE(form.wakeTime(1), QStringLiteral("00:00:00"));
        QCOMPARE(fakes.store.values().size(), 17);
        QCOMPARE(fakes.store.read(QStringLiteral("rodzaj")), QString());
        QCOMPARE(fakes.store.read(QStringLiteral("widok")), QStringLiteral("0"));
        QCOMPARE(fakes.store.read(QStringLiteral("dzien4Działa")), QStringLiteral("-2147483630"));
    }

    void restoreKindAndPath_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("shownKind");
        QTest::addColumn<QString>("shownPath");
        QTest::addColumn<bool>("pathVisible");
        // The file the player holds: only one that would ring.
        QTest::addColumn<QString>("prepared");
        // A path with a non-ASCII letter and a space must come through unchanged into the field,
        // the tooltip and the player.
        QTest::newRow("chosen file") << "Plik MP3/WAV/MID"
                                     << "/muzyka/budzik ł.mp3"
                                     << "Plik MP3/WAV/MID"
                                     << "/muzyka/budzik ł.mp3" << true << "/muzyka/budzik ł.mp3";
        QTest::newRow("built-in") << "Dźwięk zegarnika"
                                  << ""
                                  << "Dźwięk zegarnika"
                                  << "" << false << "";
        // The built-in sound keeps a stored file in the hidden field but prepares no file in the
        // player.
        QTest::newRow("built-in, a file stored") << "Dźwięk zegarnika"
                                                 << "/muzyka/noc.wav"
                                                 << "Dźwięk zegarnika"
                                                 << "/muzyka/noc.wav" << false << "";
        // An unknown kind is shown as the empty choice, the path stays visible, and the store's
        // kind is rewritten to empty.
        QTest::newRow("unknown kind") << "Dzwonek"
                                      << "/a.mp3"
                                      << ""
                                      << "/a.mp3" << true << "";
        QTest::newRow("no kind") << ""
                                 << ""
                                 << ""
                                 << "" << true << "";
    }
    void restoreKindAndPath()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QString, shownKind);
        QFETCH(QString, shownPath);
        QFETCH(bool, pathVisible);
        FakeServices fakes;
        // Writing "dzien1" makes load take the restore path instead of the first-run one.
        fakes.store.write(QStringLiteral("dzien1"), QStringLiteral("07:00:00"));
        fakes.store.write(QStringLiteral("rodzaj"), kind);
        fakes.store.write(QStringLiteral("mp3wav"), file);
        Form1 form(fakes.services());
        QVERIFY(form.load());

        auto* path = child<QLineEdit>(form, "path");
        QCOMPARE(child<QComboBox>(form, "rodzaj")->currentText(), shownKind);
        QCOMPARE(path->text(), shownPath);
        QCOMPARE(path->toolTip(), shownPath);
        QCOMPARE(!path->isHidden(), pathVisible);
        QCOMPARE(!child<QPushButton>(form, "browse")->isHidden(), pathVisible);
        QVERIFY(!child<QPushButton>(form, "hearit")->isHidden());
        // The player holds the restored file that would ring, and stays silent.
        QFETCH(QString, prepared);
        // Only the last three calls are compared, so whatever the player was told earlier in load
        // does not matter.
        QCOMPARE(fakes.player.calls.mid(fakes.player.calls.size() - 3),
                 (QStringList{QStringLiteral("SetPlayerFile(%1)").arg(prepared), "ClearPlayerFlag",
                              "StopPlayer"}));
        QVERIFY(!fakes.player.playing);
        QCOMPARE(fakes.store.read(QStringLiteral("rodzaj")), shownKind);
    }

    // A snooze as a hand edit may leave it: brought to ten minutes from the start, ringing a
    // sound the program could have chosen, and stored so at once.
    void aStoredSnoozeIsMadeSafeAndSaved_data()
    {
        QTest::addColumn<QString>("sound");
        QTest::addColumn<QString>("kept");
        QTest::newRow("the chosen file") << "/muzyka/a.mp3"
                                         << "/muzyka/a.mp3";
        QTest::newRow("another file") << "/etc/passwd"
                                      << "/opt/zegarnik/alarm/01.mp3";
    }
    void aStoredSnoozeIsMadeSafeAndSaved()
    {
        QFETCH(QString, sound);
        FakeServices fakes;
        // The clock stands at 23:05:17.400, and a snooze stored far in the future is brought to
        // 23:15:17: ten minutes on, the milliseconds dropped.
        fakes.clock.set(QDateTime(QDate(2026, 12, 7), QTime(23, 5, 17, 400)));
        fakes.store.write(QStringLiteral("dzien1"), QStringLiteral("07:00:00"));
        fakes.store.write(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));
        fakes.store.write(QStringLiteral("mp3wav"), QStringLiteral("/muzyka/a.mp3"));
        fakes.store.write(QStringLiteral("drzemka"), QStringLiteral("2099-01-01T06:00:00"));
        // A sound equal to the chosen "mp3wav" file is kept; any other is replaced by the built-in
        // alarm file.
        fakes.store.write(QStringLiteral("drzemkaplik"), sound);
        Form1 form(fakes.services());
        QVERIFY(form.load());
        QCOMPARE(fakes.store.read(QStringLiteral("drzemka")),
                 QStringLiteral("2026-12-07T23:15:17"));
        QTEST(fakes.store.read(QStringLiteral("drzemkaplik")), "kept");
        // The wake is set to 23:14:57, twenty seconds before the stored snooze time.
        QCOMPARE(fakes.wake.current(), QDateTime(QDate(2026, 12, 7), QTime(23, 14, 57)));
    }

    void activationSetsTitleAndRereadsTheStoredPath()
    {
        FakeServices fakes;
        fakes.clock.set(QDateTime(QDate(2026, 12, 7), QTime(23, 5, 17)));
        fakes.store.write(QStringLiteral("dzien1"), QStringLiteral("07:00:00"));
        fakes.store.write(QStringLiteral("rodzaj"), QStringLiteral("Plik MP3/WAV/MID"));
        fakes.store.write(QStringLiteral("mp3wav"), QStringLiteral("/a.mp3"));
        Form1 form(fakes.services());
        QVERIFY(form.load());
        // The title stays empty until the window is shown; showing sets it from the clock.
        QCOMPARE(form.windowTitle(), QString());
        fakes.store.write(QStringLiteral("mp3wav"), QStringLiteral("/b.wav"));
        // From here the fake store holds its answers, so the reread started by show() is still
        // pending when the title is checked.
        fakes.store.holdAnswers = true;
        form.show();
        QCOMPARE(form.windowTitle(),
                 QStringLiteral("23:05:17 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        // The window goes on before the store answers, and shows the stored path once it has.
        QCOMPARE(child<QLineEdit>(form, "path")->text(), QStringLiteral("/a.mp3"));
        // Exactly one read was held; once it is answered the field shows the path written after
        // load.
        QCOMPARE(fakes.store.answerHeld(), 1);
        QCOMPARE(child<QLineEdit>(form, "path")->text(), QStringLiteral("/b.wav"));
    }

    // Only the start may wait for the store's answer: later the window asks and goes on, whatever
    // it does, so a store stuck on its disk never stops it.
    void afterTheStartTheWindowNeverWaitsForTheStore()
    {
        FakeServices fakes;
        fakes.store.write(QStringLiteral("dzien1"), QStringLiteral("07:00:00"));
        fakes.store.write(QStringLiteral("rodzaj"), QStringLiteral("Plik MP3/WAV/MID"));
        fakes.store.write(QStringLiteral("mp3wav"), QStringLiteral("/a.mp3"));
        Form1 form(fakes.services());
        QVERIFY(form.load());
        QVERIFY(fakes.store.reads > 0);
        // Reads are reset after load, so only reads made once the window runs count toward the
        // zero at the end.
        fakes.store.reads = 0;

        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* view = child<QCheckBox>(form, "Check1");
        QTest::mouseClick(view, Qt::LeftButton);
        // A double click on Label1_2 switches day index 2 off, which the final check sees as 255.
        QTest::mouseDClick(child<DayLabel>(form, "Label1_2"), Qt::LeftButton);
        QTest::mouseClick(view, Qt::LeftButton);
        // Answer 7 keeps the program running, so the window can be hidden and shown again.
        fakes.messages.setNextAnswer(7);
        QTest::mouseClick(child<QPushButton>(form, "Command3"), Qt::LeftButton);
        form.hide();
        form.show();
        // Waiting lets queued events run, so a late read of the store would still be counted.
        QTest::qWait(20);
        QCOMPARE(fakes.store.reads, 0);
        QCOMPARE(form.daySwitch(2), qint32(255));
    }

    void secondCopyEndsWithoutTouchingAnything()
    {
        FakeServices fakes;
        fakes.store.write(QStringLiteral("dzien1"), QStringLiteral("07:00:00"));
        // The write made to seed the store is not counted, so any write by load would show.
        fakes.store.writes = 0;
        fakes.instance.onlyCopy = false;
        Form1 form(fakes.services());
        QVERIFY(!form.load());
        QCOMPARE(fakes.store.writes, 0);
        QCOMPARE(fakes.store.commits, 0);
        QVERIFY(fakes.player.calls.isEmpty());
        QVERIFY(form.isHidden());
    }

    void exitQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        // The fake message box returns 6 or 7; only 6 ends the program.
        QTest::newRow("yes") << 6 << true;
        QTest::newRow("no") << 7 << false;
    }
    void exitQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, ends);
        FakeServices fakes;
        Form1 form(fakes.services());
        QVERIFY(form.load());
        form.show();
        QSignalSpy ended(&form, &Form1::ended);
        // Taken after load and show, so only the commit made by the exit button is counted.
        const int commitsBefore = fakes.store.commits;
        // Day index 3 is stored as "dzien4Działa", since the keys number the days from 1.
        form.setDaySwitch(3, 255);
        fakes.messages.setNextAnswer(answer);

        QTest::mouseClick(child<QPushButton>(form, "Command3"), Qt::LeftButton);

        QCOMPARE(fakes.messages.shown.size(), 1);
        QCOMPARE(fakes.messages.shown[0].text,
                 QStringLiteral("Czy na pewno chcesz wyłączyć program?"));
        QCOMPARE(fakes.messages.shown[0].title,
                 QStringLiteral("Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        QCOMPARE(fakes.messages.shown[0].style, 36);
        // Saved whatever the answer.
        QCOMPARE(fakes.store.commits, commitsBefore + 1);
        QCOMPARE(fakes.store.read(QStringLiteral("dzien4Działa")), QStringLiteral("255"));
        QCOMPARE(ended.size(), ends ? 1 : 0);
        QCOMPARE(form.hasEnded(), ends);
        // The timer stops only when the program ends.
        QCOMPARE(form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive(), !ends);
        QVERIFY(form.isVisible());

        // After the end no handler acts: a close request writes nothing and adds nothing.
        if (ends) {
            const int commits = fakes.store.commits;
            form.close();
            // Command2_Click is called directly, since the button lies outside the client area and
            // cannot be clicked.
            form.Command2_Click();
            QCOMPARE(fakes.store.commits, commits);
        }
    }

    void closeHidesAndKeepsRunning()
    {
        FakeServices fakes;
        Form1 form(fakes.services());
        QVERIFY(form.load());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QSignalSpy ended(&form, &Form1::ended);
        // close() returns false: the window hides instead, the timer keeps running and no question
        // is asked.
        QVERIFY(!form.close());
        QVERIFY(form.isHidden());
        QCOMPARE(ended.size(), 0);
        QVERIFY(form.findChild<QTimer*>(QStringLiteral("Timer1"))->isActive());
        QVERIFY(fakes.messages.shown.isEmpty());
    }

    void windowGeometry()
    {
        FakeServices fakes;
        Form1 form(fakes.services());
        QVERIFY(form.load());
        // Minimum and maximum size are equal, so the 280×278 size is fixed.
        QCOMPARE(form.size(), QSize(280, 278));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        QVERIFY(!(form.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
        form.show();
        QCOMPARE(form.focusWidget(), child<QPushButton>(form, "Command1"));
        // Every visible control lies inside the client area; the two helper buttons do not.
        for (auto* widget : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const bool inside = form.rect().contains(widget->geometry());
            const bool helper = widget->objectName() == QLatin1String("foka") ||
                                widget->objectName() == QLatin1String("Command2");
            // Child windows are skipped, since their geometry does not lie in the form's
            // coordinates.
            if (widget->isWindow())
                continue;
            // "inside != helper" checks both ways at once: ordinary controls inside the client
            // area, "foka" and "Command2" outside it.
            QVERIFY2(inside != helper, qPrintable(widget->objectName()));
        }
    }
};

QTEST_MAIN(TestForm1Startup)
#include "tst_form1_startup.moc"
