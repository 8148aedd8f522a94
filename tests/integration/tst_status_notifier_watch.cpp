/*
 * Tests StatusNotifierWatch on a private bus. Its state starts Unknown and settles at Present or
 * Absent, depending on whether a StatusNotifierWatcher service exists and reports a registered
 * host. StatusNotifierPanel provides a watcher and host that behave normally. UnlistedWatcher
 * leaves the property out of its introspection. HeldWatcher keeps every call unanswered until the
 * test sends the replies. Marker receives a signal sent after a flood, which shows the test that
 * the earlier signals have been handled. programBus gives each party its own named connection, so
 * the watch and the fake watchers are separate peers.
 */
#include "platform/desktop/statusnotifierwatch.h"
#include "support/sessionbus.h"
#include "support/statusnotifierpanel.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMutex>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using State = StatusNotifierWatch::State;
// Registered so that State can be a column in the test data and be read with QFETCH.
Q_DECLARE_METATYPE(State)

namespace {

constexpr int kTimeoutMs = 10000;

// A watcher that says a host is there but lists no property in its introspection data, where Qt
// looks: Qt makes no D-Bus icon for it.
class UnlistedWatcher final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
</interface>
)");
    }
    // Any Get is answered with true; every other member returns false and is left unhandled by
    // this object.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Get"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        return true;
    }
};

// A watcher with a host that answers only when the test lets it: every question waits.
class HeldWatcher final : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override
    {
        return QStringLiteral(R"(<interface name="org.kde.StatusNotifierWatcher">
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
</interface>
)");
    }
    // Replies to nothing and only stores and counts the call. The mutex is shared with asked and
    // answer.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        const QMutexLocker lock(&m_mutex);
        m_held.append(message);
        ++m_asked[message.member()];
        return true;
    }
    int asked(const QString& member) const
    {
        const QMutexLocker lock(&m_mutex);
        return m_asked.value(member);
    }
    // Answers every question held so far.
    void answer(const QDBusConnection& connection)
    {
        // The held calls are swapped out under the lock and answered outside it, so calls that
        // arrive meanwhile wait for the next answer.
        QList<QDBusMessage> held;
        {
            const QMutexLocker lock(&m_mutex);
            held.swap(m_held);
        }
        for (const QDBusMessage& question : held) {
            // An Introspect reply returns the XML that lists the property; any other call is
            // answered with true, as Get's value.
            if (question.member() == QLatin1String("Introspect"))
                connection.send(question.createReply(introspect(question.path())));
            else
                connection.send(question.createReply(QVariant::fromValue(QDBusVariant(true))));
        }
    }

private:
    mutable QMutex m_mutex;
    QList<QDBusMessage> m_held;
    QHash<QString, int> m_asked;
};

// Counts a signal that the bus delivers after the others.
class Marker final : public QObject
{
    Q_OBJECT

public:
    int seen = 0;

public Q_SLOTS:
    void mark() { ++seen; }
};

} // namespace

// The answer the tray's kind hangs on, from each watcher a desktop may run, and its changes,
// each told by a signal of the bus.
class TestStatusNotifierWatch final : public QObject
{
    Q_OBJECT

private:
    testsupport::PrivateSessionBus m_bus;

    // Each distinct name opens a separate connection to the same bus.
    QDBusConnection programBus(const char* name) const
    {
        return m_bus.connect(QString::fromLatin1(name));
    }

    // Polls for up to kTimeoutMs and returns false if the state has not reached the wanted value
    // by then.
    static bool settlesAt(const StatusNotifierWatch& watch, State state)
    {
        return QTest::qWaitFor([&] { return watch.state() == state; }, kTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY2(m_bus.isRunning(), "no dbus-daemon"); }

    void firstAnswer_data()
    {
        QTest::addColumn<bool>("watcher");
        QTest::addColumn<bool>("host");
        QTest::addColumn<State>("state");
        QTest::newRow("no watcher") << false << false << State::Absent;
        QTest::newRow("watcher without host") << true << false << State::Absent;
        QTest::newRow("watcher with host") << true << true << State::Present;
    }
    void firstAnswer()
    {
        QFETCH(bool, watcher);
        QFETCH(bool, host);
        QFETCH(State, state);
        testsupport::StatusNotifierPanel panel(m_bus);
        if (watcher)
            QVERIFY(panel.startWatcher());
        if (host)
            QVERIFY(panel.startHost());
        // The host's registration is answered by this process: let it land.
        QTest::qWait(100);
        StatusNotifierWatch watch(programBus("first"));
        // Straight after construction no answer has come yet, whatever is on the bus.
        QCOMPARE(watch.state(), State::Unknown);
        QVERIFY(settlesAt(watch, state));
    }

    void noBusMeansNoPanel()
    {
        // A connection that never connected gives Absent at once, without waiting for any answer.
        StatusNotifierWatch watch(QDBusConnection(QStringLiteral("never connected")));
        QCOMPARE(watch.state(), State::Absent);
    }

    void followsThePanelComingAndGoing()
    {
        testsupport::StatusNotifierPanel panel(m_bus);
        StatusNotifierWatch watch(programBus("following"));
        QVERIFY(settlesAt(watch, State::Absent));
        QSignalSpy changed(&watch, &StatusNotifierWatch::changed);
        // The watcher first, the part that shows the icons later.
        QVERIFY(panel.startWatcher());
        QTest::qWait(200);
        // A watcher alone, with no host registered, still counts as no panel.
        QCOMPARE(watch.state(), State::Absent);
        QVERIFY(panel.startHost());
        QVERIFY(settlesAt(watch, State::Present));
        panel.stop();
        QVERIFY(settlesAt(watch, State::Absent));
        QVERIFY(panel.startWatcher());
        QVERIFY(panel.startHost());
        QVERIFY(settlesAt(watch, State::Present));
        // Three changes, since the spy started at Absent: to Present, back to Absent, and to
        // Present again.
        QCOMPARE(changed.size(), 3);
    }

    void aWatcherWithoutListedPropertiesIsNoPanel()
    {
        QDBusConnection watcherBus = programBus("unlisted watcher");
        UnlistedWatcher watcher;
        QVERIFY(
            watcherBus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
        QVERIFY(watcherBus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        StatusNotifierWatch watch(programBus("asking"));
        QVERIFY(settlesAt(watch, State::Absent));
        // The name is released so that later tests do not find this watcher.
        watcherBus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }

    // A watcher that floods its signals gets one question at a time, and the answers to a
    // question asked before the latest signal are dropped unread: one more question follows.
    void aFloodOfSignalsKeepsOneQuestionInFlight()
    {
        const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
        const QString path = QStringLiteral("/StatusNotifierWatcher");
        QDBusConnection watcherBus = programBus("flooding watcher");
        HeldWatcher watcher;
        QVERIFY(watcherBus.registerVirtualObject(path, &watcher));
        QVERIFY(watcherBus.registerService(service));
        // The cleanup runs even when a QVERIFY returns early, before the local watcher is
        // destroyed.
        const auto gone = qScopeGuard([&] {
            watcherBus.unregisterService(service);
            watcherBus.unregisterObject(path);
        });
        QDBusConnection bus = programBus("flooded");
        StatusNotifierWatch watch(bus);
        QSignalSpy changed(&watch, &StatusNotifierWatch::changed);
        // The watch's first question is an Introspect, which the watcher holds.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.asked(QStringLiteral("Introspect")), 1, kTimeoutMs);

        Marker marker;
        QVERIFY(
            bus.connect(service, path, service, QStringLiteral("Marker"), &marker, SLOT(mark())));
        for (int i = 0; i < 1000; ++i) {
            const char* name =
                i % 2 ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered";
            watcherBus.send(QDBusMessage::createSignal(path, service, QString::fromLatin1(name)));
        }
        // The marker goes out last on the same connection, so its arrival means all 1000 earlier
        // signals have been handled.
        watcherBus.send(QDBusMessage::createSignal(path, service, QStringLiteral("Marker")));
        // Every signal before the marker has been handled by then.
        QTRY_COMPARE_WITH_TIMEOUT(marker.seen, 1, kTimeoutMs);
        QTest::qWait(200);
        // The flood has added no question while the first is unanswered, and the state is still
        // unknown.
        QCOMPARE(watcher.asked(QStringLiteral("Introspect")), 1);
        QCOMPARE(watch.state(), State::Unknown);

        // That answer was asked for before the latest signal, so it is dropped and a fresh
        // Introspect follows, with no Get.
        watcher.answer(watcherBus);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.asked(QStringLiteral("Introspect")), 2, kTimeoutMs);
        QTest::qWait(200);
        QCOMPARE(watcher.asked(QStringLiteral("Get")), 0);
        QCOMPARE(watch.state(), State::Unknown);

        // The fresh answer is current, so the watch moves on to one Get. Its reply of true settles
        // the state at Present with a single change.
        watcher.answer(watcherBus);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.asked(QStringLiteral("Get")), 1, kTimeoutMs);
        watcher.answer(watcherBus);
        QVERIFY(settlesAt(watch, State::Present));
        QCOMPARE(watcher.asked(QStringLiteral("Introspect")), 2);
        QCOMPARE(watcher.asked(QStringLiteral("Get")), 1);
        QCOMPARE(changed.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStatusNotifierWatch)
#include "tst_status_notifier_watch.moc"
