#include "e2e/e2e.h"
#include "e2e/editingrunner.h"
#include "support/notificationserver.h"
#include "support/sessionbus.h"
#include "swaydriver.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace e2e;
using testsupport::NotificationServer;
using testsupport::ProgramRun;
using testsupport::SwayDesktop;

// The built program on a Wayland desktop, natively (Qt's wayland platform): a desktop without a
// notification area, where keys, clicks and the clipboard go through the compositor's seat as a
// person's do. What counts is what the compositor shows, the settings file and the sound.
class TestWaylandE2E final : public QObject
{
    Q_OBJECT

public:
    explicit TestWaylandE2E(SwayDesktop& sway)
        : m_sway(sway), m_program(programUnderTest(QStringLiteral(ZEGARNIK_PROGRAM))),
          m_driver(sway), m_runner(m_driver, m_program)
    {
    }

private:
    SwayDesktop& m_sway;
    QString m_program;
    SwayDriver m_driver;
    // One program start at a time, in a profile of its own.
    EditingRunner m_runner;
    testsupport::PulseFixture m_pulse;
    // Made by the cases that need a session bus; the rest run without one.
    std::unique_ptr<testsupport::PrivateSessionBus> m_bus;
    std::unique_ptr<NotificationServer> m_notifications;
    int m_serverConnections = 0;

    ProgramRun& run() const { return m_runner.run(); }
    WindowId window() const { return m_runner.window(); }

    // Starts the program on a session bus where the test is the notification server, ringing
    // the built-in sound a few seconds after its window came; the wake time, or invalid.
    QDateTime startRingingSoonWithNotifications()
    {
        if (!m_bus) {
            m_bus = std::make_unique<testsupport::PrivateSessionBus>();
            if (!m_bus->isRunning())
                qWarning("no dbus-daemon (Debian package dbus-daemon)");
        }
        if (!m_bus->isRunning())
            return {};
        m_notifications = std::make_unique<NotificationServer>(
            m_bus->connect(QStringLiteral("notifications-%1").arg(++m_serverConnections)));
        if (!m_notifications->start())
            return {};
        for (const int lead : {4, 8, 16}) {
            const QDateTime now = QDateTime::currentDateTime();
            const QDateTime wake = now.addMSecs(-now.time().msec()).addSecs(lead);
            m_runner.start(everyDayAt(wake.time(), kBuiltIn, QString()),
                           {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus->address()}});
            if (QTest::currentTestFailed())
                return {};
            if (QDateTime::currentDateTime() < wake.addMSecs(-1500))
                return wake;
            qInfo("too slow for a %d s lead; again with a longer one", lead);
        }
        return {};
    }

    // The ring's notifications received so far.
    QList<NotificationServer::Received> ringNotices(const QDateTime& wake) const
    {
        QList<NotificationServer::Received> found;
        const QString body =
            QStringLiteral("Budzik dzwoni – ") + wake.time().toString(QStringLiteral("HH:mm:ss"));
        for (const auto& notification : m_notifications->received()) {
            if (notification.body == body)
                found.append(notification);
        }
        return found;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        qInfo("the program: %s", qPrintable(m_program));
    }

    void cleanup()
    {
        m_runner.stop();
        m_notifications.reset();
        // Back where new windows open and the cases look.
        (void)m_sway.command(QStringLiteral("workspace 1"));
    }

    // The title shows the time every second; the exit question takes its answer from the keys,
    // "Nie" saves and keeps the program, "Tak" ends it.
    void theClockTicksAndTheExitQuestionTakesKeys()
    {
        Values week = editingWeek();
        week.insert(QStringLiteral("widok"), QStringLiteral("0"));
        m_runner.start(week);
        if (QTest::currentTestFailed())
            return;
        const QStringList titles = m_runner.titlesSeen(4, 6000);
        QVERIFY2(titles.size() >= 4, qPrintable(titles.join(QStringLiteral(" | "))));
        for (const QString& shown : std::as_const(titles)) {
            const auto match = kMainTitle.match(shown);
            QVERIFY2(match.hasMatch(), qPrintable(shown));
            const QTime time(match.captured(1).toInt(), match.captured(2).toInt(),
                             match.captured(3).toInt());
            QVERIFY2(std::abs(time.secsTo(QTime::currentTime())) <= 5, qPrintable(shown));
        }

        // Shows the schedule: a change the settings hold only after the next save.
        QVERIFY(m_driver.click(window(), kViewBox));
        QVERIFY(m_driver.click(window(), kExitButton));
        WindowId question = m_driver.waitForWindow(run(), kExitQuestionTitle);
        QVERIFY2(question != 0, qPrintable(run().log()));
        QVERIFY(m_driver.focus(question));
        QVERIFY(m_driver.keys({QStringLiteral("n")}));
        QVERIFY(QTest::qWaitFor([&] { return !m_driver.isShown(question); }, kTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_runner.profile().settings().value(QStringLiteral("widok")),
                                  QStringLiteral("1"), kTimeoutMs);
        QVERIFY(run().isRunning());
        QVERIFY(m_driver.isShown(window()));

        QVERIFY(m_driver.click(window(), kExitButton));
        question = m_driver.waitForWindow(run(), kExitQuestionTitle);
        QVERIFY(question != 0);
        QVERIFY(m_driver.focus(question));
        // "t" answers only a "&Tak" button: the Polish buttons are there.
        QVERIFY(m_driver.keys({QStringLiteral("t")}));
        QCOMPARE(run().waitForExit(kTimeoutMs), std::optional<int>(0));
        QVERIFY(m_sway.windows(run().pid(), QRegularExpression()).isEmpty());
    }

    // Without a notification area the close box cannot send the window there: it stays within
    // reach (sway does not minimise) and the clock goes on.
    void theCloseBoxKeepsTheWindowWithoutANotificationArea()
    {
        m_runner.start(editingWeek());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_driver.requestClose(window()));
        const QString closedAt = m_driver.title(window());
        QVERIFY2(QTest::qWaitFor([&] { return m_driver.title(window()) != closedAt; }, 5000),
                 "the window went away or its clock stopped");
        QVERIFY(QTest::qWaitFor([&] { return !m_driver.title(window()).isEmpty(); }, 3000));
        QVERIFY(kMainTitle.match(m_driver.title(window())).hasMatch());
        QVERIFY(run().isRunning());
    }

    // The built-in sound at the wake time, silenced by Enter on "UCISZ" (the focus at start).
    void aRingSoundsOnTimeAndEnterSilencesIt()
    {
        QDateTime wake;
        for (const int lead : {5, 10, 20}) {
            const QDateTime now = QDateTime::currentDateTime();
            wake = now.addMSecs(-now.time().msec()).addSecs(lead);
            m_runner.start(everyDayAt(wake.time(), kBuiltIn, QString()));
            if (QTest::currentTestFailed())
                return;
            if (QDateTime::currentDateTime() < wake.addMSecs(-300))
                break;
            qInfo("too slow for a %d s lead; again with a longer one", lead);
            wake = {};
        }
        QVERIFY2(wake.isValid(), "the machine was too slow to set up a ring in time");
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 300, kTimeoutMs));
        m_pulse.clear();
        const QDateTime cleared = QDateTime::currentDateTime();
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs, int(cleared.msecsTo(wake)) + kTimeoutMs),
                 qPrintable(QStringLiteral("silent; the program said: ") + run().log()));
        const auto sound = testsupport::findSound(m_pulse.capturedPcm(), kHeardDbfs);
        QVERIFY(sound);
        const qint64 late = wake.msecsTo(cleared.addMSecs(sound->startMs));
        QVERIFY2(late >= -100 && late < 1000,
                 qPrintable(QStringLiteral("heard %1 ms after the wake time").arg(late)));
        QVERIFY(m_driver.focus(window()));
        QVERIFY(m_driver.keys({QStringLiteral("Return")}));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 1500, kTimeoutMs), "Enter did not silence it");
        QVERIFY(run().isRunning());
    }

    // The window taken out of sight by the desktop, which the window cannot tell from being in
    // view (sway's scratchpad, as GNOME minimises a window on Wayland, or another workspace):
    // the ring is told by a notification whose "UCISZ" silences it. In front, the window is told
    // nothing until it goes.
    void aRingOutOfSightIsToldAndItsButtonSilences_data()
    {
        QTest::addColumn<QString>("away");
        QTest::addColumn<bool>("beforeTheRing");
        QTest::newRow("to the scratchpad before the ring")
            << "[con_id=%1] move to scratchpad" << true;
        QTest::newRow("another workspace during the ring") << "workspace 2" << false;
    }
    void aRingOutOfSightIsToldAndItsButtonSilences()
    {
        QFETCH(QString, away);
        QFETCH(bool, beforeTheRing);
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 300, kTimeoutMs));
        const QDateTime wake = startRingingSoonWithNotifications();
        QVERIFY2(wake.isValid(), "no ring set up in time");
        QVERIFY(m_driver.focus(window()));
        const QString goAway = away.contains(QLatin1String("%1")) ? away.arg(window()) : away;
        if (beforeTheRing) {
            QVERIFY(m_sway.command(goAway));
            QVERIFY(!m_driver.isShown(window()));
        }
        m_pulse.clear();
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs,
                                      int(QDateTime::currentDateTime().msecsTo(wake)) + kTimeoutMs),
                 qPrintable(QStringLiteral("silent; the program said: ") + run().log()));
        if (!beforeTheRing) {
            // The window in front shows the ring itself.
            QTest::qWait(1000);
            QCOMPARE(ringNotices(wake).size(), 0);
            QVERIFY(m_sway.command(goAway));
            QVERIFY(!m_driver.isShown(window()));
        }
        QVERIFY2(QTest::qWaitFor([&] { return !ringNotices(wake).isEmpty(); }, 5000),
                 qPrintable(QStringLiteral("no notification; the program said: ") + run().log()));
        const NotificationServer::Received told = ringNotices(wake).first();
        // Pairs of key and label: "UCISZ", then "Drzemka".
        QCOMPARE(told.actions.size(), 4);
        QCOMPARE(told.actions[1], QStringLiteral("UCISZ"));
        QCOMPARE(told.actions[3], QStringLiteral("Drzemka"));
        QCOMPARE(told.hints.value(QStringLiteral("urgency")).toInt(), 2);

        m_notifications->invokeAction(told.id, told.actions[0]);
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 600, 5000), "its UCISZ did not silence it");
        QVERIFY(QTest::qWaitFor([&] { return m_notifications->open().isEmpty(); }, kTimeoutMs));
        QCOMPARE(m_notifications->closed(), QList<uint>{told.id});
        QCOMPARE(m_notifications->received().size(), 1);
        QVERIFY(run().isRunning());
    }

    void theEditorTakesEveryWayOfEditing_data() { addEditingCases(false); }
    // Each case on a program of its own, started on the same week, as on X11.
    void theEditorTakesEveryWayOfEditing() { m_runner.runEditingCase(); }

    void theMinuteFieldsTakeClicksAndKeys_data() { addMinuteFieldCases(); }
    void theMinuteFieldsTakeClicksAndKeys() { m_runner.runMinuteFieldCase(); }
};

int main(int argc, char* argv[])
{
    SwayDesktop sway;
    if (!sway.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(sway.errorString()));
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestWaylandE2E test(sway);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_wayland_e2e.moc"
