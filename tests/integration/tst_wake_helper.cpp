/*
 * Runs the wake helper as a child process, writes lines to its input and checks that each gets
 * exactly one status line back. It then reads /proc for that child to see what the kernel holds:
 * its alarm timer and remaining time from fdinfo, its capabilities, uid and memory peak from
 * status, and its CPU and context-switch counts to tell whether it sleeps. Helper owns the child
 * and pairs each written line with the next reply, and the expect functions inspect /proc after
 * the replies. initTestCase must run first, since m_canArm and m_root decide which tests skip.
 * accountRule checks wake::isSystemAccount directly, without the child.
 */
#include "wake/accountrule.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <functional>

// The wake helper run as the program runs it: lines in, one status line out per line, and what
// the kernel shows of its timer, privileges and descriptors under /proc. Setting the wall clock,
// which makes it arm its moment again, is not tried: it would disturb the whole machine.

namespace {

// Eight days in seconds, the farthest moment the helper arms: the table arms kEightDays - 60 ahead
// and refuses kEightDays + 60 as too-far.
constexpr qint64 kEightDays = 8 * 86400;
const char* const kCannotArm = "no CLOCK_REALTIME_ALARM timer here: needs root or CAP_WAKE_ALARM";
const QByteArray kWakeOnly = "0000000800000000"; // CAP_WAKE_ALARM, bit 35

// Gives an empty array when the file cannot be opened, for example once the process has ended, so
// callers then find no match and parse zeros.
QByteArray readProc(const QString& path)
{
    QFile file(path);
    // Files of /proc report no size: read until the end rather than by size.
    return file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ? file.readAll() : QByteArray();
}

// What /proc shows of a timerfd on CLOCK_REALTIME_ALARM.
struct AlarmTimer
{
    qint64 leftMs = 0; // it_value: the time left, 0 when unarmed or expired
    qint64 ticks = 0;  // expirations not read yet
    QByteArray flags;  // of the last timerfd_settime
};

// One entry per open descriptor of the process whose fdinfo shows the alarm clock; other timers
// and plain files are skipped.
QList<AlarmTimer> alarmTimersOf(qint64 pid)
{
    QList<AlarmTimer> timers;
    const QString dir = QStringLiteral("/proc/%1/fdinfo").arg(pid);
    for (const QString& fd : QDir(dir).entryList(QDir::Files)) {
        const QString info = QString::fromLatin1(readProc(dir + u'/' + fd));
        // Anchored to a line start so that only the clockid field itself is matched, and only
        // clock id 8, the alarm clock named above.
        if (!info.contains(QRegularExpression(QStringLiteral("(^|\\n)clockid: 8\\n"))))
            continue;
        AlarmTimer timer;
        const auto left =
            QRegularExpression(QStringLiteral("it_value: \\((\\d+), (\\d+)\\)")).match(info);
        // Seconds and nanoseconds become milliseconds, e.g. (2, 750000000) gives 2000 + 750 =
        // 2750; without a match both captures are empty and convert to 0.
        timer.leftMs =
            left.captured(1).toLongLong() * 1000 + left.captured(2).toLongLong() / 1000000;
        timer.ticks = QRegularExpression(QStringLiteral("ticks: (\\d+)"))
                          .match(info)
                          .captured(1)
                          .toLongLong();
        // Kept as the digits /proc prints, to be compared as text with "03".
        timer.flags = QRegularExpression(QStringLiteral("settime flags: (\\d+)"))
                          .match(info)
                          .captured(1)
                          .toLatin1();
        timers << timer;
    }
    return timers;
}

// Finds the line "name:" and returns the rest without the tab that aligns it; empty when no line
// has that name or the file cannot be read.
QByteArray statusField(qint64 pid, const QByteArray& name)
{
    for (const QByteArray& line :
         readProc(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed();
    }
    return {};
}

// Context switches and CPU ticks so far: both stay still while it sleeps in poll().
qint64 activityOf(qint64 pid)
{
    const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
    // The command name in parentheses may itself hold spaces or ')', so fields are split after the
    // last ')'; the +2 skips ")" and the space, leaving the state as index 0, so indices 11 and 12
    // are the user and system CPU times.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const qint64 cpu = fields.value(11).toLongLong() + fields.value(12).toLongLong();
    // The sum means nothing alone: it is only compared before and after a wait, where any change
    // shows the process ran.
    return cpu + statusField(pid, "voluntary_ctxt_switches").toLongLong() +
           statusField(pid, "nonvoluntary_ctxt_switches").toLongLong();
}

qint64 nowSeconds()
{
    // Whole seconds, as the helper's lines are.
    return QDateTime::currentSecsSinceEpoch();
}

// Hands the child an inheritable and ambient CAP_NET_BIND_SERVICE and two descriptors without
// close-on-exec: all of which the helper must get rid of. Needs root.
void handOverExtras()
{
    // Runs in the child between fork and exec, as a child process modifier: reads the current
    // sets, adds the capability to the inheritable set and writes them back, because raising it as
    // ambient needs it in both permitted and inheritable.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    syscall(SYS_capget, &header, data);
    data[0].inheritable |= CAP_TO_MASK(CAP_NET_BIND_SERVICE);
    syscall(SYS_capset, &header, data);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_BIND_SERVICE, 0L, 0L);
    // dup2 leaves close-on-exec off on the copies, so descriptors 9 and 1000 survive into the
    // helper.
    const int fd = open("/dev/null", O_RDONLY);
    dup2(fd, 9);
    dup2(fd, 1000);
}

// Owns one helper process, started in the constructor; the destructor kills it if it still runs,
// so a test that stops early leaves no child behind.
class Helper
{
public:
    // The modifier runs in the child before exec; the program defaults to the built helper's path.
    explicit Helper(const std::function<void()>& modifier = {},
                    const QString& program = QStringLiteral(ZEGARNIK_WAKE_HELPER))
    {
        m_process.setProgram(program);
        if (modifier)
            m_process.setChildProcessModifier(modifier);
        m_process.start();
        // When start fails, pid() is 0 and every reply is "<no reply>"; answersByWhoAsks checks
        // the state itself.
        m_process.waitForStarted(5000);
    }
    ~Helper()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    qint64 pid() const { return m_process.processId(); }
    // Read afresh from /proc on each call.
    QList<AlarmTimer> timers() const { return alarmTimersOf(pid()); }

    void send(const QByteArray& bytes)
    {
        m_process.write(bytes);
        // QProcess buffers the write; this pushes it into the pipe, which for a 16 MiB line only
        // drains as fast as the helper reads.
        m_process.waitForBytesWritten(10000);
    }

    // Waits up to 15 seconds in all for a whole line, stopping early if the helper exits; "<no
    // reply>" matches no expected reply, so the comparison fails and prints it.
    QByteArray nextReply()
    {
        const QDeadlineTimer deadline(15000);
        while (!m_process.canReadLine() && !deadline.hasExpired() &&
               m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        if (!m_process.canReadLine())
            return "<no reply>";
        // chopped(1) drops the newline that made the line whole.
        return m_process.readLine().chopped(1);
    }

    // One line in, its reply out: the line must hold no newline of its own, or the replies would
    // fall out of step.
    QByteArray ask(const QByteArray& line)
    {
        send(line + '\n');
        return nextReply();
    }

private:
    QProcess m_process;
};

} // namespace

// Each test starts its own helper, so no state passes between tests besides the two flags set in
// initTestCase.
class TestWakeHelper final : public QObject
{
    Q_OBJECT

    bool m_canArm = false;
    bool m_root = false;

    // Exactly one alarm timer, with the moment armed, as an absolute time that a setting of the
    // wall clock cancels.
    static void expectArmedAt(const Helper& helper, qint64 moment)
    {
        // The expected time left is taken right after reading /proc; 300 ms covers the time
        // between the two. E.g. moment 1000 s and now 997.2 s gives 2800 ms expected, and 2795
        // read passes.
        const QList<AlarmTimer> timers = helper.timers();
        QCOMPARE(timers.size(), 1);
        const qint64 expected = moment * 1000 - QDateTime::currentMSecsSinceEpoch();
        QVERIFY2(qAbs(timers.first().leftMs - expected) < 300,
                 qPrintable(QStringLiteral("%1 ms left, %2 expected")
                                .arg(timers.first().leftMs)
                                .arg(expected)));
        // Both bits the comment above describes, absolute time and cancel on a set clock, as /proc
        // prints them.
        QCOMPARE(timers.first().flags, QByteArray("03"));
    }

    static void expectNoneArmed(const Helper& helper)
    {
        const QList<AlarmTimer> timers = helper.timers();
        // The timer exists even with nothing armed, and then shows no time left.
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.first().leftMs, qint64(0));
    }

    // Input closed: it ends at once, cleanly, having answered nothing more and said nothing else.
    static void expectEndOnClose(Helper& helper)
    {
        QElapsedTimer clock;
        clock.start();
        // Closing the write side is the helper's end of input.
        helper.process().closeWriteChannel();
        QVERIFY(helper.process().waitForFinished(5000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(helper.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.process().exitCode(), 0);
        // Any reply still unread, or anything printed after the last reply, makes these fail.
        QCOMPARE(helper.process().readAllStandardOutput(), QByteArray());
        QCOMPARE(helper.process().readAllStandardError(), QByteArray());
    }

    // Woken by the timer at the moment, and the expiry read: nothing left on the descriptor to
    // wake it again and again.
    static void expectWokenAt(const Helper& helper, qint64 moment)
    {
        // Lets it get back into poll() first, so the baseline excludes the work of its last reply.
        QTest::qWait(200);
        const qint64 before = activityOf(helper.pid());
        // Sleeps until half a second past the moment: moment 1003 s at 1000.4 s waits 3100 ms.
        QTest::qWait(int(moment * 1000 + 500 - QDateTime::currentMSecsSinceEpoch()));
        // Some activity shows it woke; ticks 0 below shows it read the expiry rather than leaving
        // it to wake poll() again.
        QVERIFY(activityOf(helper.pid()) > before);
        const QList<AlarmTimer> timers = helper.timers();
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.first().leftMs, qint64(0));
        QCOMPARE(timers.first().ticks, qint64(0));
    }

    static void expectAsleep(const Helper& helper)
    {
        // Time to get back into poll() after its last reply.
        QTest::qWait(200);
        const qint64 before = activityOf(helper.pid());
        QTest::qWait(1500);
        QCOMPARE(activityOf(helper.pid()), before);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(QStringLiteral(ZEGARNIK_WAKE_HELPER)), ZEGARNIK_WAKE_HELPER);
        // timerfd_create on this clock only succeeds with the privilege the comment on kCannotArm
        // names, and the child inherits the same.
        m_root = geteuid() == 0;
        // The helper started from here gets the privileges this process has.
        const int probe = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
        m_canArm = probe >= 0;
        if (probe >= 0)
            close(probe);
    }

    void armsAndFiresAtTheMomentGiven()
    {
        if (!m_canArm)
            QSKIP(kCannotArm);
        Helper helper;
        const qint64 moment = nowSeconds() + 3;
        QCOMPARE(helper.ask(QByteArray::number(moment)), "armed " + QByteArray::number(moment));
        expectArmedAt(helper, moment);
        // The next step waits seconds on a timer now known not to be armed as expected, so it
        // stops here.
        if (QTest::currentTestFailed())
            return;
        expectWokenAt(helper, moment);
        if (QTest::currentTestFailed())
            return;
        // After firing it goes back to sleep, still takes a new moment and still ends cleanly on
        // close.
        expectAsleep(helper);
        const qint64 next = nowSeconds() + 60;
        QCOMPARE(helper.ask(QByteArray::number(next)), "armed " + QByteArray::number(next));
        expectEndOnClose(helper);
    }

    // Seen by the moment still firing: /proc keeps showing the time left of an alarm timer that
    // was disarmed.
    void aRefusedLineLeavesTheMomentArmed()
    {
        if (!m_canArm)
            QSKIP(kCannotArm);
        Helper helper;
        const qint64 moment = nowSeconds() + 3;
        QCOMPARE(helper.ask(QByteArray::number(moment)), "armed " + QByteArray::number(moment));
        // Each kind of refusal once; forty nines are refused for their length, before any number
        // is read.
        QCOMPARE(helper.ask("abc"), "refused not-a-number");
        QCOMPARE(helper.ask(QByteArray::number(nowSeconds() - 10)), "refused past");
        QCOMPARE(helper.ask(QByteArray::number(nowSeconds() + kEightDays + 60)), "refused too-far");
        QCOMPARE(helper.ask(QByteArray(40, '9')), "refused too-long");
        expectWokenAt(helper, moment);
    }

    void sleepsWhileItWaits()
    {
        if (!m_canArm)
            QSKIP(kCannotArm);
        Helper helper;
        // An hour ahead, so nothing wakes it during the watch.
        const qint64 moment = nowSeconds() + 3600;
        QCOMPARE(helper.ask(QByteArray::number(moment)), "armed " + QByteArray::number(moment));
        expectAsleep(helper);
    }

    // "%1" in the line and the reply stands for the moment `ahead` seconds from now.
    void answersEachLine_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("ahead");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("armedBefore");
        // Each case runs twice, once with nothing armed and once over an earlier moment. "largest
        // 64-bit number" parses and is too far, while 19 digits beyond it do not parse at all; 32
        // sevens fit the length and fail as a number, 33 do not fit.
        const struct
        {
            const char* name;
            QByteArray line;
            qint64 ahead;
            QByteArray reply;
        } cases[] = {
            {"an hour ahead", "%1", 3600, "armed %1"},
            {"a minute short of eight days", "%1", kEightDays - 60, "armed %1"},
            {"a minute past eight days", "%1", kEightDays + 60, "refused too-far"},
            {"leading zero", "0%1", 3600, "armed %1"},
            {"the current second", "%1", 0, "refused past"},
            {"ten seconds ago", "%1", -10, "refused past"},
            {"zero", "0", 0, "refused past"},
            {"largest 64-bit number", "9223372036854775807", 0, "refused too-far"},
            {"19 digits beyond 64 bits", "9999999999999999999", 0, "refused not-a-number"},
            {"20 digits", "10000000000000000000", 0, "refused not-a-number"},
            {"letters", "abc", 0, "refused not-a-number"},
            {"negative", "-5", 0, "refused not-a-number"},
            {"plus sign", "+%1", 3600, "refused not-a-number"},
            {"empty", "", 0, "refused not-a-number"},
            {"exponent", "1e9", 0, "refused not-a-number"},
            {"leading space", " %1", 3600, "refused not-a-number"},
            {"trailing space", "%1 ", 3600, "refused not-a-number"},
            {"carriage return", "%1\r", 3600, "refused not-a-number"},
            {"NUL byte",
             QByteArray("17\0"
                        "00000000",
                        11),
             0, "refused not-a-number"},
            {"32 bytes", QByteArray(32, '7'), 0, "refused not-a-number"},
            {"33 bytes", QByteArray(33, '7'), 0, "refused too-long"},
            {"40 bytes", QByteArray(40, 'x'), 0, "refused too-long"},
            {"a good moment past 32 bytes", QByteArray(30, '0') + "%1", 3600, "refused too-long"},
            {"100000 bytes", QByteArray(100000, '1'), 0, "refused too-long"},
            {"16 MiB", QByteArray(16 << 20, 'x'), 0, "refused too-long"},
        };
        for (const auto& c : cases) {
            // Row names need the name of the case and the state before, or the two runs of a case
            // would share one name.
            QTest::addRow("%s, nothing armed", c.name) << c.line << c.ahead << c.reply << false;
            QTest::addRow("%s, a moment armed", c.name) << c.line << c.ahead << c.reply << true;
        }
    }

    // A refused line arms nothing: the time left stays that of the moment armed before, or none.
    // Either way the next good line is armed as usual, and the memory stays small whatever the
    // line's length.
    void answersEachLine()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, ahead);
        QFETCH(QByteArray, reply);
        QFETCH(bool, armedBefore);
        if (!m_canArm)
            QSKIP(kCannotArm);
        Helper helper;
        // Two hours ahead, apart from every moment a row arms and from the 5400 seconds armed
        // last, so the time left shows which one holds.
        const qint64 earlier = nowSeconds() + 7200;
        if (armedBefore)
            QCOMPARE(helper.ask(QByteArray::number(earlier)),
                     "armed " + QByteArray::number(earlier));
        const qint64 moment = nowSeconds() + ahead;
        // The same moment goes into both line and reply, so "armed %1" must echo exactly the
        // digits sent, leading zero dropped.
        line.replace("%1", QByteArray::number(moment));
        reply.replace("%1", QByteArray::number(moment));
        QCOMPARE(helper.ask(line), reply);
        // An armed reply must show the new moment; a refusal the earlier one, or none.
        if (reply.startsWith("armed "))
            expectArmedAt(helper, moment);
        else if (armedBefore)
            expectArmedAt(helper, earlier);
        else
            expectNoneArmed(helper);
        if (QTest::currentTestFailed())
            return;
        // VmHWM is the peak resident size, e.g. "3520 kB": chopped(3) drops " kB" and leaves 3520.
        // Under 4096 kB means even the 16 MiB line was never held whole.
        const QByteArray peak = statusField(helper.pid(), "VmHWM");
        QVERIFY2(peak.chopped(3).trimmed().toLongLong() < 4096, peak.constData());

        // After any reply the next good line still arms.
        const qint64 next = nowSeconds() + 5400;
        QCOMPARE(helper.ask(QByteArray::number(next)), "armed " + QByteArray::number(next));
        expectArmedAt(helper, next);
        if (QTest::currentTestFailed())
            return;
        expectEndOnClose(helper);
    }

    // Lines split and joined anyhow by the pipe: one reply per line, in order; a line cut short
    // by the end of input gets none.
    void answersLinesThatArriveTogether()
    {
        if (!m_canArm)
            QSKIP(kCannotArm);
        Helper helper;
        const QByteArray moment = QByteArray::number(nowSeconds() + 3600);
        // Five pieces in one write: four end in a newline and get the four replies below in order;
        // the last moment has no newline and gets none.
        helper.send("abc\n" + QByteArray(100000, '5') + '\n' + moment + "\n\n" + moment);
        QCOMPARE(helper.nextReply(), "refused not-a-number");
        QCOMPARE(helper.nextReply(), "refused too-long");
        QCOMPARE(helper.nextReply(), "armed " + moment);
        QCOMPARE(helper.nextReply(), "refused not-a-number");
        // The empty line refused after the moment did not disturb it.
        expectArmedAt(helper, moment.toLongLong());
        if (QTest::currentTestFailed())
            return;
        expectEndOnClose(helper);
    }

    void replacesTheMoment_data()
    {
        QTest::addColumn<qint64>("first");
        QTest::addColumn<qint64>("second");
        // Both directions, so the later moment must replace the earlier and not only add to it.
        QTest::newRow("by a later one") << qint64(600) << qint64(7200);
        QTest::newRow("by an earlier one") << qint64(7200) << qint64(600);
    }

    void replacesTheMoment()
    {
        QFETCH(qint64, first);
        QFETCH(qint64, second);
        if (!m_canArm)
            QSKIP(kCannotArm);
        Helper helper;
        const qint64 a = nowSeconds() + first;
        const qint64 b = nowSeconds() + second;
        QCOMPARE(helper.ask(QByteArray::number(a)), "armed " + QByteArray::number(a));
        QCOMPARE(helper.ask(QByteArray::number(b)), "armed " + QByteArray::number(b));
        expectArmedAt(helper, b);
    }

    void endsWhenItsInputCloses_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("replies");
        QTest::newRow("nothing asked") << QByteArray() << 0;
        // The moment is taken when the rows are built; an hour leaves margin before the test runs.
        QTest::newRow("a moment armed") << QByteArray::number(nowSeconds() + 3600) + '\n' << 1;
        QTest::newRow("in the middle of a line") << QByteArray("1234") << 0;
        QTest::newRow("in the middle of a long line") << QByteArray(1000, '1') << 0;
    }

    // Runs without the alarm privilege too: closing must end the helper whatever it has read.
    void endsWhenItsInputCloses()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, replies);
        Helper helper;
        helper.send(input);
        for (int i = 0; i < replies; ++i)
            QVERIFY(!helper.nextReply().isEmpty());
        expectEndOnClose(helper);
    }

    void keepsOnlyTheWakeCapability_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("expected");
        // Effective, permitted and bounding keep only the wake capability; nothing is left to pass
        // on; and no exec can gain more.
        QTest::newRow("effective") << QByteArray("CapEff") << kWakeOnly;
        QTest::newRow("permitted") << QByteArray("CapPrm") << kWakeOnly;
        QTest::newRow("bounding") << QByteArray("CapBnd") << kWakeOnly;
        QTest::newRow("inheritable") << QByteArray("CapInh") << QByteArray(16, '0');
        QTest::newRow("ambient") << QByteArray("CapAmb") << QByteArray(16, '0');
        QTest::newRow("no new privileges") << QByteArray("NoNewPrivs") << QByteArray("1");
    }

    // Started as root with more than it needs, which it can drop entirely.
    void keepsOnlyTheWakeCapability()
    {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, expected);
        if (!m_root)
            QSKIP("needs root: only root can hand it more and watch it drop the rest");
        // The extras do reach a child: else the ambient and inheritable rows would prove nothing.
        QProcess shell;
        // grep reading its own status proves the extras survive exec; 16 zeros in CapAmb would
        // mean they did not.
        shell.setChildProcessModifier(handOverExtras);
        shell.start(QStringLiteral("/bin/grep"),
                    {QStringLiteral("CapAmb"), QStringLiteral("/proc/self/status")});
        QVERIFY(shell.waitForFinished(5000));
        QVERIFY(!shell.readAll().contains(QByteArray(16, '0')));

        Helper helper(handOverExtras);
        // A reply means it is past its start-up, so its dropping is done before status is read.
        QCOMPARE(helper.ask(QByteArray::number(nowSeconds() + 3600)).left(6), "armed ");
        QCOMPARE(statusField(helper.pid(), field), expected);
    }

    void closesWhatItInherits()
    {
        // Only descriptors, no capabilities, so this runs without root.
        Helper helper([] {
            const int fd = open("/dev/null", O_RDONLY);
            dup2(fd, 9);
            dup2(fd, 1000);
        });
        // Any reply, even a refusal, shows it is past its start-up and has closed what it will
        // close.
        helper.ask("");
        const QString dir = QStringLiteral("/proc/%1/fd").arg(helper.pid());
        QStringList extra;
        // The entries of /proc/<pid>/fd are symbolic links, listed only with QDir::System.
        for (const QString& fd : QDir(dir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            const QString target = QFile::symLinkTarget(dir + u'/' + fd);
            // Beyond the three standard streams only its timer descriptor may stay.
            if (fd.toInt() > 2 && !target.endsWith(QStringLiteral("anon_inode:[timerfd]")))
                extra << fd + QStringLiteral(" -> ") + target;
        }
        QVERIFY2(extra.isEmpty(), qPrintable(extra.join(u", ")));
        // The timer exists only where arming is possible at all.
        QCOMPARE(alarmTimersOf(helper.pid()).size(), m_canArm ? 1 : 0);
    }

    // The accounts refused, at each edge of their ranges and of those served around them.
    void accountRule_data()
    {
        QTest::addColumn<uint>("uid");
        QTest::addColumn<bool>("refused");
        const struct
        {
            uid_t uid;
            bool refused;
            const char* what;
        } table[] = {
            {0, false, "root"},
            {1, true, "the first system account"},
            {999, true, "the last system account"},
            {1000, false, "the first person"},
            {60000, false, "a person"},
            {60001, false, "the first systemd-homed user"},
            {60513, false, "the last systemd-homed user"},
            {61183, false, "below systemd's dynamic users"},
            {61184, true, "the first of systemd's dynamic users"},
            {65519, true, "the last of systemd's dynamic users"},
            {65520, false, "above systemd's dynamic users"},
            {65533, false, "below nobody"},
            {65534, true, "nobody"},
            {65535, true, "the 16-bit -1"},
            {65536, false, "the first network account"},
            {1000000, false, "a network account"},
            {4294967294U, false, "the highest account"},
        };
        // Each row names its edge and uid, so a failure shows which boundary moved.
        for (const auto& row : table)
            QTest::addRow("%s, uid %u", row.what, unsigned(row.uid))
                << uint(row.uid) << row.refused;
    }
    void accountRule()
    {
        QFETCH(uint, uid);
        QFETCH(bool, refused);
        QCOMPARE(wake::isSystemAccount(uid_t(uid)), refused);
    }

    // The uid it is started as; -1 for this process's own.
    void answersByWhoAsks_data()
    {
        QTest::addColumn<int>("uid");
        QTest::addColumn<QByteArray>("reply");
        // An account nobody has, of the range people's accounts are given.
        uid_t unused = 1000;
        while (getpwuid(unused))
            ++unused;
        const QByteArray noRight = "unavailable no-permission";
        const QByteArray system = "refused system-account";
        // Its own uid, but with CAP_WAKE_ALARM gone from the bounding set, so it can never gain
        // the wake right.
        QTest::newRow("bounding set without it") << -1 << noRight;
        QTest::addRow("an unused account, uid %u", unsigned(unused)) << int(unused) << noRight;
        QTest::newRow("system account, uid 1") << 1 << system;
        QTest::newRow("system account, uid 999") << 999 << system;
        QTest::newRow("nobody, uid 65534") << 65534 << system;
        QTest::newRow("systemd's dynamic user, uid 61184") << 61184 << system;
        QTest::newRow("systemd's dynamic user, uid 65519") << 65519 << system;
        QTest::newRow("16-bit -1, uid 65535") << 65535 << system;
        // The homed and network ranges are not system accounts: they lack the right and are not
        // refused for who they are.
        QTest::newRow("systemd-homed user, uid 60001") << 60001 << noRight;
        QTest::newRow("systemd-homed user, uid 60513") << 60513 << noRight;
        QTest::newRow("network account, uid 65536") << 65536 << noRight;
    }

    // Without its right the program reads the answer as the end of waking up the computer, and
    // closes it; a system account's service has no business waking the computer at all.
    void answersByWhoAsks()
    {
        QFETCH(int, uid);
        QFETCH(QByteArray, reply);
        if (uid >= 0 && !m_root)
            QSKIP("needs root to start it as another user");
        // A copy that user may run: the build tree may sit in a folder only root can enter.
        QTemporaryDir shared;
        QVERIFY(shared.isValid());
        const QString copy = shared.filePath(QStringLiteral("zegarnik-wake"));
        QVERIFY(QFile::copy(QStringLiteral(ZEGARNIK_WAKE_HELPER), copy));
        const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                              QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                              QFile::ExeOther;
        QVERIFY(QFile::setPermissions(shared.path(), everyone));
        QVERIFY(QFile::setPermissions(copy, everyone));
        Helper helper(
            [uid] {
                // Dropped from the bounding set before exec, so the child cannot get it back even
                // as root. Supplementary groups go first and the uid last, since after setuid to
                // an ordinary user the groups could no longer change; the gid is given the uid's
                // number.
                prctl(PR_CAPBSET_DROP, CAP_WAKE_ALARM, 0L, 0L, 0L);
                if (uid >= 0) {
                    setgroups(0, nullptr);
                    setgid(gid_t(uid));
                    setuid(uid_t(uid));
                }
            },
            uid >= 0 ? copy : QStringLiteral(ZEGARNIK_WAKE_HELPER));
        QCOMPARE(helper.process().state(), QProcess::Running);
        // Uid lists real, effective, saved and filesystem ids split by tabs; the first is the real
        // one.
        QCOMPARE(statusField(helper.pid(), "Uid").split('\t').value(0),
                 QByteArray::number(uid >= 0 ? uid : int(getuid())));
        const QByteArray moment = QByteArray::number(nowSeconds() + 3600);
        // The same reply to a good line, a repeat, letters and an overlong line: it answers each,
        // and never arms.
        QCOMPARE(helper.ask(moment), reply);
        QCOMPARE(helper.ask(moment), reply);
        QCOMPARE(helper.ask("abc"), reply);
        QCOMPARE(helper.ask(QByteArray(100, '9')), reply);
        QCOMPARE(helper.timers().size(), 0);
        // It keeps no capability at all, effective or permitted.
        QCOMPARE(statusField(helper.pid(), "CapEff"), QByteArray(16, '0'));
        QCOMPARE(statusField(helper.pid(), "CapPrm"), QByteArray(16, '0'));
        expectEndOnClose(helper);
    }
};

// Runs the tests under a core application, with no GUI.
QTEST_GUILESS_MAIN(TestWakeHelper)
#include "tst_wake_helper.moc"
