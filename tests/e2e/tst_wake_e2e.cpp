#include "e2e.h"
#include "support/xdisplaymain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include <csignal>
#include <linux/capability.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <memory>
#include <optional>

using namespace e2e;

namespace {

const QString kOff = QStringLiteral("zegarnik: waking the computer from suspend is off: ");

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The program's running zegarnik-wake (not a zombie), or 0.
qint64 helperOf(qint64 program)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        // pid (comm) state ppid ...
        const QByteArray stat = readProc(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype close = stat.lastIndexOf(')');
        if (close < 0 || stat.mid(stat.indexOf('(') + 1, close - stat.indexOf('(') - 1) !=
                             QByteArrayLiteral("zegarnik-wake"))
            continue;
        const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields[0] != "Z" && fields[1].toLongLong() == program)
            return pid;
    }
    return 0;
}

// Seconds until the helper's wake alarm goes off, as the kernel tells it: its timer on the
// wall clock that wakes a suspended computer. Nothing while none is armed.
std::optional<double> wakeAlarmLeft(qint64 helper)
{
    const QString fdinfo = QStringLiteral("/proc/%1/fdinfo").arg(helper);
    for (const QString& fd : QDir(fdinfo).entryList(QDir::Files)) {
        const QString info = QString::fromLatin1(readProc(fdinfo + QLatin1Char('/') + fd));
        if (!info.contains(QStringLiteral("clockid: %1\n").arg(CLOCK_REALTIME_ALARM)))
            continue;
        static const QRegularExpression value(QStringLiteral("it_value: \\((\\d+), (\\d+)\\)"));
        const auto match = value.match(info);
        if (!match.hasMatch())
            return std::nullopt;
        const double left = match.captured(1).toDouble() + match.captured(2).toDouble() / 1e9;
        return left > 0 ? std::optional(left) : std::nullopt;
    }
    return std::nullopt;
}

QString capabilities(qint64 pid)
{
    const QString status =
        QString::fromLatin1(readProc(QStringLiteral("/proc/%1/status").arg(pid)));
    static const QRegularExpression effective(QStringLiteral("CapEff:\\s*([0-9a-f]+)"));
    return effective.match(status).captured(1);
}

} // namespace

// The built program with the real zegarnik-wake: the next wake time's moment armed in the
// kernel, 20 s ahead of it; a helper killed from outside started again; and, on a system that
// does not grant the right, a program that says so once and rings as before.
class TestWakeE2E final : public DesktopSuite
{
    Q_OBJECT

public:
    explicit TestWakeE2E(const QString& display)
        : DesktopSuite(display, QStringLiteral(ZEGARNIK_PROGRAM))
    {
    }

private:
    OwnRun m_own;

    void start(const QDateTime& wake, bool withoutRight)
    {
        QVERIFY(m_own.make(m_program, everyDayAt(wake.time(), kBuiltIn, QString())));
        if (withoutRight)
            m_own.run->withoutCapability(CAP_WAKE_ALARM);
        QVERIFY(m_own.run->start());
        QVERIFY2(m_desktop.waitForMainWindow(*m_own.run) != 0, qPrintable(m_own.run->log()));
    }

    static QDateTime wholeSecondsFromNow(int seconds)
    {
        const QDateTime now = QDateTime::currentDateTime();
        return now.addMSecs(-now.time().msec()).addSecs(seconds);
    }

    static bool mayArm()
    {
        // What the helper needs: the right, held by root here, or given to its file.
        const int fd = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        qInfo("the program: %s", qPrintable(m_program));
    }

    void cleanup()
    {
        if (m_own.run)
            m_own.run->kill();
        m_own.end();
    }

    void theNextWakeTimeIsArmedAndAKilledHelperStartedAgain()
    {
        if (!mayArm())
            QSKIP("this test runs without the right to set wake alarms (run it as root)");
        const QDateTime wake = wholeSecondsFromNow(90);
        start(wake, false);
        if (QTest::currentTestFailed())
            return;
        qint64 helper = 0;
        QTRY_VERIFY_WITH_TIMEOUT((helper = helperOf(m_own.run->pid())) != 0, kTimeoutMs);
        std::optional<double> left;
        QTRY_VERIFY_WITH_TIMEOUT((left = wakeAlarmLeft(helper)).has_value(), kTimeoutMs);
        // Armed 20 s before the wake time.
        const double expected = QDateTime::currentDateTime().msecsTo(wake) / 1000.0 - 20;
        QVERIFY2(qAbs(*left - expected) < 2, qPrintable(QString::number(*left - expected)));
        // The helper holds nothing but the right to wake the computer.
        QCOMPARE(capabilities(helper), QStringLiteral("0000000800000000"));

        QCOMPARE(::kill(pid_t(helper), SIGKILL), 0);
        qint64 again = 0;
        QTRY_VERIFY_WITH_TIMEOUT((again = helperOf(m_own.run->pid())) != 0 && again != helper,
                                 kTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT((left = wakeAlarmLeft(again)).has_value(), kTimeoutMs);
        const double expectedAgain = QDateTime::currentDateTime().msecsTo(wake) / 1000.0 - 20;
        QVERIFY2(qAbs(*left - expectedAgain) < 2, qPrintable(QString::number(*left)));

        // The program ended without a word: its helper does not outlive it.
        const qint64 program = m_own.run->pid();
        m_own.run->kill();
        QTRY_VERIFY_WITH_TIMEOUT(helperOf(program) == 0 && !wakeAlarmLeft(again), kTimeoutMs);
        QVERIFY2(!m_own.run->log().contains(kOff), qPrintable(m_own.run->log()));
    }

    void withoutTheRightItSaysSoOnceAndRings()
    {
        QDateTime wake;
        for (const int lead : {6, 12, 24}) {
            wake = wholeSecondsFromNow(lead);
            start(wake, true);
            if (QTest::currentTestFailed())
                return;
            if (QDateTime::currentDateTime() < wake.addMSecs(-500))
                break;
            cleanup();
            wake = {};
        }
        QVERIFY2(wake.isValid(), "the machine was too slow to set up a ring in time");
        m_pulse.clear();
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs,
                                      int(QDateTime::currentDateTime().msecsTo(wake)) + kTimeoutMs),
                 qPrintable(QStringLiteral("no ring; the program said:\n") + m_own.run->log()));
        const QString log = m_own.run->log();
        QCOMPARE(log.count(kOff), 1);
        QVERIFY2(log.contains(QStringLiteral("(no-permission)")), qPrintable(log));
        QCOMPARE(helperOf(m_own.run->pid()), 0);
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestWakeE2E, QCoreApplication)

#include "tst_wake_e2e.moc"
