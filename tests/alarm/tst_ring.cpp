#include "alarm/ring.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakeoutputfloor.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

Q_DECLARE_METATYPE(core::ExtraTask)
Q_DECLARE_METATYPE(platform::MediaPlayer::State)

using State = platform::MediaPlayer::State;
using Role = platform::MediaPlayer::Role;

// The ring's sound on a fake player and floor: kept sounding while the ring lasts, the built-in
// sound held for it and rung in place of a file that does not open, and the preview apart.
class TestRing final : public QObject
{
    Q_OBJECT

    struct Fixture
    {
        FakeMediaPlayer player;
        FakeOutputFloor floor;
        Ring ring{player, floor, builtIn()};

        static QString builtIn() { return QStringLiteral("/opt/zegarnik/alarm/01.mp3"); }
        static QString chosen() { return QStringLiteral("/muzyka/pobudka.mp3"); }

        QTimer* timer(const char* name) { return ring.findChild<QTimer*>(QLatin1String(name)); }
        // The timer's timeout, as its interval running out would give it.
        void fire(const char* name, int times = 1)
        {
            QTimer* found = timer(name);
            QVERIFY2(found, name);
            for (int i = 0; i < times; ++i)
                QVERIFY(QMetaObject::invokeMethod(found, "timeout"));
        }
        // Once a second while the ring sounds: true when the check ran.
        bool check()
        {
            QTimer* watch = timer("ringWatch");
            if (!watch || !watch->isActive())
                return false;
            fire("ringWatch");
            return true;
        }
    };

private Q_SLOTS:
    // Each second of a ring the player is asked whether it sounds. Only a sound lost without a
    // stop or its end is started again, from its beginning, with the device raised again, and
    // once a second for as long as it stays lost; a file still opening a second after its start
    // gives way to the built-in sound once; waiting for a server, or the pause between plays of
    // "Powtórz po", is left alone however long it lasts.
    void theRingKeepsItsSoundGoing_data()
    {
        QTest::addColumn<core::ExtraTask>("task");
        QTest::addColumn<QString>("file");
        // The play of "Powtórz po" has ended, the next not yet begun.
        QTest::addColumn<bool>("betweenPlays");
        QTest::addColumn<State>("state");
        // The player's calls at the check, and whether a later check in the same state does so
        // again.
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<bool>("again");
        const QString chosen = Fixture::chosen();
        const QString builtIn = Fixture::builtIn();
        const QStringList restart{"StopPlayer", "RewindPlayer", "StartPlayer"};
        const QStringList toBuiltIn{QStringLiteral("SetPlayerFile(%1)").arg(builtIn),
                                    "StartPlayer"};
        const QStringList none;
        const auto alone = core::ExtraTask::None;
        const auto repeat = core::ExtraTask::RepeatEvery;
        const auto silence = core::ExtraTask::SilenceAfter;
        QTest::newRow("stalled, looped")
            << alone << chosen << false << State::Stalled << restart << true;
        QTest::newRow("stalled, Ucisz po")
            << silence << builtIn << false << State::Stalled << restart << true;
        QTest::newRow("stalled during a play of Powtórz po")
            << repeat << chosen << false << State::Stalled << restart << true;
        QTest::newRow("stalled between plays of Powtórz po")
            << repeat << chosen << true << State::Stalled << none << false;
        QTest::newRow("waiting for a server")
            << alone << chosen << false << State::WaitingForOutput << none << false;
        QTest::newRow("sounding") << alone << chosen << false << State::Sounding << none << false;
        QTest::newRow("idle") << alone << chosen << false << State::Idle << none << false;
        QTest::newRow("the file still opening")
            << alone << chosen << false << State::Opening << toBuiltIn << false;
        QTest::newRow("the file still opening under Powtórz po")
            << repeat << chosen << false << State::Opening << toBuiltIn << false;
        QTest::newRow("the built-in sound still opening")
            << alone << builtIn << false << State::Opening << none << false;
    }
    void theRingKeepsItsSoundGoing()
    {
        QFETCH(core::ExtraTask, task);
        QFETCH(QString, file);
        QFETCH(bool, betweenPlays);
        QFETCH(State, state);
        QFETCH(QStringList, calls);
        QFETCH(bool, again);
        Fixture f;
        f.ring.start(file, task, 5);
        QVERIFY(f.timer("ringWatch")->isActive());
        QCOMPARE(f.timer("ringWatch")->interval(), 1000);
        if (betweenPlays)
            f.player.playToEnd();
        QCOMPARE(f.floor.raised, !betweenPlays);
        f.player.calls.clear();
        const int raises = f.floor.raises;
        f.player.stateOverride = state;
        // Between plays nothing looks: silence is right then.
        QCOMPARE(f.check(), !betweenPlays);
        QCOMPARE(f.player.calls, calls);
        const bool restarted = calls.contains(QStringLiteral("RewindPlayer"));
        QCOMPARE(f.floor.raises, raises + (restarted ? 1 : 0));
        if (restarted) {
            QVERIFY(f.floor.raised);
            QCOMPARE(f.player.file, file);
        }
        if (calls.contains(QStringLiteral("SetPlayerFile(%1)").arg(Fixture::builtIn())))
            QCOMPARE(f.player.file, Fixture::builtIn());
        for (int second = 0; second < 10; ++second)
            f.check();
        QCOMPARE(f.player.calls.size(), calls.size() * (again ? 11 : 1));
        QVERIFY(f.ring.isRinging());
    }

    // The check runs only while the ring's sound is due: not before, not between plays of
    // "Powtórz po" (again with the next play), not after its end in any of its ways.
    void theCheckRunsOnlyWhileTheRingSounds_data()
    {
        QTest::addColumn<core::ExtraTask>("task");
        QTest::addColumn<QString>("end");
        QTest::newRow("UCISZ") << core::ExtraTask::None << "stop";
        QTest::newRow("Ucisz po 2 min.") << core::ExtraTask::SilenceAfter << "uciszpo";
        QTest::newRow("alone, the half-hour cap") << core::ExtraTask::None << "ringLimit";
        QTest::newRow("Powtórz po 2 min.") << core::ExtraTask::RepeatEvery << "stop";
        QTest::newRow("the program ends") << core::ExtraTask::RepeatEvery << "finish";
    }
    void theCheckRunsOnlyWhileTheRingSounds()
    {
        QFETCH(core::ExtraTask, task);
        QFETCH(QString, end);
        Fixture f;
        connect(&f.ring, &Ring::silenceDue, &f.ring, &Ring::stop);
        QVERIFY(!f.timer("ringWatch")->isActive());
        f.ring.preview(Fixture::chosen());
        QVERIFY(!f.timer("ringWatch")->isActive());
        f.ring.start(Fixture::chosen(), task, 2);
        QVERIFY(f.timer("ringWatch")->isActive());
        if (task == core::ExtraTask::RepeatEvery) {
            f.player.playToEnd();
            QVERIFY(!f.timer("ringWatch")->isActive());
            f.fire("powtorzza", 4 * 2);
            QVERIFY(f.player.playing);
            QVERIFY(f.timer("ringWatch")->isActive());
        }
        if (end == QLatin1String("stop"))
            f.ring.stop();
        else if (end == QLatin1String("uciszpo"))
            f.fire("uciszpo", 4 * 2);
        else if (end == QLatin1String("ringLimit"))
            f.fire("ringLimit");
        else
            f.ring.finish();
        QVERIFY(!f.ring.isRinging());
        QVERIFY(!f.player.playing);
        QVERIFY(!f.floor.raised);
        for (const char* name : {"ringWatch", "uciszpo", "powtorzza", "ringLimit"})
            QVERIFY2(!f.timer(name)->isActive(), name);
        // A sound lost afterwards is no ring's.
        f.player.stateOverride = State::Stalled;
        f.player.calls.clear();
        QVERIFY(!f.check());
        QVERIFY(f.player.calls.isEmpty());
    }

    // The built-in sound is held in memory from the prepare (or a ring's start where none came)
    // to the ring's end, and let go when no ring followed the prepare.
    void theBuiltInSoundIsHeldForTheRing_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::addColumn<bool>("rings");
        QTest::addColumn<QString>("end");
        QTest::newRow("prepared, rung, UCISZ") << true << true << "stop";
        QTest::newRow("prepared, rung, capped") << true << true << "ringLimit";
        QTest::newRow("prepared, rung, the program ends") << true << true << "finish";
        QTest::newRow("no prepare (a resume), rung, UCISZ") << false << true << "stop";
        QTest::newRow("prepared, no ring") << true << false << "drop";
    }
    void theBuiltInSoundIsHeldForTheRing()
    {
        QFETCH(bool, prepared);
        QFETCH(bool, rings);
        QFETCH(QString, end);
        Fixture f;
        QVERIFY(f.player.held.isEmpty());
        if (prepared) {
            f.ring.prepare(Fixture::chosen());
            QCOMPARE(f.player.held, Fixture::builtIn());
            // The sound that will ring is the one made ready, silent.
            QCOMPARE(f.player.file, Fixture::chosen());
            QCOMPARE(f.player.prepared, 1);
            QCOMPARE(f.player.role, Role::Alarm);
            QVERIFY(!f.player.playing);
            // The next second's prepare hands nothing over again.
            f.ring.prepare(Fixture::chosen());
            QCOMPARE(
                f.player.calls.count(QStringLiteral("SetPlayerFile(%1)").arg(Fixture::chosen())),
                1);
        }
        if (rings) {
            f.ring.start(Fixture::chosen(), core::ExtraTask::None, 1);
            QCOMPARE(f.player.held, Fixture::builtIn());
            // Seconds on, no ring due any more: the ring keeps what it holds.
            f.ring.dropPrepared();
            QCOMPARE(f.player.held, Fixture::builtIn());
        }
        if (end == QLatin1String("stop"))
            f.ring.stop();
        else if (end == QLatin1String("ringLimit"))
            f.fire("ringLimit");
        else if (end == QLatin1String("finish"))
            f.ring.finish();
        else
            f.ring.dropPrepared();
        QVERIFY(f.player.held.isEmpty());
    }

    // A file that fails during a ring gives way to the built-in sound, which then rings on; the
    // built-in sound failing leaves nothing to try, and no loop.
    void aFailingFileGivesWayToTheBuiltInSound()
    {
        Fixture f;
        f.ring.start(Fixture::chosen(), core::ExtraTask::None, 1);
        f.player.calls.clear();
        f.player.failCurrentFile();
        QCOMPARE(f.player.calls,
                 (QStringList{QStringLiteral("SetPlayerFile(%1)").arg(Fixture::builtIn()),
                              "StartPlayer"}));
        QVERIFY(f.player.playing);
        f.player.failCurrentFile();
        QCOMPARE(f.player.calls.size(), 2);
        // Stalled later, it is the built-in sound that starts again.
        f.player.stateOverride = State::Stalled;
        QVERIFY(f.check());
        QCOMPARE(f.player.file, Fixture::builtIn());
        QCOMPARE(f.player.calls.mid(2), (QStringList{"StopPlayer", "RewindPlayer", "StartPlayer"}));
    }

    // A preview plays as a preview, once, never raising the device; a ring after it is a ring
    // again. Its file failing, or still opening a second after its start, is told once.
    void aPreviewIsNoRing_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("then");
        QTest::addColumn<bool>("told");
        QTest::newRow("sounds") << Fixture::chosen() << "sounds" << false;
        QTest::newRow("fails") << Fixture::chosen() << "fails" << true;
        QTest::newRow("still opening a second on") << Fixture::chosen() << "opening" << true;
        QTest::newRow("waiting for a server") << Fixture::chosen() << "waiting" << false;
        QTest::newRow("the built-in sound fails") << Fixture::builtIn() << "fails" << false;
        QTest::newRow("the built-in sound still opening")
            << Fixture::builtIn() << "opening" << false;
    }
    void aPreviewIsNoRing()
    {
        QFETCH(QString, file);
        QFETCH(QString, then);
        QFETCH(bool, told);
        Fixture f;
        QSignalSpy failed(&f.ring, &Ring::previewFailed);
        QSignalSpy unheard(&f.ring, &Ring::unheard);
        f.ring.preview(file);
        QCOMPARE(f.player.role, Role::Preview);
        QVERIFY(f.player.playing);
        QVERIFY(!f.player.startLooped);
        QVERIFY(!f.ring.isRinging());
        if (then == QLatin1String("fails")) {
            f.player.failCurrentFile();
        } else {
            if (then == QLatin1String("opening"))
                f.player.stateOverride = State::Opening;
            else if (then == QLatin1String("waiting"))
                f.player.stateOverride = State::WaitingForOutput;
            if (f.timer("previewWatch")->isActive())
                f.fire("previewWatch");
        }
        QCOMPARE(failed.size(), told ? 1 : 0);
        if (told)
            QCOMPARE(failed[0][0].toString(), file);
        // No server for a preview is no ring to tell.
        f.player.loseOutput();
        QVERIFY(unheard.isEmpty());
        QCOMPARE(f.floor.raises, 0);
        QVERIFY(!f.timer("ringWatch")->isActive());
        QVERIFY(f.player.held.isEmpty());

        f.player.stateOverride.reset();
        f.ring.start(Fixture::chosen(), core::ExtraTask::None, 1);
        QCOMPARE(f.player.role, Role::Alarm);
        QVERIFY(f.floor.raised);
        f.player.loseOutput();
        QCOMPARE(unheard.size(), 1);
        // A failure in the ring is the ring's own: no preview is told of it.
        f.player.failCurrentFile();
        QCOMPARE(failed.size(), told ? 1 : 0);
    }

    // The prepare leaves a preview that still plays alone; once it is over it readies the ring.
    void thePrepareLetsAPreviewPlayOn()
    {
        Fixture f;
        f.ring.preview(QStringLiteral("/muzyka/próba.wav"));
        f.player.calls.clear();
        f.ring.prepare(Fixture::builtIn());
        QVERIFY(f.player.calls.isEmpty());
        QVERIFY(f.player.playing);
        QCOMPARE(f.player.role, Role::Preview);
        QCOMPARE(f.player.held, Fixture::builtIn());
        f.player.playToEnd();
        f.ring.prepare(Fixture::builtIn());
        QCOMPARE(f.player.calls,
                 QStringList{QStringLiteral("SetPlayerFile(%1)").arg(Fixture::builtIn())});
        QCOMPARE(f.player.role, Role::Alarm);
        QCOMPARE(f.player.prepared, 1);
    }
};

QTEST_GUILESS_MAIN(TestRing)
#include "tst_ring.moc"
