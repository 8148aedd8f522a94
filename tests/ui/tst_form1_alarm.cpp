#include "core/appversion.h"
#include "support/formfixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QWindow>

// The clock tick, the ring, "UCISZ" and the silence and repeat options, on a fake clock.
class TestForm1Alarm final : public QObject
{
    Q_OBJECT

    static const QDate kMonday;

    static QMap<QString, QString> stored(const QString& kind, const QString& file)
    {
        QMap<QString, QString> values = weekAt(QStringLiteral("07:00:00"));
        values.insert(QStringLiteral("rodzaj"), kind);
        values.insert(QStringLiteral("mp3wav"), file);
        return values;
    }

    struct Fixture : FormFixture
    {
        explicit Fixture(const QString& kind = QStringLiteral("Dźwięk zegarnika"),
                         const QString& file = {})
            : FormFixture(stored(kind, file), QDateTime(kMonday, QTime(6, 59, 50, 5)))
        {
            fakes.player.calls.clear();
        }

        // One timer tick at the given time of the current date.
        void tickAt(const QTime& time)
        {
            fakes.clock.set(QDateTime(fakes.clock.now().date(), time));
            form->Timer1_Timer();
        }
        void ringNow() { tickAt(QTime(7, 0, 0, 5)); }

        void fire(const char* timer)
        {
            QVERIFY(QMetaObject::invokeMethod(child<QTimer>(timer), "timeout"));
        }
        int rings() const { return int(fakes.player.calls.count(QStringLiteral("StartPlayer"))); }
        // Every notification sent into the slot, in order.
        QList<platform::Notifier::Notification> sentTo(const QString& slot) const
        {
            QList<platform::Notifier::Notification> sent;
            for (const auto& [to, notification] : fakes.notifier.sent) {
                if (to == slot)
                    sent.append(notification);
            }
            return sent;
        }
        // Takes the window out of sight as a desktop does ("active" leaves it in front), and
        // back into sight, active.
        void goOutOfSight(const QString& how)
        {
            if (how == QLatin1String("hidden")) {
                form->hide();
            } else if (how == QLatin1String("minimised")) {
                form->showMinimized();
            } else if (how == QLatin1String("another window")) {
                other = std::make_unique<QWidget>();
                other->show();
                other->activateWindow();
                QVERIFY(QTest::qWaitForWindowActive(other.get()));
                QVERIFY(!form->isActiveWindow());
            } else if (how == QLatin1String("the editor")) {
                form->d1_Click(0);
                QVERIFY(QTest::qWaitFor([&] {
                    const QWidget* active = QApplication::activeWindow();
                    return active && active->objectName() == QLatin1String("Form3");
                }));
                QVERIFY(!form->isActiveWindow());
            }
        }
        void comeBack()
        {
            form->showNormal();
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
        }
        int ringNotices() const { return int(sentTo(QStringLiteral("ring")).size()); }
        bool optionsDisabled()
        {
            for (const char* name : {"Option1", "cbucisz", "cbpowtorz", "Text1", "Text2"}) {
                if (child<QWidget>(name)->isEnabled())
                    return false;
            }
            return true;
        }

        // A window of another program, active while the main window is not.
        std::unique_ptr<QWidget> other;
    };

private Q_SLOTS:
    void titleShowsTheTimeAlsoWhileHidden()
    {
        Fixture f;
        f.tickAt(QTime(23, 5, 17, 5));
        QCOMPARE(f.form->windowTitle(),
                 QStringLiteral("23:05:17 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        f.form->hide();
        f.tickAt(QTime(23, 5, 18, 5));
        QCOMPARE(f.form->windowTitle(),
                 QStringLiteral("23:05:18 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        // The hidden window's own title follows too, as the desktop sees it.
        QVERIFY(f.form->windowHandle());
        QCOMPARE(f.form->windowHandle()->title(),
                 QStringLiteral("23:05:18 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
    }

    void ringsOnTheSecondAndEnterSilences()
    {
        Fixture f;
        f.tickAt(QTime(6, 59, 59, 5));
        QCOMPARE(f.rings(), 0);
        // The second before readied the sound that rings.
        QCOMPARE(f.fakes.player.calls, QStringList{"SetPlayerFile(/opt/zegarnik/alarm/01.mp3)"});
        f.ringNow();
        QCOMPARE(f.fakes.player.calls,
                 (QStringList{"SetPlayerFile(/opt/zegarnik/alarm/01.mp3)",
                              "SetPlayerFile(/opt/zegarnik/alarm/01.mp3)", "ClearPlayerFlag",
                              "StopPlayer", "StartPlayer"}));
        QVERIFY(f.fakes.player.playing);
        QVERIFY(f.optionsDisabled());
        auto* ucisz = f.child<QPushButton>("Command1");
        QVERIFY(ucisz->isDefault());
        QVERIFY(ucisz->isEnabled());

        f.tickAt(QTime(7, 0, 1, 5));
        QCOMPARE(f.rings(), 1);

        const int commits = f.fakes.store.commits;
        // The sound stops first, then the save.
        QList<bool> playingAtSave;
        f.fakes.store.onCommit = [&] { playingAtSave << f.fakes.player.playing; };
        f.child<QWidget>("foka")->setFocus();
        QTest::keyClick(f.form.get(), Qt::Key_Return);
        QVERIFY(!f.fakes.player.playing);
        QCOMPARE(f.fakes.store.commits, commits + 1);
        QCOMPARE(playingAtSave, QList<bool>{false});
        f.fakes.store.onCommit = {};
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
        QVERIFY(f.child<QWidget>("cbucisz")->isEnabled());
        QVERIFY(!f.child<QWidget>("Text1")->isEnabled());
        QVERIFY(f.fakes.messages.shown.isEmpty());
    }

    // During a ring D snoozes it, while Enter and Space still press "UCISZ", which has the focus;
    // at any other time D does nothing. The snooze is stored for the next run.
    void keysDuringAndOutsideARing_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("key");
        // The key silenced something; the stored snoozed moment afterwards (empty: none).
        QTest::addColumn<bool>("silences");
        QTest::addColumn<QString>("snoozedUntil");
        const int d = Qt::Key_D;
        const QStringList ring{"07:00:00"};
        QTest::newRow("D before a ring") << QStringList{} << d << false << QString();
        QTest::newRow("D during a ring") << ring << d << true << "2026-12-14T07:10:00";
        QTest::newRow("Enter during a ring") << ring << int(Qt::Key_Return) << true << QString();
        QTest::newRow("Space during a ring") << ring << int(Qt::Key_Space) << true << QString();
        QTest::newRow("D after UCISZ")
            << QStringList{"07:00:00", "UCISZ"} << d << false << QString();
        QTest::newRow("D while snoozed")
            << QStringList{"07:00:00", "D", "07:05:00"} << d << false << "2026-12-14T07:10:00";
        QTest::newRow("D during the snoozed ring")
            << QStringList{"07:00:00", "D", "07:09:59", "07:10:00"} << d << true
            << "2026-12-14T07:20:00";
        QTest::newRow("Enter while snoozed")
            << QStringList{"07:00:00", "D"} << int(Qt::Key_Return) << true << QString();
    }
    void keysDuringAndOutsideARing()
    {
        QFETCH(QStringList, before);
        QFETCH(int, key);
        QFETCH(bool, silences);
        QFETCH(QString, snoozedUntil);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        auto* ucisz = f.child<QPushButton>("Command1");
        const auto press = [&f](int pressed) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : f.form.get(), Qt::Key(pressed));
        };
        for (const QString& step : before) {
            if (step == QLatin1String("D"))
                press(Qt::Key_D);
            else if (step == QLatin1String("UCISZ"))
                QTest::mouseClick(ucisz, Qt::LeftButton);
            else
                f.tickAt(QTime::fromString(step, QStringLiteral("HH:mm:ss")).addMSecs(5));
        }
        // The letter is taken only while a ring plays.
        auto* snoozeKey = f.child<QShortcut>("snoozeKey");
        QCOMPARE(snoozeKey->isEnabled(), f.fakes.player.playing);
        const int commits = f.fakes.store.commits;
        const int rings = f.rings();
        press(key);
        QVERIFY(!snoozeKey->isEnabled());
        QVERIFY(!f.fakes.player.playing);
        QCOMPARE(f.rings(), rings);
        QCOMPARE(f.fakes.store.read(QStringLiteral("drzemka")), snoozedUntil);
        QCOMPARE(f.fakes.store.values().contains(QStringLiteral("drzemkaplik")),
                 !snoozedUntil.isEmpty());
        // Silenced as by "UCISZ": saved, the options free again.
        QCOMPARE(f.fakes.store.commits > commits, silences);
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
    }

    // A snooze keeps the ring's sound and extra task in the store, where the next run finds them.
    void aSnoozeStoresTheRingsSoundAndTask()
    {
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), QStringLiteral("/muzyka/budzik.wav"));
        f.fakes.files.existing.insert(QStringLiteral("/muzyka/budzik.wav"));
        f.child<QRadioButton>("cbucisz")->setChecked(true);
        f.child<QLineEdit>("Text1")->setText(QStringLiteral("7"));
        f.ringNow();
        QVERIFY(f.fakes.player.playing);
        f.form->Drzemka_Click();
        QVERIFY(!f.fakes.player.playing);
        const auto& stored = f.fakes.store.values();
        QCOMPARE(stored.value(QStringLiteral("drzemka")), QStringLiteral("2026-12-14T07:10:00"));
        QCOMPARE(stored.value(QStringLiteral("drzemkaplik")), QStringLiteral("/muzyka/budzik.wav"));
        QCOMPARE(stored.value(QStringLiteral("drzemkazadanie")), QStringLiteral("2"));
        QCOMPARE(stored.value(QStringLiteral("drzemkaminuty")), QStringLiteral("7"));
        // "UCISZ" ends the snooze: its keys go.
        f.form->Command1_Click();
        for (const char* key : {"drzemka", "drzemkaplik", "drzemkazadanie", "drzemkaminuty"})
            QVERIFY2(!f.fakes.store.values().contains(QString::fromLatin1(key)), key);
    }

    // The player is built a moment before the ring, never otherwise.
    void playerPreparedJustBeforeTheWakeTime_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("switchCode");
        QTest::addColumn<int>("prepared");
        QTest::newRow("built-in sound") << "Dźwięk zegarnika"
                                        << "-2147483630" << 1;
        QTest::newRow("chosen file") << "Plik MP3/WAV/MID"
                                     << "-2147483630" << 1;
        QTest::newRow("day switched off") << "Dźwięk zegarnika"
                                          << "255" << 0;
        QTest::newRow("no kind chosen") << ""
                                        << "-2147483630" << 0;
    }
    void playerPreparedJustBeforeTheWakeTime()
    {
        QFETCH(QString, kind);
        QFETCH(QString, switchCode);
        QFETCH(int, prepared);
        Fixture f(kind, QStringLiteral("/home/u/budzik.wav"));
        f.form->setDaySwitch(0, switchCode.toInt());
        f.tickAt(QTime(6, 59, 56, 5));
        QCOMPARE(f.fakes.player.prepared, 0);
        f.tickAt(QTime(6, 59, 57, 5));
        QCOMPARE(f.fakes.player.prepared, prepared);
        QCOMPARE(f.rings(), 0);
    }

    void ringsWhileHiddenAndStaysHidden()
    {
        Fixture f;
        f.form->hide();
        f.ringNow();
        QCOMPARE(f.rings(), 1);
        QVERIFY(f.form->isHidden());
    }

    void noRing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("switchCode");
        QTest::addColumn<QString>("wake");
        QTest::newRow("day switched off") << "Dźwięk zegarnika"
                                          << "255"
                                          << "07:00:00";
        QTest::newRow("day off in black") << "Dźwięk zegarnika"
                                          << "0"
                                          << "07:00:00";
        QTest::newRow("no kind chosen") << ""
                                        << "-2147483630"
                                        << "07:00:00";
        QTest::newRow("short time form") << "Dźwięk zegarnika"
                                         << "-2147483630"
                                         << "7:00:00";
    }
    void noRing()
    {
        QFETCH(QString, kind);
        QFETCH(QString, switchCode);
        QFETCH(QString, wake);
        Fixture f(kind);
        f.form->setWakeTime(0, wake);
        f.form->setDaySwitch(0, switchCode.toInt());
        f.ringNow();
        QCOMPARE(f.rings(), 0);
        QVERIFY(f.fakes.messages.shown.isEmpty());
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
    }

    void missingBuiltInSoundIsReported()
    {
        Fixture f;
        f.fakes.files.existing.clear();
        f.ringNow();
        QCOMPARE(f.rings(), 0);
        QCOMPARE(f.fakes.messages.shown.size(), 1);
        QCOMPARE(f.fakes.messages.shown[0].text,
                 QStringLiteral("Nie znaleziono pliku dźwięku zegarnika!"));
        QCOMPARE(f.fakes.messages.shown[0].title, QStringLiteral("Błąd"));
        QCOMPARE(f.fakes.messages.shown[0].style, 16);
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
    }

    void missingChosenFileRingsTheBuiltInSoundBeforeTheMessage()
    {
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), QStringLiteral("/muzyka/usunięty.mp3"));
        bool soundingDuringMessage = false;
        f.fakes.messages.whileShown = [&] { soundingDuringMessage = f.fakes.player.playing; };
        f.ringNow();
        // Found missing by the player, off the window's thread.
        QTRY_COMPARE(f.fakes.messages.shown.size(), 1);
        QCOMPARE(
            f.fakes.messages.shown[0].text,
            QStringLiteral("Nie znaleziono pliku mp3/wav/mid wybranego jako dźwięk zegarnika!"));
        QCOMPARE(f.fakes.messages.shown[0].title, QStringLiteral("Błąd"));
        QVERIFY(soundingDuringMessage);
        QCOMPARE(f.fakes.player.file, f.fakes.files.builtInSound());
        QVERIFY(f.optionsDisabled());
    }

    void chosenFileRingsAndAnUnplayableOneFallsBack()
    {
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), QStringLiteral("/muzyka/zepsuty.mp3"));
        f.fakes.files.existing.insert(QStringLiteral("/muzyka/zepsuty.mp3"));
        f.ringNow();
        QCOMPARE(f.fakes.player.file, QStringLiteral("/muzyka/zepsuty.mp3"));
        QVERIFY(f.fakes.player.playing);
        f.fakes.player.failCurrentFile();
        QCOMPARE(f.fakes.player.file, f.fakes.files.builtInSound());
        QVERIFY(f.fakes.player.playing);
        QVERIFY(f.fakes.messages.shown.isEmpty());

        // The built-in sound itself failing leaves nothing more to try, and no loop.
        f.fakes.player.failCurrentFile();
        QCOMPARE(f.fakes.player.file, f.fakes.files.builtInSound());
    }

    // The ring is told on the desktop whenever the window is not the active one: the desktop
    // may hide it in ways the window never hears of, and the editor or another program in front
    // keeps its "UCISZ" out of reach.
    void ringNotifiedWhileOutOfSight_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("notified");
        QTest::newRow("active") << "active" << false;
        QTest::newRow("hidden") << "hidden" << true;
        QTest::newRow("minimised") << "minimised" << true;
        QTest::newRow("shown, another window active") << "another window" << true;
        QTest::newRow("shown, the editor active") << "the editor" << true;
    }
    void ringNotifiedWhileOutOfSight()
    {
        QFETCH(QString, window);
        QFETCH(bool, notified);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.goOutOfSight(window);
        if (QTest::currentTestFailed())
            return;
        f.ringNow();
        QCOMPARE(f.rings(), 1);
        QCOMPARE(f.fakes.notifier.shown.contains(QStringLiteral("ring")), notified);
        QCOMPARE(f.ringNotices(), notified ? 1 : 0);
        if (!notified)
            return;
        const auto shown = f.fakes.notifier.shown.value(QStringLiteral("ring"));
        QCOMPARE(shown.summary, QStringLiteral("Zegarnik"));
        QCOMPARE(shown.body, QStringLiteral("Budzik dzwoni – 07:00:00"));
        QCOMPARE(shown.urgency, platform::Notifier::Urgency::Critical);
        QCOMPARE(shown.actions, (QList<std::pair<QString, QString>>{
                                    {QStringLiteral("ucisz"), QStringLiteral("UCISZ")},
                                    {QStringLiteral("drzemka"), QStringLiteral("Drzemka")}}));
    }

    // A ring that starts in sight is told once the window goes out of sight, and only once: the
    // notification stays while the window is active again, as long as the ring lasts, and a
    // ring again within its second adds none.
    void aRingIsToldWhenTheWindowGoesOutOfSight_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("another window activated") << "another window";
        QTest::newRow("hidden") << "hidden";
        QTest::newRow("minimised") << "minimised";
    }
    void aRingIsToldWhenTheWindowGoesOutOfSight()
    {
        QFETCH(QString, way);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.ringNow();
        QCOMPARE(f.ringNotices(), 0);
        f.goOutOfSight(way);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(f.ringNotices(), 1);
        QCOMPARE(f.fakes.notifier.shown.value(QStringLiteral("ring")).body,
                 QStringLiteral("Budzik dzwoni – 07:00:00"));

        f.comeBack();
        QVERIFY(f.fakes.notifier.shown.contains(QStringLiteral("ring")));
        f.goOutOfSight(way);
        const int rings = f.rings();
        f.form->dzwon();
        QCOMPARE(f.rings(), rings + 1);
        QCOMPARE(f.ringNotices(), 1);

        // The window's "UCISZ" takes it away; the next ring out of sight is told anew.
        f.comeBack();
        QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
        QVERIFY(!f.fakes.notifier.shown.contains(QStringLiteral("ring")));
        f.goOutOfSight(way);
        QCOMPARE(f.ringNotices(), 1);
        f.fakes.clock.set(QDateTime(kMonday.addDays(1), QTime(6, 59, 59, 5)));
        f.form->Timer1_Timer();
        f.ringNow();
        QCOMPARE(f.ringNotices(), 2);
    }

    // A program ended while it rings leaves no notification behind, also as its window goes.
    void anEndedProgramTellsNoRing()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        f.ringNow();
        f.fakes.messages.setNextAnswer(platform::MessageBox::Yes);
        f.form->Command3_Click();
        QVERIFY(f.form->hasEnded());
        f.form->close();
        QVERIFY(f.form->isHidden());
        QCOMPARE(f.ringNotices(), 0);
        QVERIFY(f.fakes.notifier.shown.isEmpty());
    }

    // Every way of silencing a ring takes its notification away.
    void silencingClosesTheNotification_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("the notification's UCISZ") << "action";
        QTest::newRow("a click on UCISZ") << "click";
        QTest::newRow("Enter") << "enter";
        QTest::newRow("Ucisz po") << "timer";
    }
    void silencingClosesTheNotification()
    {
        QFETCH(QString, way);
        Fixture f;
        f.child<QRadioButton>("cbucisz")->setChecked(true);
        f.form->hide();
        // Caught up a few seconds late, as after a resume: the text says the wake time.
        f.tickAt(QTime(6, 59, 59, 5));
        f.tickAt(QTime(7, 0, 3, 5));
        QCOMPARE(f.rings(), 1);
        QCOMPARE(f.fakes.notifier.shown.value(QStringLiteral("ring")).body,
                 QStringLiteral("Budzik dzwoni – 07:00:00"));
        const int commits = f.fakes.store.commits;
        if (way == QLatin1String("action")) {
            const auto action = f.fakes.notifier.shown.value(QStringLiteral("ring")).actions[0];
            // Another slot's action with the same key is not this button.
            f.fakes.notifier.invoke(QStringLiteral("missed"), action.first);
            QVERIFY(f.fakes.player.playing);
            f.fakes.notifier.invoke(QStringLiteral("ring"), action.first);
        } else if (way == QLatin1String("timer")) {
            for (int quarter = 0; quarter < 4; ++quarter)
                f.fire("uciszpo");
        } else {
            f.form->show();
            QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
            if (way == QLatin1String("click"))
                QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
            else
                QTest::keyClick(f.form.get(), Qt::Key_Return);
        }
        QVERIFY(!f.fakes.player.playing);
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
        QVERIFY(f.fakes.store.commits > commits);
        QVERIFY(!f.fakes.notifier.shown.contains(QStringLiteral("ring")));
    }

    // No sound at all (no audio server or device): the ring is told, shown window or not.
    void aRingThatCannotSoundIsTold_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::newRow("window shown") << false;
        QTest::newRow("window hidden") << true;
    }
    void aRingThatCannotSoundIsTold()
    {
        QFETCH(bool, hidden);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        // A preview that cannot sound is no ring: nothing to tell.
        f.fakes.player.loseOutput();
        QVERIFY(f.fakes.notifier.sent.isEmpty());
        if (hidden)
            f.form->hide();
        f.ringNow();
        f.fakes.player.loseOutput();
        const auto shown = f.fakes.notifier.shown.value(QStringLiteral("ring"));
        QCOMPARE(shown.body,
                 QStringLiteral("Budzik dzwoni – 07:00:00, ale nie można odtworzyć dźwięku."));
        QCOMPARE(shown.urgency, platform::Notifier::Urgency::Critical);
        // In place of the ring's own notification, never beside it.
        QCOMPARE(f.fakes.notifier.shown.size(), 1);
        QCOMPARE(f.sentTo(QStringLiteral("ring")).size(), hidden ? 2 : 1);
        // Its UCISZ still ends the ringing state.
        f.fakes.notifier.invoke(QStringLiteral("ring"), shown.actions[0].first);
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
        QVERIFY(f.fakes.notifier.shown.isEmpty());
    }

    // A wake time with no kind of sound chosen rings nothing and is told at its second, once.
    void aWakeTimeWithoutAKindIsTold()
    {
        Fixture f{QString()};
        f.tickAt(QTime(6, 59, 59, 5));
        QVERIFY(f.fakes.notifier.sent.isEmpty());
        f.ringNow();
        const auto missed = f.sentTo(QStringLiteral("missed"));
        QCOMPARE(missed.size(), 1);
        QCOMPARE(missed[0].summary, QStringLiteral("Przegapione budzenie"));
        QCOMPARE(missed[0].body,
                 QStringLiteral("Budzik nie zadzwonił o 07:00:00 – nie wybrano rodzaju budzenia."));
        // An activation re-runs the check within the second: still told once.
        f.form->hide();
        f.form->show();
        f.tickAt(QTime(7, 0, 1, 5));
        QCOMPARE(f.sentTo(QStringLiteral("missed")).size(), 1);
        QCOMPARE(f.rings(), 0);
        QVERIFY(f.fakes.player.calls.filter(QStringLiteral("SetPlayerFile")).isEmpty());
        // The next day's wake time is told again.
        f.fakes.clock.set(QDateTime(kMonday.addDays(1), QTime(6, 59, 59, 5)));
        f.form->Timer1_Timer();
        f.tickAt(QTime(7, 0, 0, 5));
        QCOMPARE(f.sentTo(QStringLiteral("missed")).size(), 2);
    }

    void activationWithinTheSecondRingsAgainAndReArms()
    {
        Fixture f;
        f.child<QRadioButton>("cbucisz")->setChecked(true);
        f.ringNow();
        f.fire("uciszpo");
        f.fire("uciszpo");
        f.fire("uciszpo");
        f.form->hide();
        f.form->show(); // activation in the same second
        QCOMPARE(f.rings(), 2);
        // The counter started again: three more quarters do not silence a 1-minute option.
        f.fire("uciszpo");
        f.fire("uciszpo");
        f.fire("uciszpo");
        QVERIFY(f.fakes.player.playing);
        f.fire("uciszpo");
        QVERIFY(!f.fakes.player.playing);
    }

    // The counting itself is the alarm clock's; here the window's side of it.
    void silenceAfterAMinuteFreesTheOptionsAndSaves()
    {
        const QString minutes = QStringLiteral("1");
        Fixture f;
        f.child<QRadioButton>("cbucisz")->setChecked(true);
        auto* field = f.child<QLineEdit>("Text1");
        QVERIFY(field->isEnabled());
        field->setText(minutes);
        f.ringNow();
        auto* timer = f.child<QTimer>("uciszpo");
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 15000);
        const int quarters = 4 * minutes.toInt();
        for (int i = 1; i < quarters; ++i)
            f.fire("uciszpo");
        QVERIFY(f.fakes.player.playing);
        QVERIFY(f.optionsDisabled());
        const int commits = f.fakes.store.commits;
        f.fire("uciszpo");
        QVERIFY(!f.fakes.player.playing);
        QVERIFY(!timer->isActive());
        QCOMPARE(f.fakes.store.commits, commits + 1);
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
        QVERIFY(field->isEnabled());
    }

    void repeatRestartsFromTheBeginningEveryNMinutes()
    {
        Fixture f;
        f.child<QRadioButton>("cbpowtorz")->setChecked(true);
        f.child<QLineEdit>("Text2")->setText(QStringLiteral("2"));
        f.ringNow();
        f.fakes.player.calls.clear();
        for (int round = 1; round <= 3; ++round) {
            for (int i = 1; i < 8; ++i)
                f.fire("powtorzza");
            QCOMPARE(f.rings(), round - 1);
            f.fire("powtorzza");
            QCOMPARE(f.fakes.player.calls.mid(f.fakes.player.calls.size() - 3),
                     (QStringList{"StopPlayer", "RewindPlayer", "StartPlayer"}));
        }
        QVERIFY(f.child<QTimer>("powtorzza")->isActive());
        QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
        QVERIFY(!f.child<QTimer>("powtorzza")->isActive());
        QVERIFY(!f.fakes.player.playing);
    }

    // The sound of a ring goes on until it is silenced; with no extra task it ends by itself
    // after half an hour, while the window stays ringing until "UCISZ". The repeat option plays
    // the file once every N minutes instead, and a preview plays once.
    void aRingSoundsUntilSilenced_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<bool>("looped");
        QTest::addColumn<bool>("limited");
        QTest::newRow("no extra task") << "Option1" << true << true;
        QTest::newRow("silence after N minutes") << "cbucisz" << true << false;
        QTest::newRow("repeat every N minutes") << "cbpowtorz" << false << false;
    }
    void aRingSoundsUntilSilenced()
    {
        QFETCH(QString, option);
        QFETCH(bool, looped);
        QFETCH(bool, limited);
        Fixture f;
        f.form->findChild<QRadioButton*>(option)->setChecked(true);
        f.ringNow();
        QVERIFY(f.fakes.player.playing);
        QCOMPARE(f.fakes.player.startLooped, looped);
        auto* limit = f.child<QTimer>("ringLimit");
        QCOMPARE(limit->isActive(), limited);
        QCOMPARE(limit->interval(), 30 * 60 * 1000);
        if (limited) {
            f.fire("ringLimit");
            QVERIFY(!f.fakes.player.playing);
            QVERIFY(f.optionsDisabled());
            QVERIFY(f.child<QPushButton>("Command1")->isDefault());
        }
        QTest::mouseClick(f.child<QPushButton>("Command1"), Qt::LeftButton);
        QVERIFY(!f.fakes.player.playing);
        QVERIFY(!limit->isActive());

        QTest::mouseClick(f.child<QPushButton>("hearit"), Qt::LeftButton);
        QVERIFY(f.fakes.player.playing);
        QVERIFY(!f.fakes.player.startLooped);
    }

    // A box shown by the alarm stops nothing: the clock goes on under it, a later wake time
    // rings, and its box is not stacked on the open one.
    void theClockGoesOnUnderTheAlarmsMessage()
    {
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), QStringLiteral("/muzyka/usunięty.mp3"));
        auto* clock = f.child<QTimer>("Timer1");
        bool armed = false;
        QStringList titles;
        int ringsUnderTheBox = 0;
        bool shownOnce = false;
        f.fakes.messages.whileShown = [&] {
            if (std::exchange(shownOnce, true))
                return;
            armed = clock->isActive();
            if (!armed)
                return;
            const int before = f.rings();
            for (const QTime time : {QTime(7, 0, 1, 5), QTime(7, 0, 2, 5)}) {
                f.fakes.clock.set(QDateTime(kMonday, time));
                QVERIFY(QMetaObject::invokeMethod(clock, "timeout"));
                titles << f.form->windowTitle();
            }
            // Nobody came: the next morning.
            f.fakes.clock.set(QDateTime(kMonday.addDays(1), QTime(6, 59, 59, 5)));
            QVERIFY(QMetaObject::invokeMethod(clock, "timeout"));
            f.fakes.clock.set(QDateTime(kMonday.addDays(1), QTime(7, 0, 0, 5)));
            QVERIFY(QMetaObject::invokeMethod(clock, "timeout"));
            ringsUnderTheBox = f.rings() - before;
            // As under a real box's own event loop: that ring's file is found missing meanwhile.
            QCoreApplication::processEvents();
        };
        // As when the timer fires: a single-shot timer is idle until armed again.
        clock->stop();
        f.ringNow();
        // The player finds the file missing from the event loop.
        QTRY_VERIFY(armed);
        QCOMPARE(titles, (QStringList{"07:00:01 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX",
                                      "07:00:02 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"}));
        QCOMPARE(ringsUnderTheBox, 1);
        QVERIFY(f.fakes.player.playing);
        QCOMPARE(f.fakes.player.file, f.fakes.files.builtInSound());
        QCOMPARE(f.fakes.messages.shown.size(), 1);
        // Once closed, the next ring's box shows again.
        f.fakes.clock.set(QDateTime(kMonday.addDays(2), QTime(7, 0, 0, 5)));
        f.form->Timer1_Timer();
        QTRY_COMPARE(f.fakes.messages.shown.size(), 2);
    }

    void optionsPaintAndEnableTheirField()
    {
        Fixture f;
        auto* silence = f.child<QLineEdit>("Text1");
        auto* repeat = f.child<QLineEdit>("Text2");
        const QColor window = QPalette().color(QPalette::Active, QPalette::Base);
        const QColor face = QPalette().color(QPalette::Active, QPalette::Button);
        f.child<QRadioButton>("cbucisz")->setChecked(true);
        QVERIFY(silence->isEnabled());
        QVERIFY(!repeat->isEnabled());
        QCOMPARE(silence->palette().color(QPalette::Base), window);
        QCOMPARE(repeat->palette().color(QPalette::Base), face);
        f.child<QRadioButton>("Option1")->setChecked(true);
        QVERIFY(!silence->isEnabled());
        QCOMPARE(silence->palette().color(QPalette::Base), face);
    }

    void minuteFieldsNeverHoldLessThanOne()
    {
        Fixture f;
        f.child<QRadioButton>("cbucisz")->setChecked(true);
        auto* field = f.child<QLineEdit>("Text1");
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), QStringLiteral("1"));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("0"));
        QCOMPARE(field->text(), QStringLiteral("1"));
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("456"));
        QCOMPARE(field->text(), QStringLiteral("45"));
        field->selectAll();
        field->insert(QStringLiteral("x7"));
        QCOMPARE(field->text(), QStringLiteral("1"));
    }
};

const QDate TestForm1Alarm::kMonday(2026, 12, 14);

QTEST_MAIN(TestForm1Alarm)
#include "tst_form1_alarm.moc"
