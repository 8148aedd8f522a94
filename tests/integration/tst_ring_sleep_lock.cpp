#include "alarm/alarmclock.h"
#include "alarm/weekmodel.h"
#include "core/soundkind.h"
#include "fakes/alarmservices.h"
#include "fakes/fakeclock.h"
#include "fakes/fakefilesystem.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakeoutputfloor.h"
#include "fakes/fakewakealarm.h"
#include "platform/desktop/logindsleepinhibitor.h"
#include "support/fakelogind.h"
#include "support/sessionbus.h"

#include <QTest>
#include <QTimer>

#include <memory>

using testsupport::FakeLogind;
using testsupport::PrivateSessionBus;

// A ring's sleep lock as logind sees it: the alarm on a fake clock with the real inhibitor, on a
// private bus that plays the system bus, against a logind of the test's own. The lock is taken
// at the ring and given back at "UCISZ", at "Ucisz po" and half an hour after the wake time.
class TestRingSleepLock final : public QObject
{
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;
    int m_connections = 0;

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateSessionBus>(PrivateSessionBus::Kind::System);
        QVERIFY2(m_bus->isRunning(), "no dbus-daemon (Debian package dbus-daemon)");
        // Before anything opens the system bus: Qt reads where it is only once.
        qputenv(m_bus->addressVariable(), m_bus->address().toUtf8());
    }

    void theRingHoldsTheLockUntilItEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("UCISZ") << "UCISZ";
        QTest::newRow("Ucisz po 1 min.") << "uciszpo";
        QTest::newRow("half an hour after the wake time") << "30 min";
    }
    void theRingHoldsTheLockUntilItEnds()
    {
        QFETCH(QString, end);
        FakeLogind logind(m_bus->connect(QStringLiteral("logind-%1").arg(++m_connections)));
        QVERIFY(logind.start());
        const QDate monday(2026, 12, 14);
        FakeClock clock(QDateTime(monday, QTime(6, 59, 59, 5)));
        FakeMediaPlayer player;
        FakeFileSystem files;
        FakeNotifier notifier;
        FakeWakeAlarm wake;
        LogindSleepInhibitor inhibitor;
        FakeOutputFloor floor;
        WeekModel model;
        AlarmClock alarm(alarmServices(clock, player, files, notifier, wake, inhibitor, floor),
                         model);
        core::Week week;
        for (auto& day : week)
            day = {QStringLiteral("07:00:00"), core::kSwitchOn};
        model.setWeek(week);
        model.setSound(core::kKindBuiltIn, {});
        const bool silenceTask = end == QLatin1String("uciszpo");
        model.setExtraTask(
            silenceTask ? core::ExtraTask::SilenceAfter : core::ExtraTask::RepeatEvery, 1);
        const auto tickAt = [&](const QTime& time) {
            clock.set(QDateTime(monday, time));
            alarm.tick();
        };
        tickAt(QTime(6, 59, 59, 5));
        QTest::qWait(200);
        QVERIFY(logind.requests().isEmpty());

        tickAt(QTime(7, 0, 0, 5));
        QVERIFY(alarm.isRinging());
        QTRY_VERIFY(inhibitor.hasLock());
        QCOMPARE(logind.requests().size(), 1);
        QCOMPARE(logind.requests().first().what, QStringLiteral("sleep:idle"));
        QCOMPARE(logind.requests().first().mode, QStringLiteral("block"));
        QVERIFY(logind.isHeld(0));

        if (end == QLatin1String("UCISZ")) {
            alarm.silence();
        } else if (silenceTask) {
            auto* counter = alarm.findChild<QTimer*>(QStringLiteral("uciszpo"));
            for (int quarter = 0; quarter < 4; ++quarter)
                QVERIFY(QMetaObject::invokeMethod(counter, "timeout"));
            QVERIFY(!alarm.isRinging());
        } else {
            // Repeated every minute with nobody there: still ringing, the lock stays until
            // half an hour after the wake time, then goes.
            tickAt(QTime(7, 29, 59, 5));
            QTest::qWait(200);
            QVERIFY(logind.isHeld(0));
            tickAt(QTime(7, 30, 0, 5));
            QVERIFY(alarm.isRinging());
        }
        QTRY_VERIFY(!logind.isHeld(0));
        QCOMPARE(logind.heldCount(), 0);
        QCOMPARE(logind.requests().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestRingSleepLock)
#include "tst_ring_sleep_lock.moc"
