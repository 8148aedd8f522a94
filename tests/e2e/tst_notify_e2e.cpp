#include "e2e.h"
#include "support/notificationserver.h"
#include "support/sessionbus.h"
#include "support/xdisplaymain.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace e2e;
using testsupport::NotificationServer;
using testsupport::UserProfile;

namespace {

const QString kMissedSummary = QStringLiteral("Przegapione budzenie");

QString timeText(const QDateTime& when)
{
    return when.time().toString(QStringLiteral("HH:mm:ss"));
}

// The key of a notification's action by its button's label; empty when it has none such.
QString actionKey(const testsupport::NotificationServer::Received& notification,
                  const QString& label)
{
    for (qsizetype i = 1; i < notification.actions.size(); i += 2) {
        if (notification.actions[i] == label)
            return notification.actions[i - 1];
    }
    return {};
}

} // namespace

// The desktop notifications of the built program: its ring told while the window is out of
// sight, a ring that cannot sound, wake times that pass without a ring, and a snoozed ring. The
// program runs on a session bus of the test's own, where the test plays the notification server;
// the wall clock is moved under the running program through libfaketime.
class TestNotifyE2E final : public DesktopSuite
{
    Q_OBJECT

public:
    explicit TestNotifyE2E(const QString& display)
        : DesktopSuite(display, QStringLiteral(ZEGARNIK_PROGRAM))
    {
    }

private:
    std::unique_ptr<testsupport::PrivateSessionBus> m_bus;
    std::unique_ptr<NotificationServer> m_server;
    int m_serverConnections = 0;
    OwnRun m_own;
    XWindowId m_window = 0;
    QDateTime m_fakeAnchor;
    // Set for the runs of the program on top of their profile's environment.
    QMap<QString, QString> m_runEnvironment;
    // The built program beside the wake helper's stand-in.
    QTemporaryDir m_standInDir;
    QString m_besideStandIn;

    void startServer()
    {
        m_server = std::make_unique<NotificationServer>(
            m_bus->connect(QStringLiteral("notifications-%1").arg(++m_serverConnections)));
        QVERIFY(m_server->start());
    }

    QList<NotificationServer::Received> receivedWith(const QString& summary) const
    {
        QList<NotificationServer::Received> found;
        for (const auto& notification : m_server->received()) {
            if (notification.summary == summary)
                found.append(notification);
        }
        return found;
    }

    // Waits for the program's latest notification whose body, or summary, is the one given.
    std::optional<NotificationServer::Received> waitForBody(const QString& body, int timeoutMs)
    {
        return waitForNotification(&NotificationServer::Received::body, body, timeoutMs);
    }
    std::optional<NotificationServer::Received> waitForSummary(const QString& summary,
                                                               int timeoutMs)
    {
        return waitForNotification(&NotificationServer::Received::summary, summary, timeoutMs);
    }
    std::optional<NotificationServer::Received>
    waitForNotification(QString NotificationServer::Received::* field, const QString& text,
                        int timeoutMs)
    {
        std::optional<NotificationServer::Received> found;
        (void)QTest::qWaitFor(
            [&] {
                for (const auto& notification : m_server->received()) {
                    if (notification.*field == text)
                        found = notification;
                }
                return found.has_value();
            },
            timeoutMs);
        return found;
    }

    QString log() const { return m_own.run ? m_own.run->log() : QString(); }

    // Starts the program on a clock that libfaketime moves by the offset in the file; the fake
    // clock shows fakeNow at the real moment m_fakeAnchor.
    void startOnFakeClock(const QMap<QString, QString>& settings, const QString& offsetFile,
                          const QDateTime& fakeNow, const QString& program = {})
    {
        QVERIFY2(!QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY).isEmpty() &&
                     QFile::exists(QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY)),
                 "libfaketime is missing (Debian package faketime, scripts/deps.sh test)");
        m_fakeAnchor = setFakeNow(offsetFile, fakeNow);
        QVERIFY(m_own.make(program.isEmpty() ? m_program : program, settings));
        startRunOnFakeClock(offsetFile, fakeNow);
    }

    // Starts m_own.run on the fake clock and waits for its window, whose title shows fakeNow.
    void startRunOnFakeClock(const QString& offsetFile, const QDateTime& fakeNow)
    {
        m_own.run->setEnvironmentVariable(QStringLiteral("LD_PRELOAD"),
                                          QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY));
        m_own.run->setEnvironmentVariable(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), offsetFile);
        // Read at every look at the clock, so a new offset takes at once.
        m_own.run->setEnvironmentVariable(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        m_own.run->setEnvironmentVariable(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"),
                                          QStringLiteral("1"));
        for (auto it = m_runEnvironment.cbegin(); it != m_runEnvironment.cend(); ++it)
            m_own.run->setEnvironmentVariable(it.key(), it.value());
        QVERIFY(m_own.run->start());
        m_window = m_desktop.waitForMainWindow(*m_own.run);
        QVERIFY2(m_window != 0, qPrintable(log()));
        QVERIFY2(m_x.title(m_window).startsWith(timeText(fakeNow).left(5)),
                 qPrintable(QStringLiteral("not on the fake clock: ") + m_x.title(m_window)));
    }

    // What the wake helper's stand-in was handed, one line an event.
    QStringList wakeRecord() const
    {
        QFile file(m_runEnvironment.value(QStringLiteral("ZEGARNIK_WAKE_RECORD")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Waits until the program hands the wake helper this moment, in a line after the first
    // `from` lines of its record.
    bool waitForPlanned(const QDateTime& moment, qsizetype from)
    {
        const QString line = QStringLiteral("moment %1").arg(moment.toSecsSinceEpoch());
        return QTest::qWaitFor([&] { return wakeRecord().indexOf(line, from) >= 0; }, kTimeoutMs);
    }

    QString plannedText() const
    {
        QStringList lines;
        for (const QString& line : wakeRecord()) {
            bool isMoment = false;
            const qint64 secs = line.section(QLatin1Char(' '), 1).toLongLong(&isMoment);
            lines.append(line.startsWith(QLatin1String("moment")) && isMoment
                             ? QDateTime::fromSecsSinceEpoch(secs).toString(Qt::ISODate)
                             : line);
        }
        return QStringLiteral("the wake helper got: ") + lines.join(QStringLiteral(", "));
    }

    // The fake wall clock shows fakeNow from the real moment returned (this second) on.
    static QDateTime setFakeNow(const QString& offsetFile, const QDateTime& fakeNow)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime anchor = now.addMSecs(-now.time().msec());
        const qint64 offset = anchor.secsTo(fakeNow);
        QFile file(offsetFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(QStringLiteral("%1%2s\n")
                       .arg(offset < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                       .arg(std::abs(offset))
                       .toLatin1());
        return file.flush() ? anchor : QDateTime();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return m_x.trayReady(); }, kTimeoutMs), "trayer is not up");
        m_bus = std::make_unique<testsupport::PrivateSessionBus>();
        QVERIFY2(m_bus->isRunning(), "no dbus-daemon (Debian package dbus-daemon)");
        // Every program started from here finds this bus, and nothing else, as its session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
    }

    void cleanup()
    {
        m_own.end();
        m_server.reset();
        m_runEnvironment.clear();
        m_window = 0;
    }

    // A ring while the window is in the notification area: one notification, whose "UCISZ"
    // silences the sound like the window's; without a notification server the ring is as ever.
    void aRingWhileHidden_data()
    {
        QTest::addColumn<bool>("server");
        QTest::addColumn<QString>("silencedBy");
        QTest::newRow("the notification's UCISZ") << true << "notification";
        QTest::newRow("the window's UCISZ") << true << "window";
        QTest::newRow("no notification server") << false << "window";
    }
    void aRingWhileHidden()
    {
        QFETCH(bool, server);
        QFETCH(QString, silencedBy);
        if (server)
            startServer();
        QVERIFY(server == m_bus->hasOwner(QStringLiteral("org.freedesktop.Notifications")));
        m_own.profile = std::make_unique<UserProfile>();
        QVERIFY(m_own.profile->isValid());
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const QDateTime wake =
            m_desktop.startRingingSoon(*m_own.profile, kBuiltIn, QString(), m_own.run);
        QVERIFY2(wake.isValid(), qPrintable(log()));
        const auto late = m_desktop.hearRing(m_pulse, wake);
        QVERIFY2(late, qPrintable(QStringLiteral("silent; the program said: ") + log()));
        QVERIFY2(*late < 1000, qPrintable(QStringLiteral("heard %1 ms late").arg(*late)));

        std::optional<NotificationServer::Received> shown;
        if (server) {
            shown = waitForBody(QStringLiteral("Budzik dzwoni – ") + timeText(wake), kTimeoutMs);
            QVERIFY2(shown, qPrintable(log()));
            QCOMPARE(shown->summary, QStringLiteral("Zegarnik"));
            QCOMPARE(shown->hints.value(QStringLiteral("urgency")).toInt(), 2);
            // "UCISZ" first, then "Drzemka".
            QCOMPARE(shown->actions.size(), 4);
            QCOMPARE(shown->actions[1], QStringLiteral("UCISZ"));
            QCOMPARE(shown->actions[3], QStringLiteral("Drzemka"));
            QCOMPARE(shown->appIcon, QStringLiteral("zegarnik"));
        }

        if (silencedBy == QLatin1String("notification")) {
            m_server->invokeAction(shown->id, shown->actions[0]);
        } else {
            // Not within the wake second: showing the window then rings that second again.
            QVERIFY(QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= wake.addSecs(1); },
                                    kTimeoutMs));
            const XWindowId icon = m_desktop.dockedIcon(*m_own.run);
            QVERIFY(icon != 0);
            QVERIFY(m_x.click(m_x.geometry(icon).center(), 1));
            const XWindowId form = m_desktop.waitForMainWindow(*m_own.run);
            QVERIFY2(form != 0, qPrintable(log()));
            QVERIFY(m_x.focus(form));
            QVERIFY(m_desktop.clickOnForm(form, kSilenceButton));
        }
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "it was not silenced");
        QVERIFY(m_own.run->isRunning());
        if (server) {
            QVERIFY2(QTest::qWaitFor([&] { return m_server->open().isEmpty(); }, kTimeoutMs),
                     "the notification stayed after the silence");
            QCOMPARE(m_server->closed(), QList<uint>{shown->id});
            QCOMPARE(m_server->received().size(), 1);
        }
    }

    // No audio server at all: the ring is told, with the sound that cannot be played.
    void aRingWithoutSoundIsTold()
    {
        startServer();
        m_own.profile = std::make_unique<UserProfile>();
        QVERIFY(m_own.profile->isValid());
        const QByteArray pulseServer = qgetenv("PULSE_SERVER");
        qputenv("PULSE_SERVER", "unix:/nonexistent/zegarnik-test/native");
        const QDateTime wake =
            m_desktop.startRingingSoon(*m_own.profile, kBuiltIn, QString(), m_own.run);
        qputenv("PULSE_SERVER", pulseServer);
        QVERIFY2(wake.isValid(), qPrintable(log()));
        const auto told = waitForBody(QStringLiteral("Budzik dzwoni – ") + timeText(wake) +
                                          QStringLiteral(", ale nie można odtworzyć dźwięku."),
                                      QDateTime::currentDateTime().msecsTo(wake) + kTimeoutMs);
        QVERIFY2(told, qPrintable(log()));
        QCOMPARE(told->hints.value(QStringLiteral("urgency")).toInt(), 2);
        // In place of the ring's notification of the hidden window, not beside it.
        QCOMPARE(m_server->open(), QList<uint>{told->id});
        m_server->invokeAction(told->id, told->actions[0]);
        QVERIFY2(QTest::qWaitFor([&] { return m_server->open().isEmpty(); }, kTimeoutMs),
                 "its UCISZ did not end the ring");
        QVERIFY(m_own.run->isRunning());
    }

    // Wake times that pass while the clock jumps over them, or while no kind of sound is chosen.
    void aWakeTimePassedIsTold_data()
    {
        QTest::addColumn<QString>("kind");
        // Seconds from 07:00:00 of the fake clock: where it starts, and where a step takes it.
        QTest::addColumn<int>("startAt");
        QTest::addColumn<std::optional<int>>("stepTo");
        QTest::addColumn<bool>("rings");
        QTest::addColumn<QString>("told");
        QTest::newRow("clock stepped two hours over it")
            << kBuiltIn << -25 << std::optional<int>(2 * 3600 - 20) << false
            << QStringLiteral("Budzik nie zadzwonił o 07:00:00 – komputer był uśpiony albo "
                              "przestawiono zegar.");
        QTest::newRow("clock stepped minutes, landing 5 s after it")
            << kBuiltIn << -300 << std::optional<int>(5) << true << QString();
        QTest::newRow("no kind of sound chosen")
            << QString() << -12 << std::optional<int>() << false
            << QStringLiteral("Budzik nie zadzwonił o 07:00:00 – nie wybrano rodzaju budzenia.");
    }
    void aWakeTimePassedIsTold()
    {
        QFETCH(QString, kind);
        QFETCH(int, startAt);
        QFETCH(std::optional<int>, stepTo);
        QFETCH(bool, rings);
        QFETCH(QString, told);
        startServer();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString offsetFile = dir.filePath(QStringLiteral("faketime"));
        const QDateTime wake(QDate(2026, 12, 14), QTime(7, 0));
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        startOnFakeClock(everyDayAt(wake.time(), kind, QString()), offsetFile,
                         wake.addSecs(startAt));
        if (QTest::currentTestFailed())
            return;
        // The real moment the fake clock reaches the wake time, or lands past it.
        QVERIFY(m_fakeAnchor.isValid());
        QDateTime realWake = m_fakeAnchor.addSecs(-startAt);
        QVERIFY2(QDateTime::currentDateTime() < realWake.addSecs(-3),
                 "the program took too long to start");
        m_pulse.clear();
        if (stepTo) {
            // A tick or two on the old clock first.
            QTest::qWait(1500);
            const QDateTime stepped = setFakeNow(offsetFile, wake.addSecs(*stepTo));
            QVERIFY(stepped.isValid());
            // The first tick on the new clock, the next full second, finds the gap.
            realWake = stepped.addSecs(1);
        }
        if (rings) {
            const auto late = m_desktop.hearRing(m_pulse, realWake);
            QVERIFY2(late, qPrintable(QStringLiteral("silent; the program said: ") + log()));
            QVERIFY2(*late < 1000, qPrintable(QStringLiteral("heard %1 ms late").arg(*late)));
        } else {
            QVERIFY2(waitForBody(told, QDateTime::currentDateTime().msecsTo(realWake) + kTimeoutMs),
                     qPrintable(log()));
            QCOMPARE(receivedWith(kMissedSummary).size(), 1);
            const auto notice = receivedWith(kMissedSummary).first();
            QVERIFY(notice.actions.isEmpty());
            // Nothing sounds, then or a little after.
            QVERIFY2(!m_pulse.waitForSound(kHeardDbfs, 3000), "it rang");
        }
        // Told once.
        QTest::qWait(1500);
        QCOMPARE(receivedWith(kMissedSummary).size(), told.isEmpty() ? 0 : 1);
        QVERIFY(m_own.run->isRunning());
    }

    // "Drzemka" during a ring, from the ringing notification of the hidden window or by the key
    // D in the shown one: the sound stops, the snoozed moment is stored, told and handed to the
    // wake helper; ten minutes on (the fake clock stepped) the ring comes back, also after the
    // program was ended as a logout ends it; "UCISZ" of the window or of the snooze's
    // notification ends the snooze instead, and nothing rings then.
    void aSnoozedRing_data()
    {
        QTest::addColumn<QString>("snoozeBy");
        QTest::addColumn<QString>("then");
        QTest::newRow("the notification's Drzemka, kept across a restart")
            << "notification" << "restart";
        QTest::newRow("the key D, rung again") << "key" << "rings";
        QTest::newRow("the key D, then the window's UCISZ") << "key" << "window";
        QTest::newRow("the notification's Drzemka, then the snooze's UCISZ")
            << "notification" << "notification";
    }
    void aSnoozedRing()
    {
        QFETCH(QString, snoozeBy);
        QFETCH(QString, then);
        if (m_besideStandIn.isEmpty()) {
            QVERIFY(m_standInDir.isValid());
            m_besideStandIn = programBesideWakeStandIn(
                m_program, QStringLiteral(ZEGARNIK_WAKE_STANDIN), m_standInDir.path());
            QVERIFY2(!m_besideStandIn.isEmpty(), "cannot place the program beside the stand-in");
        }
        startServer();
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString offsetFile = dir.filePath(QStringLiteral("faketime"));
        m_runEnvironment.insert(QStringLiteral("ZEGARNIK_WAKE_RECORD"),
                                dir.filePath(QStringLiteral("wake-record")));
        const QDateTime wake(QDate(2026, 12, 14), QTime(7, 0));
        // Ten minutes, as the user is told.
        const QDateTime snoozed = wake.addSecs(10 * 60);
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        startOnFakeClock(everyDayAt(wake.time(), kBuiltIn, QString()), offsetFile,
                         wake.addSecs(-60), m_besideStandIn);
        if (QTest::currentTestFailed())
            return;
        const bool hidden = snoozeBy == QLatin1String("notification");
        if (hidden)
            QVERIFY(m_desktop.closeAndWaitHidden(m_window));
        QVERIFY2(waitForPlanned(wake.addSecs(-20), 0), qPrintable(plannedText()));

        // Set up and hidden on a calm clock; the ring is two seconds off.
        QDateTime stepped = setFakeNow(offsetFile, wake.addSecs(-2));
        QVERIFY(stepped.isValid());
        auto late = m_desktop.hearRing(m_pulse, stepped.addSecs(2));
        QVERIFY2(late, qPrintable(QStringLiteral("silent; the program said: ") + log()));
        QVERIFY2(*late > -500 && *late < 1000,
                 qPrintable(QStringLiteral("heard at %1 ms").arg(*late)));
        qsizetype recorded = wakeRecord().size();
        std::optional<NotificationServer::Received> ring;
        if (hidden) {
            ring = waitForBody(QStringLiteral("Budzik dzwoni – ") + timeText(wake), kTimeoutMs);
            QVERIFY2(ring, qPrintable(log()));
            QVERIFY(!actionKey(*ring, QStringLiteral("UCISZ")).isEmpty());
            const QString snooze = actionKey(*ring, QStringLiteral("Drzemka"));
            QVERIFY2(!snooze.isEmpty(), qPrintable(ring->actions.join(QLatin1Char(' '))));
            m_server->invokeAction(ring->id, snooze);
        } else {
            QVERIFY(m_desktop.typeInto(m_window, {QStringLiteral("d")}));
        }
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "it was not snoozed");
        QTRY_COMPARE_WITH_TIMEOUT(m_own.profile->settings().value(QStringLiteral("drzemka")),
                                  snoozed.toString(Qt::ISODate), kTimeoutMs);
        const auto notice =
            waitForSummary(QStringLiteral("Drzemka do ") + timeText(snoozed), kTimeoutMs);
        QVERIFY2(notice, qPrintable(log()));
        const QString endSnooze = actionKey(*notice, QStringLiteral("UCISZ"));
        QVERIFY2(!endSnooze.isEmpty(), qPrintable(notice->actions.join(QLatin1Char(' '))));
        QVERIFY(m_server->open().contains(notice->id));
        if (ring) {
            QVERIFY2(
                QTest::qWaitFor([&] { return !m_server->open().contains(ring->id); }, kTimeoutMs),
                "the ring's notification stayed after the snooze");
        }
        QVERIFY2(waitForPlanned(snoozed.addSecs(-20), recorded), qPrintable(plannedText()));

        if (then == QLatin1String("restart")) {
            // A minute on, as a logout ends it: nothing is asked, nothing more is saved.
            stepped = setFakeNow(offsetFile, wake.addSecs(60));
            QVERIFY(stepped.isValid());
            QTest::qWait(1200);
            m_own.run->terminate();
            QVERIFY(!m_own.run->isRunning());
            recorded = wakeRecord().size();
            m_own.run = std::make_unique<testsupport::ProgramRun>(m_besideStandIn, *m_own.profile);
            startRunOnFakeClock(offsetFile,
                                wake.addSecs(60 + stepped.secsTo(QDateTime::currentDateTime())));
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(waitForPlanned(snoozed.addSecs(-20), recorded), qPrintable(plannedText()));
            // Told again by the new run, as long as it is snoozed.
            QVERIFY2(QTest::qWaitFor([&] { return receivedWith(notice->summary).size() == 2; },
                                     kTimeoutMs),
                     qPrintable(log()));
        }
        if (then == QLatin1String("window")) {
            QVERIFY(m_x.focus(m_window));
            QVERIFY(m_desktop.clickOnForm(m_window, kSilenceButton));
        } else if (then == QLatin1String("notification")) {
            m_server->invokeAction(notice->id, endSnooze);
        }
        const bool ringsAgain = then == QLatin1String("rings") || then == QLatin1String("restart");
        if (!ringsAgain) {
            QVERIFY2(
                QTest::qWaitFor([&] { return !m_server->open().contains(notice->id); }, kTimeoutMs),
                "the snooze's notification stayed after UCISZ");
            QTRY_VERIFY_WITH_TIMEOUT(
                m_own.profile->settings().keys().filter(QStringLiteral("drzemka")).isEmpty(),
                kTimeoutMs);
            // Back to the next wake time of the week.
            QVERIFY2(waitForPlanned(wake.addDays(1).addSecs(-20), recorded),
                     qPrintable(plannedText()));
        }

        // A few seconds before the snoozed moment, and over it.
        stepped = setFakeNow(offsetFile, snoozed.addSecs(-3));
        QVERIFY(stepped.isValid());
        if (ringsAgain) {
            late = m_desktop.hearRing(m_pulse, stepped.addSecs(3));
            QVERIFY2(late, qPrintable(QStringLiteral("silent after the snooze: ") + log()));
            // Not before either: a ring still going, or started early, is no snoozed ring.
            QVERIFY2(*late > -500 && *late < 1000,
                     qPrintable(QStringLiteral("heard at %1 ms").arg(*late)));
        } else {
            m_pulse.clear();
            QVERIFY2(!m_pulse.waitForSound(kHeardDbfs, 6000), "it rang after the snooze ended");
        }
        QVERIFY(m_own.run->isRunning());
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestNotifyE2E, QCoreApplication)

#include "tst_notify_e2e.moc"
