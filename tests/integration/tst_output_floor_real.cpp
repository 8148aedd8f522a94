#include "alarm/alarmclock.h"
#include "alarm/weekmodel.h"
#include "core/soundkind.h"
#include "fakes/alarmservices.h"
#include "fakes/fakeclock.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakesleepinhibitor.h"
#include "fakes/fakewakealarm.h"
#include "platform/sound/pulseconnection.h"
#include "platform/sound/pulsemediaplayer.h"
#include "platform/sound/pulseoutputfloor.h"
#include "platform/sound/raisenote.h"
#include "platform/system/localfilesystem.h"
#include "support/pulsefixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <functional>
#include <memory>

Q_DECLARE_METATYPE(core::ExtraTask)

namespace {

// The device as a mixer shows it: muted or not, and the first channel's volume in percent.
struct Device
{
    bool muted = false;
    double percent = 0;
};

QString pactl(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    process.waitForFinished(5000);
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

Device readDevice(const QString& sink)
{
    Device device;
    device.muted =
        pactl({QStringLiteral("get-sink-mute"), sink}).contains(QLatin1String("Mute: yes"));
    static const QRegularExpression firstChannel(QStringLiteral(":\\s*(\\d+)\\s*/"));
    const auto match = firstChannel.match(pactl({QStringLiteral("get-sink-volume"), sink}));
    device.percent = match.hasMatch() ? match.captured(1).toDouble() * 100 / 65536 : -1;
    return device;
}

QString describe(const Device& device)
{
    return QStringLiteral("%1 %2 %").arg(device.muted ? "muted" : "unmuted").arg(device.percent);
}

bool same(const Device& a, const Device& b)
{
    return a.muted == b.muted && std::abs(a.percent - b.percent) < 0.5;
}

// pactl runs while the window's thread waits: asked now and then, so the player keeps its pace.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(150);
    }
    return true;
}

// The thread of libpulse's main loop that the player and the floor share while they work.
bool floorThreadRuns()
{
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs);
    for (const QString& task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith("zegarnik-sound"))
            return true;
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Device)

// The output device a ring plays on, on a private sound server: raised to the floor while the
// ring sounds, heard in the capture, and back as the person had it whenever the sound stops.
// ZEGARNIK_FLOOR_SERVER=pipewire runs it on PipeWire with WirePlumber and pipewire-pulse.
class TestOutputFloorReal final : public QObject
{
    Q_OBJECT

    static constexpr double kHeardDbfs = -35.0;
    static constexpr double kSilentDbfs = -60.0;
    static const QDate kMonday;

    static testsupport::SoundServer server()
    {
        return qEnvironmentVariable("ZEGARNIK_FLOOR_SERVER") == QLatin1String("pipewire")
                   ? testsupport::SoundServer::PipeWire
                   : testsupport::SoundServer::PulseAudio;
    }

    // A PipeWire sink's monitor, and the pipe sink that writes what it hears, passes the sound
    // before the sink's mute and volume unless told otherwise: the floor would then never show.
    testsupport::PulseFixture m_pulse{server(), QStringLiteral("monitor.channel-volumes=true")};
    QTemporaryDir m_files;
    QTemporaryDir m_state;
    QString m_tone;

    QString notePath() const { return RaiseNote(m_state.path()).path(); }

    void setDevice(const Device& device)
    {
        const QString sink = m_pulse.sinkName();
        pactl({QStringLiteral("set-sink-volume"), sink,
               QString::number(qRound(device.percent * 65536 / 100))});
        pactl({QStringLiteral("set-sink-mute"), sink, device.muted ? "1" : "0"});
        QVERIFY2(same(readDevice(sink), device), qPrintable(describe(readDevice(sink))));
    }

    // Waits for the device to show what is expected; false with the last state seen.
    bool waitForDevice(const Device& expected, int timeoutMs, QString& seen)
    {
        Device now;
        const bool reached = waitUntil(
            [&] {
                now = readDevice(m_pulse.sinkName());
                return same(now, expected);
            },
            timeoutMs);
        seen = describe(now);
        return reached;
    }

    // The ring is heard above the threshold within a few seconds; else the loudest level heard.
    bool heard(QString& loudest)
    {
        const bool loud = m_pulse.waitForSound(kHeardDbfs, 4000);
        double most = -300;
        const QByteArray pcm = m_pulse.capturedPcm();
        for (qint64 ms = 0; ms + 20 <= testsupport::pcmDurationMs(pcm); ms += 20)
            most = std::max(
                most, testsupport::measureLevel(testsupport::slicePcm(pcm, ms, ms + 20)).rmsDbfs);
        loudest = QStringLiteral("loudest 20 ms heard: %1 dBFS").arg(most, 0, 'f', 1);
        return loud;
    }

    struct Ring
    {
        FakeClock clock{QDateTime(kMonday, QTime(6, 59, 59, 5))};
        PulseConnection sound;
        PulseMediaPlayer player{sound};
        LocalFileSystem files;
        FakeNotifier notifier;
        FakeWakeAlarm wake;
        FakeSleepInhibitor inhibitor;
        PulseOutputFloor floor;
        WeekModel model;
        AlarmClock alarm{alarmServices(clock, player, files, notifier, wake, inhibitor, floor),
                         model};

        Ring(const QString& note, const QString& tone, core::ExtraTask task) : floor(sound, note)
        {
            core::Week week;
            for (auto& day : week)
                day.wakeTime = QStringLiteral("07:00:00");
            model.setWeek(week);
            model.setSound(core::kKindFile, tone);
            model.setExtraTask(task, 1);
        }
        // The prepare a second before, then the wake time's second.
        void start()
        {
            alarm.tick();
            clock.set(QDateTime(kMonday, QTime(7, 0, 0, 5)));
            alarm.tick();
        }
        void fire(const char* name, int times)
        {
            auto* timer = alarm.findChild<QTimer*>(QLatin1String(name));
            for (int i = 0; i < times; ++i)
                QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
        }
    };

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsSet("ZEGARNIK_FLOOR_CHILD"))
            return;
        // Devices come back from a restart as they were left, as on a desktop's PulseAudio.
        if (server() == testsupport::SoundServer::PulseAudio)
            m_pulse.rememberDevices();
        if (!m_pulse.start())
            QFAIL(qPrintable(QStringLiteral("no audio server: ") + m_pulse.errorString()));
        qInfo("sound server: %s", qPrintable(m_pulse.serverName()));
        QVERIFY(m_files.isValid());
        QVERIFY(m_state.isValid());
        // A short tone, so a single play under "Powtórz po" ends within the test.
        m_tone = m_files.filePath(QStringLiteral("ton.wav"));
        QCOMPARE(QProcess::execute(
                     QStringLiteral("sox"),
                     {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                      QStringLiteral("-c"), QStringLiteral("2"), m_tone, QStringLiteral("synth"),
                      QStringLiteral("1.2"), QStringLiteral("sine"), QStringLiteral("440"),
                      QStringLiteral("vol"), QStringLiteral("0.5")}),
                 0);
    }

    void cleanup()
    {
        if (qEnvironmentVariableIsSet("ZEGARNIK_FLOOR_CHILD"))
            return;
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 100, 5000));
        m_pulse.clear();
    }

    // Raised at the ring, heard, and put back by each way the sound stops; a device the person
    // changed during the ring keeps what they chose.
    void theDeviceIsRaisedAndPutBack_data()
    {
        QTest::addColumn<Device>("before");
        QTest::addColumn<core::ExtraTask>("task");
        QTest::addColumn<QString>("end");
        const Device muted{true, 40};
        const Device low{false, 5};
        QTest::newRow("muted, UCISZ") << muted << core::ExtraTask::None << "UCISZ";
        QTest::newRow("5 %, Ucisz po 1 min.") << low << core::ExtraTask::SilenceAfter << "uciszpo";
        QTest::newRow("5 %, Powtórz po 1 min., two plays")
            << low << core::ExtraTask::RepeatEvery << "played";
        QTest::newRow("muted, turned up by the person meanwhile")
            << muted << core::ExtraTask::None << "person";
    }
    void theDeviceIsRaisedAndPutBack()
    {
        QFETCH(Device, before);
        QFETCH(core::ExtraTask, task);
        QFETCH(QString, end);
        setDevice(before);
        m_pulse.clear();
        Ring ring(m_state.path(), m_tone, task);
        QVERIFY(!floorThreadRuns());
        ring.start();
        QString seen;
        QVERIFY2(heard(seen), qPrintable(seen));
        QVERIFY2(waitForDevice({false, PulseOutputFloor::kFloorPercent}, 3000, seen),
                 qPrintable(seen));
        QVERIFY(QFile::exists(notePath()));
        Device after = before;
        if (end == QLatin1String("UCISZ")) {
            ring.alarm.silence();
        } else if (end == QLatin1String("uciszpo")) {
            ring.fire("uciszpo", 4);
            QVERIFY(!ring.alarm.isRinging());
        } else if (end == QLatin1String("played")) {
            // The play ends by itself: back until the replay raises it again.
            QVERIFY2(waitForDevice(before, 4000, seen), qPrintable(seen));
            QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 100, 3000));
            m_pulse.clear();
            ring.fire("powtorzza", 4);
            QVERIFY2(heard(seen), qPrintable(seen));
            QVERIFY2(waitForDevice({false, PulseOutputFloor::kFloorPercent}, 3000, seen),
                     qPrintable(seen));
            QVERIFY(ring.alarm.isRinging());
        } else {
            after = Device{false, 55};
            setDevice(after);
            ring.alarm.silence();
        }
        QVERIFY2(waitForDevice(after, 4000, seen), qPrintable(seen));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(notePath()), 3000);
        // Between rings no connection or thread is kept.
        QTRY_VERIFY_WITH_TIMEOUT(!floorThreadRuns(), 3000);
        ring.alarm.silence();
        QVERIFY2(waitForDevice(after, 500, seen), qPrintable(seen));
    }

    // The device is followed when the sound moves: the loudspeaker left behind is put back, and
    // headphones it moves to are unmuted but never raised.
    void theSoundIsFollowedToHeadphones()
    {
        const QString ears = QStringLiteral("ears");
        const QString module =
            pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=") + ears,
                   QStringLiteral("sink_properties=device.form_factor=headphone")})
                .trimmed();
        // Gone again after the case, so the next rings play where they are heard.
        const auto unload = qScopeGuard([&] { pactl({QStringLiteral("unload-module"), module}); });
        const QString speaker = m_pulse.sinkName();
        const Device low{false, 5};
        const Device earsBefore{true, 5};
        setDevice(low);
        pactl({QStringLiteral("set-sink-volume"), ears, QStringLiteral("3277")});
        pactl({QStringLiteral("set-sink-mute"), ears, QStringLiteral("1")});
        Ring ring(m_state.path(), m_tone, core::ExtraTask::None);
        ring.start();
        QString seen;
        QVERIFY2(waitForDevice({false, PulseOutputFloor::kFloorPercent}, 3000, seen),
                 qPrintable(seen));
        const QString input =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                .section(QLatin1Char('\t'), 0, 0);
        // A session manager may still be linking a sink that just came: moved until it stays.
        const QString earsIndex =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")})
                .split(QLatin1Char('\n'))
                .filter(QLatin1Char('\t') + ears + QLatin1Char('\t'))
                .value(0)
                .section(QLatin1Char('\t'), 0, 0);
        QVERIFY(!earsIndex.isEmpty());
        QVERIFY(waitUntil(
            [&] {
                pactl({QStringLiteral("move-sink-input"), input, ears});
                return pactl({QStringLiteral("list"), QStringLiteral("short"),
                              QStringLiteral("sink-inputs")})
                    .startsWith(input + QLatin1Char('\t') + earsIndex + QLatin1Char('\t'));
            },
            3000));
        QVERIFY2(waitForDevice(low, 3000, seen), qPrintable(seen));
        QVERIFY(waitUntil([&] { return !readDevice(ears).muted; }, 3000));
        QVERIFY2(same(readDevice(ears), {false, 5}), qPrintable(describe(readDevice(ears))));
        ring.alarm.silence();
        QVERIFY(waitUntil([&] { return readDevice(ears).muted; }, 3000));
        QVERIFY2(same(readDevice(ears), earsBefore), qPrintable(describe(readDevice(ears))));
        QVERIFY2(same(readDevice(speaker), low), qPrintable(describe(readDevice(speaker))));
    }

    // Mixers list the ring as "Zegarnik", with its icon and the role "alarm", on either server.
    void theSoundIsNamedForMixers()
    {
        Ring ring(m_state.path(), m_tone, core::ExtraTask::None);
        ring.start();
        QString seen;
        QVERIFY2(heard(seen), qPrintable(seen));
        const QString inputs = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        for (const char* property :
             {"application.name = \"Zegarnik\"", "application.icon_name = \"zegarnik\"",
              "media.role = \"alarm\""})
            QVERIFY2(inputs.contains(QLatin1String(property)), qPrintable(inputs));
        ring.alarm.silence();
        // The program's end: the device is put back and every thread is done within the bound.
        const QDeadlineTimer end(3000);
        QVERIFY(ring.floor.finish(end));
        QVERIFY(ring.player.finish(end));
        QVERIFY(ring.sound.finish(end));
        QVERIFY(!floorThreadRuns());
    }

    // The server restarts during a ring: the device comes back raised (its values kept by the
    // server), the ring starts its sound again, and at "UCISZ" the device is put back as the
    // person had it, though it was raised through the lost connection.
    void theDeviceIsPutBackAfterTheServerRestarts()
    {
        if (server() != testsupport::SoundServer::PulseAudio)
            QSKIP("the server's restart is played on PulseAudio with module-device-restore");
        const Device before{true, 30};
        setDevice(before);
        m_pulse.clear();
        Ring ring(m_state.path(), m_tone, core::ExtraTask::None);
        ring.start();
        QString seen;
        QVERIFY2(heard(seen), qPrintable(seen));
        QVERIFY2(waitForDevice({false, PulseOutputFloor::kFloorPercent}, 3000, seen),
                 qPrintable(seen));
        QTRY_COMPARE_WITH_TIMEOUT(ring.player.state(), platform::MediaPlayer::State::Sounding,
                                  2000);
        QVERIFY2(m_pulse.restartServer(SIGTERM), qPrintable(m_pulse.errorString()));
        QVERIFY2(waitForDevice({false, PulseOutputFloor::kFloorPercent}, 200, seen),
                 qPrintable(seen));
        // As the ring does once its sound stalled.
        QTRY_COMPARE_WITH_TIMEOUT(ring.player.state(), platform::MediaPlayer::State::Stalled, 3000);
        m_pulse.clear();
        ring.player.StopPlayer();
        ring.player.RewindPlayer();
        ring.player.StartPlayer();
        ring.floor.raise();
        QVERIFY2(heard(seen), qPrintable(seen));
        ring.alarm.silence();
        QVERIFY2(waitForDevice(before, 4000, seen), qPrintable(seen));
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(notePath()), 3000);
    }

    // A preview is not the ring: its stream keeps the level the person gave it, and a raise
    // meanwhile touches neither it nor the device.
    void thePreviewIsLeftAlone()
    {
        const Device low{false, 5};
        setDevice(low);
        PulseConnection sound;
        PulseMediaPlayer player(sound);
        PulseOutputFloor floor(sound, m_state.path());
        player.setRole(platform::MediaPlayer::Role::Preview);
        player.setLooping(true);
        player.SetPlayerFile(m_tone);
        player.StartPlayer();
        QTRY_COMPARE_WITH_TIMEOUT(player.state(), platform::MediaPlayer::State::Sounding, 3000);
        const QString input =
            pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                .section(QLatin1Char('\t'), 0, 0)
                .trimmed();
        QVERIFY(!input.isEmpty());
        pactl({QStringLiteral("set-sink-input-volume"), input, QStringLiteral("26214")});
        floor.raise();
        QTest::qWait(1000);
        const QString inputs = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
        QVERIFY2(!inputs.contains(QLatin1String("media.role = \"alarm\"")), qPrintable(inputs));
        static const QRegularExpression volume(QStringLiteral("Volume: [^:]*:\\s*(\\d+) /"));
        QCOMPARE(volume.match(inputs).captured(1), QStringLiteral("26214"));
        QString seen;
        QVERIFY2(waitForDevice(low, 200, seen), qPrintable(seen));
        player.StopPlayer();
        floor.restore();
    }

    // A copy killed while it rings leaves the device raised and its note; the next start puts
    // back what still holds the values set, and leaves a device changed since as it is.
    void aStartAfterACrashPutsTheDeviceBack_data()
    {
        QTest::addColumn<bool>("changedSince");
        QTest::newRow("still as raised") << false;
        QTest::newRow("changed by the person since") << true;
    }
    void aStartAfterACrashPutsTheDeviceBack()
    {
        QFETCH(bool, changedSince);
        const Device before{true, 5};
        setDevice(before);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZEGARNIK_FLOOR_CHILD"), m_state.path());
        env.insert(QStringLiteral("ZEGARNIK_FLOOR_TONE"), m_tone);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("ringsUntilKilled")});
        QString seen;
        QVERIFY2(waitForDevice({false, PulseOutputFloor::kFloorPercent}, 5000, seen),
                 qPrintable(seen));
        QVERIFY(QFile::exists(notePath()));
        child.kill();
        QVERIFY(child.waitForFinished(5000));
        QVERIFY2(waitForDevice({false, PulseOutputFloor::kFloorPercent}, 200, seen),
                 qPrintable(seen));
        const Device changed{false, 30};
        if (changedSince)
            setDevice(changed);
        PulseConnection sound;
        PulseOutputFloor start(sound, m_state.path());
        start.restoreLeftover();
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(notePath()), 3000);
        QVERIFY2(waitForDevice(changedSince ? changed : before, 1000, seen), qPrintable(seen));
        QTRY_VERIFY_WITH_TIMEOUT(!floorThreadRuns(), 3000);
    }

    // The killed copy of the case above: rings and waits to be killed.
    void ringsUntilKilled()
    {
        if (!qEnvironmentVariableIsSet("ZEGARNIK_FLOOR_CHILD"))
            QSKIP("only as the copy killed by aStartAfterACrashPutsTheDeviceBack");
        Ring ring(qEnvironmentVariable("ZEGARNIK_FLOOR_CHILD"),
                  qEnvironmentVariable("ZEGARNIK_FLOOR_TONE"), core::ExtraTask::None);
        ring.start();
        QTest::qWait(60000);
    }
};

const QDate TestOutputFloorReal::kMonday(2026, 12, 14);

QTEST_GUILESS_MAIN(TestOutputFloorReal)
#include "tst_output_floor_real.moc"
