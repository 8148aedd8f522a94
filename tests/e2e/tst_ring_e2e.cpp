#include "e2e.h"
#include "support/notificationserver.h"
#include "support/sessionbus.h"
#include "support/xdisplaymain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace e2e;
using testsupport::NotificationServer;
using testsupport::ProgramRun;
using testsupport::PulseFixture;
using testsupport::UserProfile;

namespace {

const QString kFileKind = QStringLiteral("Plik MP3/WAV/MID");
// As a person leaves the speakers overnight: the ring raises them, its end puts this back.
const PulseFixture::SinkState kNight{true, 30};

QString describe(const std::optional<PulseFixture::SinkState>& state)
{
    if (!state)
        return QStringLiteral("unreadable");
    return QStringLiteral("%1 at %2 %")
        .arg(state->muted ? QStringLiteral("muted") : QStringLiteral("unmuted"))
        .arg(state->percent, 0, 'f', 1);
}

bool same(const std::optional<PulseFixture::SinkState>& a, const PulseFixture::SinkState& b)
{
    return a && a->muted == b.muted && std::abs(a->percent - b.percent) < 0.5;
}

// The CPU time and resident memory of a process, as /proc tells them.
struct Usage
{
    qint64 cpuMs = 0;
    qint64 residentKiB = 0;
};

std::optional<Usage> usageOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!stat.open(QIODevice::ReadOnly) || !statm.open(QIODevice::ReadOnly))
        return std::nullopt;
    // pid (comm) state ...: utime and stime are the 14th and 15th fields, in clock ticks.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const QList<QByteArray> pages = statm.readAll().split(' ');
    if (fields.size() < 13 || pages.size() < 2)
        return std::nullopt;
    const qint64 ticks = ::sysconf(_SC_CLK_TCK);
    return Usage{(fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ticks,
                 pages[1].toLongLong() * ::sysconf(_SC_PAGESIZE) / 1024};
}

// A FUSE file system of one sound file whose open never answers (tests/support/silentfs.py,
// Debian's python3-fuse). Its end aborts the connection, which ends every open still waiting.
class SilentMount final
{
public:
    ~SilentMount() { abort(); }

    // Empty once mounted; else why not, and whether the machine cannot do it at all.
    QString mount(bool& unsupported)
    {
        unsupported = true;
        const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (device < 0)
            return QStringLiteral("/dev/fuse does not work here: ") +
                   QString::fromLocal8Bit(std::strerror(errno));
        ::close(device);
        unsupported = false;
        if (QProcess::execute(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"), QStringLiteral("import fuse")}) != 0)
            return QStringLiteral("no FUSE for Python (Debian package python3-fuse)");
        const QString dir = m_dir.path();
        m_point = m_dir.filePath(QStringLiteral("mnt"));
        if (!m_dir.isValid() || !QDir().mkpath(m_point))
            return QStringLiteral("cannot make ") + m_point;
        m_log = m_dir.filePath(QStringLiteral("silentfs.log"));
        m_server.setStandardOutputFile(m_log);
        m_server.setStandardErrorFile(m_log);
        m_server.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(ZEGARNIK_SILENT_FS), m_point, QStringLiteral("-f")});
        if (!m_server.waitForStarted(5000))
            return QStringLiteral("cannot run silentfs.py: ") + m_server.errorString();
        struct stat parent{};
        struct stat point{};
        if (::stat(QFile::encodeName(dir).constData(), &parent) != 0)
            return QStringLiteral("cannot stat ") + dir;
        const bool mounted = QTest::qWaitFor(
            [&] {
                return m_server.state() == QProcess::NotRunning ||
                       (::stat(QFile::encodeName(m_point).constData(), &point) == 0 &&
                        point.st_dev != parent.st_dev);
            },
            kTimeoutMs);
        if (!mounted || m_server.state() == QProcess::NotRunning) {
            // The kernel or the container refused the mount.
            unsupported = true;
            return QStringLiteral("FUSE cannot mount here: ") + log();
        }
        // The connection's folder is named by the mount's device number. Without fusectl the
        // server's end alone aborts the connection.
        const QString connection =
            QStringLiteral("/sys/fs/fuse/connections/%1").arg(::minor(point.st_dev));
        if (!QFileInfo::exists(connection) &&
            ::mount("fusectl", "/sys/fs/fuse/connections", "fusectl", 0, nullptr) == 0)
            m_mountedControl = true;
        if (QFileInfo::exists(connection))
            m_connection = connection;
        return {};
    }

    QString file() const { return QDir(m_point).filePath(QStringLiteral("noc.wav")); }

    // Every open still waiting fails at once; the mount goes, and its server.
    void abort()
    {
        if (!m_connection.isEmpty()) {
            QFile abort(m_connection + QStringLiteral("/abort"));
            if (abort.open(QIODevice::WriteOnly))
                abort.write("1");
            m_connection.clear();
        }
        if (!m_point.isEmpty()) {
            ::umount2(QFile::encodeName(m_point).constData(), MNT_DETACH);
            m_point.clear();
        }
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
        if (m_mountedControl) {
            ::umount2("/sys/fs/fuse/connections", MNT_DETACH);
            m_mountedControl = false;
        }
    }

private:
    QString log() const
    {
        QFile file(m_log);
        return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()).trimmed()
                                              : QString();
    }

    // Removed once nothing is mounted in it any more.
    QTemporaryDir m_dir;
    QProcess m_server;
    QString m_point;
    QString m_log;
    QString m_connection;
    bool m_mountedControl = false;
};

} // namespace

// The ring kept sounding from outside: the real program on a private display, its sound played
// through a private server and recorded. A chosen sound file whose open never returns (a FIFO,
// a FUSE mount that never answers) neither stops the clock nor silences the alarm; the sound
// server killed and started again, before or during a ring, or away at the wake second, and the
// ring's stream killed by the server: each time the ring is heard again within 3 s, and its end
// puts the output device back as the person had it. SIGTERM during a ring ends the program at
// once with the device put back. The ring cases share one program run on a clock that
// libfaketime moves from one morning's wake time to the next.
class TestRingE2E final : public QObject
{
    Q_OBJECT

public:
    explicit TestRingE2E(const QString& display)
        : m_x(display), m_program(programUnderTest(QStringLiteral(ZEGARNIK_PROGRAM))),
          m_desktop(m_x, m_program)
    {
    }

private:
    testsupport::XDesktop m_x;
    QString m_program;
    Desktop m_desktop;
    // What PipeWire's test sink passes on keeps the sink's mute and volume, as on PulseAudio: a
    // device left muted is heard only once raised.
    PulseFixture m_pulse{soundServerUnderTest(),
                         soundServerUnderTest() == testsupport::SoundServer::PipeWire
                             ? QStringLiteral("monitor.channel-volumes=true")
                             : QString()};
    std::unique_ptr<testsupport::PrivateSessionBus> m_bus;
    std::unique_ptr<NotificationServer> m_notices;
    QTemporaryDir m_files;
    QString m_tone;
    std::unique_ptr<SilentMount> m_silentFs;

    // The ring cases' run: beside the wake helper's stand-in, on a fake clock that shows
    // m_nextWake's morning.
    QTemporaryDir m_standInDir;
    QString m_besideStandIn;
    OwnRun m_own;
    XWindowId m_window = 0;
    QString m_offsetFile;
    QDateTime m_nextWake{QDate(2026, 12, 14), QTime(7, 0)};
    // The run is left as a row found it only when the row passed.
    bool m_runReady = false;

    bool onPipeWire() const { return m_pulse.serverName().contains(QLatin1String("PipeWire")); }

    QString log() const { return m_own.run ? m_own.run->log() : QString(); }

    // The fake wall clock shows fakeNow from the real moment returned (this second) on.
    QDateTime setFakeNow(const QDateTime& fakeNow) const
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime anchor = now.addMSecs(-now.time().msec());
        const qint64 offset = anchor.secsTo(fakeNow);
        QFile file(m_offsetFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(QStringLiteral("%1%2s\n")
                       .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                       .arg(std::abs(offset))
                       .toLatin1());
        return file.flush() ? anchor : QDateTime();
    }

    // The ring cases' program, every day at 07:00:00 with the chosen tone, started a minute
    // before the next morning's wake time unless it still runs as the last case left it.
    void ensureRun()
    {
        if (m_runReady && m_own.run && m_own.run->isRunning())
            return;
        m_runReady = false;
        if (m_besideStandIn.isEmpty()) {
            QVERIFY(m_standInDir.isValid());
            m_besideStandIn = programBesideWakeStandIn(
                m_program, QStringLiteral(ZEGARNIK_WAKE_STANDIN), m_standInDir.path());
            QVERIFY2(!m_besideStandIn.isEmpty(), "cannot place the program beside the stand-in");
        }
        QVERIFY2(!QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY).isEmpty() &&
                     QFile::exists(QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY)),
                 "libfaketime is missing (Debian package faketime, scripts/deps.sh test)");
        QVERIFY(m_own.make(m_besideStandIn, everyDayAt(m_nextWake.time(), kFileKind, m_tone)));
        const QDateTime fakeStart = m_nextWake.addSecs(-60);
        QVERIFY(setFakeNow(fakeStart).isValid());
        auto& run = *m_own.run;
        run.setEnvironmentVariable(QStringLiteral("LD_PRELOAD"),
                                   QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY));
        run.setEnvironmentVariable(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), m_offsetFile);
        // Read at every look at the clock, so a new offset takes at once.
        run.setEnvironmentVariable(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        run.setEnvironmentVariable(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"),
                                   QStringLiteral("1"));
        run.setEnvironmentVariable(QStringLiteral("ZEGARNIK_WAKE_RECORD"),
                                   m_files.filePath(QStringLiteral("wake-record")));
        QVERIFY(run.start());
        m_window = m_desktop.waitForMainWindow(run);
        QVERIFY2(m_window != 0, qPrintable(log()));
        QVERIFY2(m_x.title(m_window).startsWith(fakeStart.time().toString(QStringLiteral("HH:mm"))),
                 qPrintable(QStringLiteral("not on the fake clock: ") + m_x.title(m_window)));
        m_runReady = true;
    }

    // Steps the fake clock to a few seconds before the next morning's wake time (the prepare
    // comes 3 s before it); the real moment of that wake time.
    QDateTime stepToNextWake(const QDateTime& wake)
    {
        const QDateTime anchor = setFakeNow(wake.addSecs(-4));
        return anchor.isValid() ? anchor.addSecs(4) : QDateTime();
    }

    // Waits until the sound, cut off before the capture was cleared at `cleared`, is heard
    // again: the first loud moment after a silent one, in ms after `from`. Nothing when it
    // stays silent for waitMs.
    std::optional<qint64> heardAgain(const QDateTime& cleared, const QDateTime& from, int waitMs)
    {
        std::optional<qint64> at;
        (void)QTest::qWaitFor(
            [&] {
                const QByteArray pcm = m_pulse.capturedPcm();
                bool silent = false;
                for (qint64 ms = 0; ms + 20 <= testsupport::pcmDurationMs(pcm); ms += 20) {
                    const double level =
                        testsupport::measureLevel(testsupport::slicePcm(pcm, ms, ms + 20)).rmsDbfs;
                    silent = silent || level < kSilentDbfs;
                    if (silent && level > kHeardDbfs) {
                        at = from.msecsTo(cleared.addMSecs(ms));
                        return true;
                    }
                }
                return false;
            },
            waitMs);
        return at;
    }

    // Clicks "UCISZ" on the shown window and waits for the silence.
    void silenceByClick()
    {
        QVERIFY(m_x.focus(m_window));
        QVERIFY(m_desktop.clickOnForm(m_window, kSilenceButton));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "UCISZ did not silence it");
    }

    // The device as expected: its end puts back what the ring raised, within a few seconds.
    void expectDevice(const PulseFixture::SinkState& expected, const char* when)
    {
        std::optional<PulseFixture::SinkState> now;
        const bool reached = QTest::qWaitFor(
            [&] {
                now = m_pulse.sinkState();
                return same(now, expected);
            },
            3000);
        QVERIFY2(reached, qPrintable(QStringLiteral("%1 the device is %2, not %3")
                                         .arg(QString::fromLatin1(when), describe(now),
                                              describe(expected))));
    }

    // What the window's title shows from now until `until`: the longest time it stood still,
    // in ms, and when that began.
    std::pair<qint64, QString> longestStill(const QDateTime& until)
    {
        QString last = m_x.title(m_window);
        QDateTime changed = QDateTime::currentDateTime();
        qint64 longest = 0;
        QString since;
        const auto measure = [&](const QDateTime& now) {
            if (changed.msecsTo(now) > longest) {
                longest = changed.msecsTo(now);
                since = last;
            }
        };
        while (QDateTime::currentDateTime() < until) {
            QTest::qWait(20);
            const QString title = m_x.title(m_window);
            const QDateTime now = QDateTime::currentDateTime();
            if (title != last) {
                measure(now);
                last = title;
                changed = now;
            }
        }
        measure(QDateTime::currentDateTime());
        return {longest, since};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        // Its memory of devices brings a restarted server's sink back as the ring left it.
        m_pulse.rememberDevices();
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return m_x.trayReady(); }, kTimeoutMs), "trayer is not up");
        m_bus = std::make_unique<testsupport::PrivateSessionBus>();
        QVERIFY2(m_bus->isRunning(), "no dbus-daemon (Debian package dbus-daemon)");
        // Every program started from here finds this bus, and nothing else, as its session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
        m_notices =
            std::make_unique<NotificationServer>(m_bus->connect(QStringLiteral("notifications")));
        QVERIFY(m_notices->start());
        QVERIFY(m_files.isValid());
        m_offsetFile = m_files.filePath(QStringLiteral("faketime"));
        // One steady tone: any gap in the ring shows in the capture.
        m_tone = m_files.filePath(QStringLiteral("ton 440 Hz.wav"));
        QCOMPARE(QProcess::execute(
                     QStringLiteral("sox"),
                     {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                      QStringLiteral("-c"), QStringLiteral("2"), m_tone, QStringLiteral("synth"),
                      QStringLiteral("30"), QStringLiteral("sine"), QStringLiteral("440"),
                      QStringLiteral("vol"), QStringLiteral("0.5")}),
                 0);
        qInfo("the sound server: %s", qPrintable(m_pulse.serverName()));
    }

    void cleanup()
    {
        // Aborted first: a program waiting in an open on it cannot end before.
        m_silentFs.reset();
        if (!m_pulse.isServerRunning())
            QVERIFY2(m_pulse.startServerAgain(), qPrintable(m_pulse.errorString()));
        if (!m_runReady || QTest::currentTestFailed()) {
            m_runReady = false;
            m_own.end();
        }
    }

    void cleanupTestCase() { m_own.end(); }

    // The chosen file is a FIFO (noc.wav, as a file on a network mount that hangs stands in
    // for), or a file on a FUSE mount whose open never answers: from before the prepare, 3 s
    // ahead, to past the wake second the title ticks on, and the built-in sound rings within
    // 2 s of the wake second. Its preview (">") tells it cannot be played.
    void aSoundFileThatNeverOpens_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("preview");
        QTest::newRow("a FIFO, ringing") << "fifo" << false;
        QTest::newRow("a FIFO, previewed") << "fifo" << true;
        QTest::newRow("on a FUSE mount that never answers, ringing") << "fuse" << false;
    }
    void aSoundFileThatNeverOpens()
    {
        QFETCH(QString, where);
        QFETCH(bool, preview);
        QString file = m_files.filePath(QStringLiteral("noc.wav"));
        if (where == QLatin1String("fifo")) {
            QVERIFY(QFileInfo(file).exists() ||
                    ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
        } else {
            m_silentFs = std::make_unique<SilentMount>();
            bool unsupported = false;
            const QString failed = m_silentFs->mount(unsupported);
            if (unsupported)
                QSKIP(qPrintable(failed));
            QVERIFY2(failed.isEmpty(), qPrintable(failed));
            file = m_silentFs->file();
        }
        QVERIFY(m_own.make(m_program, {}));
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));

        if (preview) {
            // No wake time set, as the first start leaves the week.
            QMap<QString, QString> settings{{QStringLiteral("rodzaj"), kFileKind},
                                            {QStringLiteral("mp3wav"), file}};
            for (int day = 1; day <= 7; ++day)
                settings.insert(QStringLiteral("dzien%1").arg(day), QStringLiteral("gg:mm:ss"));
            m_own.profile->writeSettings(settings);
            QVERIFY(m_own.run->start());
            m_window = m_desktop.waitForMainWindow(*m_own.run);
            QVERIFY2(m_window != 0, qPrintable(log()));
            QVERIFY(m_x.focus(m_window));
            m_pulse.clear();
            QVERIFY(m_desktop.clickOnForm(m_window, kPreviewButton));
            // The only box a preview shows is the one that says the file cannot be played
            // (its text, which X11 cannot read, is tst_form1_sound_choice's): at once, and the
            // built-in sound once it is closed. Nothing frozen: the title goes on under it.
            QList<XWindowId> boxes;
            (void)QTest::qWaitFor(
                [&] {
                    boxes = m_x.topLevels(m_own.run->pid(), kErrorTitle);
                    return !boxes.isEmpty();
                },
                3000);
            QVERIFY2(!boxes.isEmpty(),
                     qPrintable(QStringLiteral("no box 3 s after the click; the title: ") +
                                m_x.title(m_window)));
            const QString shown = m_x.title(m_window);
            QVERIFY2(QTest::qWaitFor([&] { return m_x.title(m_window) != shown; }, 1500),
                     "the clock stopped under the box");
            QVERIFY(m_desktop.typeInto(boxes.first(), {QStringLiteral("Return")}));
            QVERIFY2(m_pulse.waitForSound(kHeardDbfs, kTimeoutMs),
                     "the built-in sound stayed silent after the box");
            QTest::qWait(500);
            const double rate =
                zeroCrossingsPerSecond(testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs));
            QVERIFY2(rate > 4000, qPrintable(QStringLiteral("not the built-in beeps: %1 zero "
                                                            "crossings a second")
                                                 .arg(rate)));
            silenceByClick();
            return;
        }

        // Watched from before the prepare, 3 s ahead of the wake time.
        QDateTime wake;
        for (const int lead : {6, 10, 16}) {
            const QDateTime now = QDateTime::currentDateTime();
            wake = now.addMSecs(-now.time().msec()).addSecs(lead);
            m_own.profile->writeSettings(everyDayAt(wake.time(), kFileKind, file));
            m_own.run = std::make_unique<ProgramRun>(m_program, *m_own.profile);
            QVERIFY(m_own.run->start());
            m_window = m_desktop.waitForMainWindow(*m_own.run);
            QVERIFY2(m_window != 0, qPrintable(log()));
            if (QDateTime::currentDateTime() < wake.addMSecs(-3500))
                break;
            m_own.run->kill();
            wake = QDateTime();
        }
        QVERIFY2(wake.isValid(), "the machine was too slow to set up a ring in time");
        m_pulse.clear();
        const QDateTime cleared = QDateTime::currentDateTime();
        const auto [still, since] = longestStill(wake.addMSecs(2500));
        const auto sound = testsupport::findSound(m_pulse.capturedPcm(), kHeardDbfs);
        const QString heard = sound ? QStringLiteral("heard %1 ms after the wake time")
                                          .arg(wake.msecsTo(cleared.addMSecs(sound->startMs)))
                                    : QStringLiteral("silent 2.5 s past the wake time");
        QVERIFY2(still <= 1500,
                 qPrintable(QStringLiteral("the title stood still for %1 ms from "
                                           "\"%2\" (wake time %3); %4")
                                .arg(still)
                                .arg(since, wake.toString(QStringLiteral("HH:mm:ss")), heard)));
        QVERIFY2(sound, qPrintable(heard + QStringLiteral("; the program said: ") + log()));
        const qint64 late = wake.msecsTo(cleared.addMSecs(sound->startMs));
        QVERIFY2(late >= -100 && late < 2000, qPrintable(heard));
        const double rate =
            zeroCrossingsPerSecond(testsupport::loudPart(m_pulse.capturedPcm(), kHeardDbfs));
        QVERIFY2(rate > 4000, qPrintable(QStringLiteral("not the built-in beeps: %1 zero "
                                                        "crossings a second")
                                             .arg(rate)));
        // A FIFO is no sound file: as for one not there, the ring says so over its sound, and
        // the box is closed before "UCISZ", as a person would. A file that exists but never
        // opens gives way without a word.
        QList<XWindowId> boxes;
        const bool told = QTest::qWaitFor(
            [&] {
                boxes = m_x.topLevels(m_own.run->pid(), kErrorTitle);
                return !boxes.isEmpty();
            },
            where == QLatin1String("fifo") ? 3000 : 300);
        QCOMPARE(told, where == QLatin1String("fifo"));
        for (const XWindowId box : std::as_const(boxes))
            QVERIFY(m_desktop.typeInto(box, {QStringLiteral("Return")}));
        silenceByClick();
    }

    // One morning's ring each: the sound server killed and started again during the ring, the
    // ring's stream killed by the server, the server restarted just after the prepare, and no
    // server at all at the wake second until one starts. Each time the ring is heard again
    // within 3 s, and "UCISZ" puts the device back: as the person had it (PulseAudio remembers
    // the raised values across its restart), or, on a new PipeWire sink, as it came.
    void theRingIsKeptSounding_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("the server killed and restarted during the ring") << "restart during";
        QTest::newRow("the ring's stream killed by the server") << "kill stream";
        QTest::newRow("the server restarted just before the wake time") << "restart before";
        QTest::newRow("no server at the wake second, then one started") << "no server";
    }
    void theRingIsKeptSounding()
    {
        QFETCH(QString, event);
        const QDateTime fakeWake = m_nextWake;
        ensureRun();
        if (QTest::currentTestFailed())
            return;
        m_runReady = false;
        m_nextWake = m_nextWake.addDays(1);
        if (event == QLatin1String("restart before")) {
            // A program that has played before, as one running for days has: the preview of its
            // file, at the person's own volume, stopped by "UCISZ".
            QVERIFY(m_pulse.setSinkState({false, 100}));
            QVERIFY(m_x.focus(m_window));
            m_pulse.clear();
            QVERIFY(m_desktop.clickOnForm(m_window, kPreviewButton));
            QVERIFY2(m_pulse.waitForSound(kHeardDbfs, kTimeoutMs), "the preview stayed silent");
            silenceByClick();
        }
        QVERIFY2(m_pulse.setSinkState(kNight), qPrintable(m_pulse.errorString()));
        PulseFixture::SinkState after = kNight;
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));

        if (event == QLatin1String("no server")) {
            QVERIFY2(m_pulse.killServer(SIGTERM), qPrintable(m_pulse.errorString()));
            // Every morning rings at the same time: only this ring's notices count.
            const qsizetype earlier = m_notices->received().size();
            const QDateTime wake = stepToNextWake(fakeWake);
            QVERIFY(wake.isValid());
            const QString notice = QStringLiteral("Budzik dzwoni – ") +
                                   fakeWake.toString(QStringLiteral("HH:mm:ss")) +
                                   QStringLiteral(", ale nie można odtworzyć dźwięku.");
            const bool told = QTest::qWaitFor(
                [&] {
                    const auto notices = m_notices->received().mid(earlier);
                    return std::any_of(notices.begin(), notices.end(),
                                       [&](const auto& shown) { return shown.body == notice; });
                },
                int(QDateTime::currentDateTime().msecsTo(wake)) + 3000);
            // Waiting for a server: no busy loop, no growth. What the ring's start set up (the
            // sounds it holds ready) has settled by then.
            QTest::qWait(1000);
            const auto first = usageOf(m_own.run->pid());
            QVERIFY(first);
            qint64 lowest = first->residentKiB;
            qint64 highest = first->residentKiB;
            for (int sample = 0; sample < 6; ++sample) {
                QTest::qWait(500);
                const auto now = usageOf(m_own.run->pid());
                QVERIFY(now);
                lowest = std::min(lowest, now->residentKiB);
                highest = std::max(highest, now->residentKiB);
            }
            const qint64 cpuMs = usageOf(m_own.run->pid()).value_or(*first).cpuMs - first->cpuMs;
            qInfo("with no server for 3 s: %lld ms of CPU, resident %lld..%lld KiB", cpuMs, lowest,
                  highest);
            QVERIFY2(m_pulse.startServerAgain(), qPrintable(m_pulse.errorString()));
            const QDateTime back = QDateTime::currentDateTime();
            m_pulse.clear();
            if (onPipeWire())
                after = m_pulse.sinkState().value_or(after);
            const auto again = heardAgain(back, back, 5000);
            const QString toldText = told ? QStringLiteral("told") : QStringLiteral("not told");
            QVERIFY2(again, qPrintable(QStringLiteral("silent 5 s after the server started (the "
                                                      "missing sound %1); the program said: ")
                                           .arg(toldText) +
                                       log()));
            qInfo("heard %lld ms after the server started", *again);
            QVERIFY2(*again < 3000, qPrintable(QStringLiteral("heard %1 ms after the server "
                                                              "started")
                                                   .arg(*again)));
            QVERIFY2(told, qPrintable(QStringLiteral("not told: ") + notice));
            QVERIFY2(cpuMs <= 300,
                     qPrintable(QStringLiteral("%1 ms of CPU in 3 s without a server").arg(cpuMs)));
            QVERIFY2(highest - first->residentKiB <= 1024,
                     qPrintable(QStringLiteral("the resident memory grew from %1 to %2 KiB")
                                    .arg(first->residentKiB)
                                    .arg(highest)));
        } else if (event == QLatin1String("restart before")) {
            const QDateTime wake = stepToNextWake(fakeWake);
            QVERIFY(wake.isValid());
            // Just after the prepare.
            QTest::qWait(
                std::max(0, int(QDateTime::currentDateTime().msecsTo(wake.addMSecs(-2700)))));
            QVERIFY2(m_pulse.restartServer(SIGTERM), qPrintable(m_pulse.errorString()));
            QVERIFY2(QDateTime::currentDateTime() < wake.addMSecs(-300),
                     "the server took too long to restart");
            if (onPipeWire())
                after = m_pulse.sinkState().value_or(after);
            const auto late = m_desktop.hearRing(m_pulse, wake);
            QVERIFY2(late, qPrintable(QStringLiteral("silent; the program said: ") + log()));
            QVERIFY2(*late > -500 && *late < 1000,
                     qPrintable(QStringLiteral("heard at %1 ms").arg(*late)));
        } else {
            const QDateTime wake = stepToNextWake(fakeWake);
            QVERIFY(wake.isValid());
            const auto late = m_desktop.hearRing(m_pulse, wake);
            QVERIFY2(late, qPrintable(QStringLiteral("silent; the program said: ") + log()));
            QVERIFY2(*late > -500 && *late < 1000,
                     qPrintable(QStringLiteral("heard at %1 ms").arg(*late)));
            QTest::qWait(1000);
            const auto raised = m_pulse.sinkState();
            QVERIFY2(raised && !raised->muted && raised->percent > 69.5,
                     qPrintable(QStringLiteral("the ring left the device ") + describe(raised)));
            QDateTime from;
            if (event == QLatin1String("kill stream")) {
                const QList<uint> streams = m_pulse.sinkInputsOf(m_own.run->pid());
                QVERIFY2(!streams.isEmpty(), "the program plays no stream");
                m_pulse.clear();
                from = QDateTime::currentDateTime();
                for (const uint stream : streams)
                    QVERIFY2(m_pulse.killSinkInput(stream), qPrintable(m_pulse.errorString()));
            } else {
                // As a crash ends it.
                QVERIFY2(m_pulse.restartServer(SIGKILL), qPrintable(m_pulse.errorString()));
                m_pulse.clear();
                from = QDateTime::currentDateTime();
                const auto back = m_pulse.sinkState();
                qInfo("the device came back %s", qPrintable(describe(back)));
                if (onPipeWire())
                    after = back.value_or(after);
                else
                    QVERIFY2(
                        back && !back->muted && back->percent > 69.5,
                        qPrintable(QStringLiteral("not remembered raised: ") + describe(back)));
            }
            const auto again = heardAgain(from, from, 5000);
            const QString what = event == QLatin1String("kill stream")
                                     ? QStringLiteral("the stream was killed")
                                     : QStringLiteral("the server came back");
            QVERIFY2(again, qPrintable(QStringLiteral("silent 5 s after ") + what +
                                       QStringLiteral("; the program said: ") + log()));
            qInfo("heard again %lld ms after %s", *again, qPrintable(what));
            QVERIFY2(*again < 3000,
                     qPrintable(QStringLiteral("heard again %1 ms after ").arg(*again) + what));
        }
        silenceByClick();
        if (QTest::currentTestFailed())
            return;
        expectDevice(after, "after UCISZ");
        if (QTest::currentTestFailed())
            return;
        m_runReady = true;
    }

    // Ended by the session during a ring (a logout, a shutdown): the device is put back before
    // the process ends, and it ends at once, without a box and without saving.
    void aSigtermDuringARingPutsTheDeviceBack()
    {
        const QDateTime fakeWake = m_nextWake;
        ensureRun();
        if (QTest::currentTestFailed())
            return;
        m_runReady = false;
        m_nextWake = m_nextWake.addDays(1);
        QVERIFY2(m_pulse.setSinkState(kNight), qPrintable(m_pulse.errorString()));
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const QDateTime wake = stepToNextWake(fakeWake);
        QVERIFY(wake.isValid());
        const auto late = m_desktop.hearRing(m_pulse, wake);
        QVERIFY2(late, qPrintable(QStringLiteral("silent; the program said: ") + log()));
        QTest::qWait(500);
        const auto raised = m_pulse.sinkState();
        QVERIFY2(raised && !raised->muted && raised->percent > 69.5,
                 qPrintable(QStringLiteral("the ring left the device ") + describe(raised)));

        QFile settings(m_own.profile->settingsFile());
        QVERIFY(settings.open(QIODevice::ReadOnly));
        const QByteArray stored = settings.readAll();
        settings.close();
        const QDateTime storedAt = QFileInfo(settings).lastModified();
        QElapsedTimer ending;
        ending.start();
        QCOMPARE(::kill(pid_t(m_own.run->pid()), SIGTERM), 0);
        bool boxShown = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                boxShown = boxShown ||
                           !m_x.topLevels(m_own.run->pid(), kExitQuestionTitle).isEmpty() ||
                           !m_x.topLevels(m_own.run->pid(), kErrorTitle).isEmpty();
                return !m_own.run->isRunning();
            },
            5000);
        const qint64 took = ending.elapsed();
        // Read at once: the device must be back before the end, not after.
        const auto device = m_pulse.sinkState();
        QVERIFY2(ended, "SIGTERM did not end the program within 5 s");
        QVERIFY2(!boxShown, "a box was shown");
        QVERIFY2(same(device, kNight),
                 qPrintable(QStringLiteral("the program ended and left the device %1, not %2")
                                .arg(describe(device), describe(kNight))));
        QVERIFY2(took < 1500, qPrintable(QStringLiteral("it took %1 ms to end").arg(took)));
        QVERIFY(settings.open(QIODevice::ReadOnly));
        QCOMPARE(settings.readAll(), stored);
        QCOMPARE(QFileInfo(settings).lastModified(), storedAt);
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestRingE2E, QCoreApplication)

#include "tst_ring_e2e.moc"
