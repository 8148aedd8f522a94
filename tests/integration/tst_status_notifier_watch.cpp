#include "platform/impl/statusnotifierwatch.h"
#include "support/sessionbus.h"
#include "support/statusnotifierpanel.h"

#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSignalSpy>
#include <QTest>

using State = StatusNotifierWatch::State;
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
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Get"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        return true;
    }
};

} // namespace

// The answer the tray's kind hangs on, from each watcher a desktop may run, and its changes,
// each told by a signal of the bus.
class TestStatusNotifierWatch final : public QObject
{
    Q_OBJECT

private:
    testsupport::PrivateSessionBus m_bus;

    QDBusConnection programBus(const char* name) const
    {
        return m_bus.connect(QString::fromLatin1(name));
    }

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
        QCOMPARE(watch.state(), State::Unknown);
        QVERIFY(settlesAt(watch, state));
    }

    void noBusMeansNoPanel()
    {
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
        QCOMPARE(watch.state(), State::Absent);
        QVERIFY(panel.startHost());
        QVERIFY(settlesAt(watch, State::Present));
        panel.stop();
        QVERIFY(settlesAt(watch, State::Absent));
        QVERIFY(panel.startWatcher());
        QVERIFY(panel.startHost());
        QVERIFY(settlesAt(watch, State::Present));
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
        watcherBus.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
};

QTEST_GUILESS_MAIN(TestStatusNotifierWatch)
#include "tst_status_notifier_watch.moc"
