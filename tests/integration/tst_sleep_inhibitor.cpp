#include "platform/desktop/logindsleepinhibitor.h"
#include "support/fakelogind.h"
#include "support/sessionbus.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using testsupport::FakeLogind;
using testsupport::PrivateSessionBus;

namespace {

// The inhibitor's complaints that sleep cannot be held off, counted and kept out of the log;
// everything else goes on to the test's own handler.
class ComplaintCounter final
{
public:
    ComplaintCounter()
    {
        s_count = 0;
        s_previous = qInstallMessageHandler(handle);
    }
    ~ComplaintCounter() { qInstallMessageHandler(s_previous); }
    ComplaintCounter(const ComplaintCounter&) = delete;
    ComplaintCounter& operator=(const ComplaintCounter&) = delete;

    int count() const { return s_count; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (text.contains(QLatin1String("cannot hold off sleep")))
            ++s_count;
        else
            s_previous(type, context, text);
    }

    static inline int s_count = 0;
    static inline QtMessageHandler s_previous = nullptr;
};

// Set in the environment of this program run again as a program with no system bus at all, which
// Qt looks for only once in a process.
constexpr char kRingsWithoutABus[] = "ZEGARNIK_TEST_RINGS_WITHOUT_A_BUS";

// Three rings, as the program rings them, with the bus nowhere to be found.
int ringWithoutABus()
{
    LogindSleepInhibitor inhibitor;
    for (int ring = 0; ring < 3; ++ring) {
        inhibitor.hold();
        inhibitor.hold();
        QTest::qWait(100);
        inhibitor.release();
    }
    inhibitor.hold();
    return 0;
}

} // namespace

// The real inhibitor on a private bus that plays the system bus, against a logind of the test's
// own.
class TestSleepInhibitor final : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;
    int m_connections = 0;

    std::unique_ptr<FakeLogind> startLogind()
    {
        auto logind = std::make_unique<FakeLogind>(
            m_bus->connect(QStringLiteral("logind-%1").arg(++m_connections)));
        return logind->start() ? std::move(logind) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Kind::System);
        QVERIFY2(m_bus->isRunning(), "no dbus-daemon (Debian package dbus-daemon)");
        // Before anything opens the system bus: Qt reads where it is only once.
        qputenv(m_bus->addressVariable(), m_bus->address().toUtf8());
    }

    void holdTakesOneSleepLockAndReleaseEndsIt()
    {
        auto logind = startLogind();
        QVERIFY(logind);
        LogindSleepInhibitor inhibitor;
        inhibitor.hold();
        // The fake counts a lock from the moment it hands it out; in hand, the test waits for it.
        QTRY_VERIFY(inhibitor.hasLock());
        QCOMPARE(logind->heldCount(), 1);
        QCOMPARE(logind->requests().size(), 1);
        const FakeLogind::Request got = logind->requests().first();
        QCOMPARE(got.what, QStringLiteral("sleep:idle"));
        QCOMPARE(got.who, QStringLiteral("Zegarnik"));
        QVERIFY(!got.why.isEmpty());
        QCOMPARE(got.mode, QStringLiteral("block"));
        QVERIFY(logind->isHeld(0));

        // The program's own copy closes at once; Qt's copies in the answer go with the finished
        // call, on the bus's own thread, a moment later.
        inhibitor.release();
        QVERIFY(!inhibitor.hasLock());
        QTRY_VERIFY(!logind->isHeld(0));
        QCOMPARE(logind->heldCount(), 0);
        // Nothing is held: a second release changes nothing.
        inhibitor.release();
        QCOMPARE(logind->requests().size(), 1);
    }

    void everyRingTakesItsOwnLock()
    {
        auto logind = startLogind();
        QVERIFY(logind);
        LogindSleepInhibitor inhibitor;
        for (int ring = 0; ring < 3; ++ring) {
            inhibitor.hold();
            QTRY_VERIFY(inhibitor.hasLock());
            QCOMPARE(logind->heldCount(), 1);
            QVERIFY(logind->isHeld(ring));
            inhibitor.release();
            QTRY_VERIFY(!logind->isHeld(ring));
        }
        QCOMPARE(logind->requests().size(), 3);
        QCOMPARE(logind->heldCount(), 0);
    }

    // What the inhibitor is told while logind has not answered yet; holds and releases take
    // turns, and the last says whether the lock must stay once the answer comes.
    void callsBeforeTheAnswer_data()
    {
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<int>("heldAfter");
        const auto calls = [](const char* list) {
            return QString::fromLatin1(list).split(QLatin1Char(' '));
        };
        QTest::newRow("hold twice") << calls("hold hold") << 1;
        QTest::newRow("released before the answer") << calls("hold release") << 0;
        QTest::newRow("held again before the answer") << calls("hold release hold") << 1;
        QTest::newRow("released twice") << calls("hold release hold release") << 0;
    }

    void callsBeforeTheAnswer()
    {
        QFETCH(QStringList, calls);
        QFETCH(int, heldAfter);
        auto logind = startLogind();
        QVERIFY(logind);
        logind->setHoldAnswers(true);
        QSignalSpy released(logind.get(), &FakeLogind::released);
        LogindSleepInhibitor inhibitor;
        inhibitor.hold();
        QTRY_COMPARE(logind->heldAnswers(), 1);
        for (const QString& call : calls.mid(1)) {
            if (call == QLatin1String("hold"))
                inhibitor.hold();
            else
                inhibitor.release();
        }
        // Whatever comes first, one call only: a second would leave a lock behind.
        QTest::qWait(100);
        QCOMPARE(logind->requests().size(), 1);

        logind->sendHeldAnswers();
        if (heldAfter == 0) {
            QTRY_COMPARE(released.size(), 1);
            QCOMPARE(logind->heldCount(), 0);
            QVERIFY(!inhibitor.hasLock());
        } else {
            QTRY_VERIFY(inhibitor.hasLock());
            QCOMPARE(logind->heldCount(), 1);
            QCOMPARE(released.size(), 0);
        }
        QCOMPARE(logind->requests().size(), 1);

        // Nothing is stuck waiting: the next ring takes a lock of its own.
        inhibitor.release();
        QTRY_COMPARE(logind->heldCount(), 0);
        logind->setHoldAnswers(false);
        inhibitor.hold();
        QTRY_VERIFY(inhibitor.hasLock());
        QCOMPARE(logind->heldCount(), 1);
        QCOMPARE(logind->requests().size(), 2);
    }

    // Without a logind that gives the lock the ring goes on: one complaint, the first time, and
    // a lock as soon as one is given.
    void withoutLogind_data()
    {
        QTest::addColumn<bool>("onTheBus");
        QTest::newRow("no logind on the bus") << false;
        QTest::newRow("logind refuses") << true;
    }

    void withoutLogind()
    {
        QFETCH(bool, onTheBus);
        std::unique_ptr<FakeLogind> logind;
        if (onTheBus) {
            logind = startLogind();
            QVERIFY(logind);
            logind->setRefusing(true);
        }
        const ComplaintCounter complaints;
        LogindSleepInhibitor inhibitor;
        inhibitor.hold();
        QTRY_COMPARE(complaints.count(), 1);
        inhibitor.release();
        for (int ring = 0; ring < 2; ++ring) {
            inhibitor.hold();
            QTest::qWait(200);
            inhibitor.release();
        }
        QCOMPARE(complaints.count(), 1);
        if (logind) {
            QCOMPARE(logind->requests().size(), 3);
            QCOMPARE(logind->heldCount(), 0);
            logind->setRefusing(false);
        } else {
            logind = startLogind();
            QVERIFY(logind);
        }
        inhibitor.hold();
        QTRY_VERIFY(inhibitor.hasLock());
        QCOMPARE(logind->heldCount(), 1);
    }

    void destroyingReleases_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("lock held") << true;
        QTest::newRow("answer on its way") << false;
    }

    void destroyingReleases()
    {
        QFETCH(bool, answered);
        auto logind = startLogind();
        QVERIFY(logind);
        logind->setHoldAnswers(!answered);
        QSignalSpy released(logind.get(), &FakeLogind::released);
        auto inhibitor = std::make_unique<LogindSleepInhibitor>();
        inhibitor->hold();
        if (answered) {
            QTRY_VERIFY(inhibitor->hasLock());
            QCOMPARE(logind->heldCount(), 1);
            inhibitor.reset();
        } else {
            QTRY_COMPARE(logind->heldAnswers(), 1);
            inhibitor.reset();
            logind->sendHeldAnswers();
        }
        QTRY_COMPARE(released.size(), 1);
        QCOMPARE(released.first().first().toInt(), 0);
        QCOMPARE(logind->heldCount(), 0);
    }

    void noSystemBus()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kRingsWithoutABus), QStringLiteral("1"));
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                           QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("none")));
        run.setProcessEnvironment(environment);
        run.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(run.waitForFinished(20000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 0);
        const QString said = QString::fromLocal8Bit(run.readAllStandardError());
        QCOMPARE(said.count(QLatin1String("cannot hold off sleep")), 1);
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kRingsWithoutABus))
        return ringWithoutABus();
    TestSleepInhibitor test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_sleep_inhibitor.moc"
