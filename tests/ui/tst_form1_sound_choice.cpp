/*
 * Checks Form1's sound controls (the kind list, the path field and the "browse" and "hearit"
 * buttons) against fakes for the file dialog, player, store, message box, notifier and clock.
 * Fixture seeds the store with a kind and a file, marks that file as existing and clears the
 * player calls made during load, so each test sees only its own calls. The fake player records
 * each call as a string, and tests compare exact sequences, in order. Later slots set the fake
 * clock and call Timer1_Timer to start a ring, then check that preview, kind changes and file
 * choices first silence it, and how a failing file is reported.
 */
#include "alarm/alarmclock.h"
#include "support/formfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

// The sound kind, the file choice and the preview.
class TestForm1SoundChoice final : public QObject
{
    Q_OBJECT

    static QMap<QString, QString> stored(const QString& kind, const QString& file)
    {
        // With neither a kind nor a file given, nothing is stored at all, which stands for a first
        // start. If only a file is given, rodzaj is stored as an empty string.
        if (kind.isEmpty() && file.isEmpty())
            return {};
        return {{QStringLiteral("dzien1"), QStringLiteral("07:00:00")},
                {QStringLiteral("rodzaj"), kind},
                {QStringLiteral("mp3wav"), file}};
    }

    // Each test gets a form built from the seeded store, plus helpers that act as the user would
    // on the sound controls.
    struct Fixture : FormFixture
    {
        explicit Fixture(const QString& kind = {}, const QString& file = {})
            : FormFixture(stored(kind, file))
        {
            // Only a named file is marked as existing, so restore can find it.
            if (!file.isEmpty())
                fakes.files.existing.insert(file);
            // Calls made while the form loaded are dropped, so tests compare only the calls their
            // own steps caused.
            fakes.player.calls.clear();
        }
        QComboBox* kind() { return child<QComboBox>("rodzaj"); }
        QLineEdit* path() { return child<QLineEdit>("path"); }
        void pick(int index)
        {
            // As the user picks from the list: the selection changes, then the list reports it.
            kind()->setCurrentIndex(index);
            // setCurrentIndex alone does not emit activated, which Qt sends only for user choices,
            // so it is emitted by hand to reach the form's handler.
            Q_EMIT kind()->activated(index);
        }
        void click(const char* button)
        {
            QTest::mouseClick(child<QPushButton>(button), Qt::LeftButton);
        }
    };

private Q_SLOTS:
    void pickingAFileKindOpensTheDialogAndStoresTheChoice()
    {
        Fixture f;
        f.fakes.fileDialog.setNextFile(QStringLiteral("/muzyka/Żółta łódź.mp3"));
        // Index 0 is the file kind. Choosing it opens the dialog once, with three filters in a
        // fixed order.
        f.pick(0);
        QCOMPARE(f.fakes.fileDialog.openings.size(), 1);
        QCOMPARE(f.fakes.fileDialog.openings[0],
                 (QStringList{"Plik MP3 (*.mp3)", "Plik WAV (*.wav)", "Plik MID (*.mid)"}));
        QCOMPARE(f.path()->text(), QStringLiteral("/muzyka/Żółta łódź.mp3"));
        QCOMPARE(f.path()->toolTip(), QStringLiteral("/muzyka/Żółta łódź.mp3"));
        // The file is loaded and the player stopped again, so choosing a file does not start any
        // sound.
        QCOMPARE(f.fakes.player.calls,
                 (QStringList{"StopPlayer", "SetPlayerFile(/muzyka/Żółta łódź.mp3)",
                              "ClearPlayerFlag", "StopPlayer"}));
        QVERIFY(!f.fakes.player.playing);
        QCOMPARE(f.fakes.store.read(QStringLiteral("rodzaj")), QStringLiteral("Plik MP3/WAV/MID"));
        QCOMPARE(f.fakes.store.read(QStringLiteral("mp3wav")),
                 QStringLiteral("/muzyka/Żółta łódź.mp3"));
        // After the choice, focus moves to the widget named foka.
        QCOMPARE(f.form->focusWidget(), f.child<QWidget>("foka"));
    }

    // No next file is given to the fake dialog, and each row expects the dialog to come back with
    // nothing. Whether it is reached through the kind list or through "...", and whether or not a
    // file was chosen before, the form falls back to the built-in kind and clears the stored file.
    void cancellingTheDialogChoosesTheBuiltInSound_data()
    {
        QTest::addColumn<QString>("storedKind");
        QTest::addColumn<QString>("storedFile");
        QTest::addColumn<bool>("throughBrowse");
        QTest::newRow("picking the file kind") << ""
                                               << "" << false;
        QTest::newRow("\"...\" with a file chosen earlier") << "Plik MP3/WAV/MID"
                                                            << "/muzyka/stary.wav" << true;
        QTest::newRow("picking the file kind again") << "Plik MP3/WAV/MID"
                                                     << "/muzyka/stary.wav" << false;
    }
    void cancellingTheDialogChoosesTheBuiltInSound()
    {
        QFETCH(QString, storedKind);
        QFETCH(QString, storedFile);
        QFETCH(bool, throughBrowse);
        Fixture f(storedKind, storedFile);
        if (throughBrowse)
            f.click("browse");
        else
            f.pick(0);
        QCOMPARE(f.fakes.fileDialog.openings.size(), 1);
        QCOMPARE(f.kind()->currentText(), QStringLiteral("Dźwięk zegarnika"));
        QCOMPARE(f.path()->text(), QString());
        QVERIFY(f.path()->isHidden());
        QVERIFY(f.child<QPushButton>("browse")->isHidden());
        // Only the preview button stays visible after the fallback.
        QVERIFY(!f.child<QPushButton>("hearit")->isHidden());
        QCOMPARE(f.fakes.player.file, QString());
        QCOMPARE(f.fakes.store.read(QStringLiteral("rodzaj")), QStringLiteral("Dźwięk zegarnika"));
        QCOMPARE(f.fakes.store.read(QStringLiteral("mp3wav")), QString());
    }

    void pickingTheBuiltInSoundForgetsTheFileButSavesNothing()
    {
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), QStringLiteral("/muzyka/a.mp3"));
        // Index 1 is the built-in kind. The window forgets the file, but the store keeps both the
        // old kind and the old file, because nothing is saved.
        f.pick(1);
        QVERIFY(f.path()->isHidden());
        QVERIFY(f.child<QPushButton>("browse")->isHidden());
        QCOMPARE(f.path()->text(), QString());
        QVERIFY(f.fakes.fileDialog.openings.isEmpty());
        QCOMPARE(f.fakes.store.read(QStringLiteral("mp3wav")), QStringLiteral("/muzyka/a.mp3"));
        QCOMPARE(f.fakes.store.read(QStringLiteral("rodzaj")), QStringLiteral("Plik MP3/WAV/MID"));
    }

    void startWithAStoredFileOpensNoDialog()
    {
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), QStringLiteral("/muzyka/a.mp3"));
        QVERIFY(f.fakes.fileDialog.openings.isEmpty());
        QCOMPARE(f.path()->text(), QStringLiteral("/muzyka/a.mp3"));
        // A stored, existing file brings back the path field, "..." and ">" without asking again.
        for (const char* name : {"path", "browse", "hearit"})
            QVERIFY2(f.child<QWidget>(name)->isVisible(), name);
    }

    // The built-in kind plays the fixed path /opt/zegarnik/alarm/01.mp3 and a chosen file plays as
    // stored. With no kind, nothing plays, although the save still happens.
    void preview_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("played");
        QTest::newRow("built-in") << "Dźwięk zegarnika"
                                  << ""
                                  << "/opt/zegarnik/alarm/01.mp3";
        QTest::newRow("chosen file") << "Plik MP3/WAV/MID"
                                     << "/muzyka/a.mid"
                                     << "/muzyka/a.mid";
        QTest::newRow("no kind") << ""
                                 << "/muzyka/a.mp3"
                                 << "";
    }
    void preview()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(QString, played);
        Fixture f(kind, file);
        // commits counts saves in the fake store; the preview must add exactly one.
        const int commits = f.fakes.store.commits;
        f.click("hearit");
        QCOMPARE(f.fakes.store.commits, commits + 1);
        if (played.isEmpty()) {
            QVERIFY(!f.fakes.player.playing);
            QVERIFY(!f.fakes.player.calls.contains(QStringLiteral("StartPlayer")));
            return;
        }
        // A preview loads the file, stops and rewinds before starting, so it always plays from the
        // start.
        const QStringList sequence{QStringLiteral("SetPlayerFile(%1)").arg(played), "StopPlayer",
                                   "RewindPlayer", "StartPlayer"};
        QCOMPARE(f.fakes.player.calls, sequence);
        QVERIFY(f.fakes.player.playing);
        // A preview arms nothing.
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
        // Option1 stays enabled and Command1 is not made the default button, so the preview is not
        // treated as a ring.
        QVERIFY(!f.child<QPushButton>("Command1")->isDefault());
        // Pressed again, it starts from the beginning; "UCISZ" stops it.
        f.click("hearit");
        // The first four entries are the first press, so mid(4) holds exactly the second press's
        // calls.
        QCOMPARE(f.fakes.player.calls.mid(4), sequence);
        f.click("Command1");
        QVERIFY(!f.fakes.player.playing);
        QVERIFY(f.child<QWidget>("Option1")->isEnabled());
    }

    void firstStartFileChoiceSelectsNoKind()
    {
        Fixture f;
        f.fakes.fileDialog.setNextFile(QStringLiteral("/muzyka/a.wav"));
        f.click("browse");
        QCOMPARE(f.path()->text(), QStringLiteral("/muzyka/a.wav"));
        // On a first start, a file chosen through "..." sets the path but selects no kind in the
        // list.
        QCOMPARE(f.kind()->currentText(), QString());
        QCOMPARE(f.fakes.store.read(QStringLiteral("mp3wav")), QStringLiteral("/muzyka/a.wav"));
    }

    void noDialogWhileTheWindowIsDisabled()
    {
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), QStringLiteral("/muzyka/a.mp3"));
        f.form->setEnabled(false);
        const int commits = f.fakes.store.commits;
        // browse_Click is called directly, bypassing the disabled button, so the guard must sit in
        // the handler itself: no dialog and no save.
        f.form->browse_Click();
        QVERIFY(f.fakes.fileDialog.openings.isEmpty());
        QCOMPARE(f.fakes.store.commits, commits);
    }

    // The preview's file cannot play: the box first, the built-in sound once it is closed.
    void previewOfAnUnplayableFileSaysSoThenPlaysTheBuiltInSound_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("file");
        // The alarm rings while the box is open.
        QTest::addColumn<bool>("ringMeanwhile");
        QTest::addColumn<bool>("told");
        // The player's calls from the failure on, and whether the last start loops.
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("looped");
        // After the chosen file fails, the box is shown and the built-in file is then played once,
        // not looped. If the built-in sound fails itself, there is no box and no call.
        const QString chosen = QStringLiteral("Plik MP3/WAV/MID");
        const QString bad = QStringLiteral("/muzyka/zły.wav");
        QTest::newRow("chosen file") << chosen << bad << false << true
                                     << QStringList{"SetPlayerFile(/opt/zegarnik/alarm/01.mp3)",
                                                    "StopPlayer", "RewindPlayer", "StartPlayer"}
                                     << false;
        QTest::newRow("the built-in sound itself")
            << "Dźwięk zegarnika" << "" << false << false << QStringList{} << false;
        // The ring keeps its own sound, over and over, rather than the preview's fallback.
        QTest::newRow("a ring begins under the box")
            << chosen << bad << true << true
            << QStringList{"SetPlayerFile(/muzyka/zły.wav)", "ClearPlayerFlag", "StopPlayer",
                           "StartPlayer"}
            << true;
    }
    void previewOfAnUnplayableFileSaysSoThenPlaysTheBuiltInSound()
    {
        QFETCH(QString, kind);
        QFETCH(QString, file);
        QFETCH(bool, ringMeanwhile);
        QFETCH(bool, told);
        QFETCH(QStringList, after);
        QFETCH(bool, looped);
        Fixture f(kind, file);
        // Monday, a second before the stored wake time of 07:00:00.
        const QDate monday(2026, 12, 14);
        // A tick one second before the wake time, so that the later tick at 07:00:00.005 is the
        // one that reaches it.
        f.fakes.clock.set(QDateTime(monday, QTime(6, 59, 59)));
        f.form->Timer1_Timer();
        f.click("hearit");
        QVERIFY(f.fakes.player.playing);
        const QString previewed = f.fakes.player.file;
        QString heldUnderTheBox;
        // whileShown runs while the fake box is open, so it records what the player holds at that
        // moment and can let the alarm tick from under the box.
        f.fakes.messages.whileShown = [&] {
            heldUnderTheBox = f.fakes.player.file;
            if (ringMeanwhile) {
                // It rings the file, which plays for the alarm.
                f.fakes.files.existing.insert(file);
                // Five milliseconds past the wake time, so this tick starts the ring while the box
                // is still open.
                f.fakes.clock.set(QDateTime(monday, QTime(7, 0, 0, 5)));
                f.form->Timer1_Timer();
            }
        };
        // Calls are cleared just before the failure, so after is compared only against what the
        // failure and the box caused.
        f.fakes.player.calls.clear();
        f.fakes.player.failCurrentFile();
        QCOMPARE(f.fakes.messages.shown.size(), told ? 1 : 0);
        if (told) {
            const auto& box = f.fakes.messages.shown[0];
            QCOMPARE(box.text, QStringLiteral("Nie można odtworzyć wybranego pliku. Zamiast niego "
                                              "zagra wbudowany dźwięk zegarnika."));
            QCOMPARE(box.title, QStringLiteral("Błąd"));
            QCOMPARE(box.style, int(platform::MessageBox::ErrorOk));
            // ownerVisible checks that the box was shown while its owner window was visible.
            QVERIFY(box.ownerVisible);
            // Nothing else began before the box was closed.
            QCOMPARE(heldUnderTheBox, previewed);
        }
        QCOMPARE(f.fakes.player.calls, after);
        if (!after.isEmpty()) {
            QVERIFY(f.fakes.player.playing);
            QCOMPARE(f.fakes.player.startLooped, looped);
        }
    }

    // During a ring, ">", a change of kind and a file choice first silence it as "UCISZ" does
    // (the save, the options free, the notification gone, the device's level put back), then do
    // their own step on a player that no longer rings.
    void aSoundStepDuringARingSilencesItFirst_data()
    {
        // saves counts commits on top of the silence's own. The built-in kind adds none because
        // choosing it saves nothing.
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("saves");
        // The player's calls from the silence on, and whether it sounds at the end.
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("sounding");
        const QString chosen = QStringLiteral("/muzyka/b.mp3");
        // The preview saves besides "UCISZ"; so does a file choice.
        QTest::newRow("\">\"") << "hearit" << 2
                               << QStringList{"SetPlayerFile(/muzyka/a.mp3)", "StopPlayer",
                                              "RewindPlayer", "StartPlayer"}
                               << true;
        QTest::newRow("the built-in kind")
            << "built-in" << 1 << QStringList{"SetPlayerFile()", "ClearPlayerFlag", "StopPlayer"}
            << false;
        QTest::newRow("the file kind again")
            << "file kind" << 2
            << QStringList{"SetPlayerFile(/muzyka/b.mp3)", "ClearPlayerFlag", "StopPlayer"}
            << false;
        QTest::newRow("\"...\"") << "browse" << 2
                                 << QStringList{"SetPlayerFile(/muzyka/b.mp3)", "ClearPlayerFlag",
                                                "StopPlayer"}
                                 << false;
    }
    void aSoundStepDuringARingSilencesItFirst()
    {
        QFETCH(QString, step);
        QFETCH(int, saves);
        QFETCH(QStringList, after);
        QFETCH(bool, sounding);
        const QString file = QStringLiteral("/muzyka/a.mp3");
        Fixture f(QStringLiteral("Plik MP3/WAV/MID"), file);
        // The file exists, so the ring plays it rather than a fallback.
        f.fakes.files.existing.insert(file);
        // Choosing the file kind and "..." both get b.mp3 from the fake dialog.
        f.fakes.fileDialog.setNextFile(QStringLiteral("/muzyka/b.mp3"));
        auto* alarm = f.form->findChild<AlarmClock*>();
        // Five milliseconds past the 07:00:00 in the store, so this one tick starts the ring.
        f.fakes.clock.set(QDateTime(QDate(2026, 12, 14), QTime(7, 0, 0, 5)));
        f.form->Timer1_Timer();
        QVERIFY(alarm->isRinging());
        // Told as if the window were out of sight, so that its closing can be seen.
        alarm->notifyRing();
        QVERIFY(f.fakes.notifier.shown.contains(QStringLiteral("ring")));
        QVERIFY(f.fakes.floor.raised);
        // While the alarm rings, Option1 is disabled; the later loop checks that silencing enables
        // it again, together with the other options.
        QVERIFY(!f.child<QRadioButton>("Option1")->isEnabled());
        qsizetype silencedAt = -1;
        // The connection records how many player calls there were when the silence fired, so only
        // the calls after it are compared.
        connect(alarm, &AlarmClock::silenced, this,
                [&] { silencedAt = f.fakes.player.calls.size(); });
        const int commits = f.fakes.store.commits;

        if (step == QLatin1String("built-in"))
            f.pick(1);
        else if (step == QLatin1String("file kind"))
            f.pick(0);
        else
            f.click(step.toLatin1().constData());

        QVERIFY(!alarm->isRinging());
        QVERIFY(silencedAt >= 0);
        QCOMPARE(f.fakes.player.calls.mid(silencedAt), after);
        QCOMPARE(f.fakes.player.playing, sounding);
        // A preview plays once, at the device's own level.
        if (sounding)
            QVERIFY(!f.fakes.player.startLooped);
        QCOMPARE(f.fakes.store.commits, commits + saves);
        for (const char* option : {"Option1", "cbucisz", "cbpowtorz"})
            QVERIFY2(f.child<QRadioButton>(option)->isEnabled(), option);
        QVERIFY(!f.fakes.notifier.shown.contains(QStringLiteral("ring")));
        QVERIFY(!f.fakes.floor.raised);
        // The device's level is put back exactly once, even though the step also touches the
        // player.
        QCOMPARE(f.fakes.floor.restores, 1);
    }
};

QTEST_MAIN(TestForm1SoundChoice)
#include "tst_form1_sound_choice.moc"
