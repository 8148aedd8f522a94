#include "platform/desktop/dbusnotifier.h"
#include "support/notificationserver.h"
#include "support/sessionbus.h"

#include <QDBusArgument>
#include <QElapsedTimer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using testsupport::NotificationServer;
using Notification = platform::Notifier::Notification;

// The real notifier on a private session bus, against a notification server of the test's own.
class TestNotifierDBus final : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::PrivateSessionBus> m_bus;
    int m_connections = 0;

    std::unique_ptr<NotificationServer> startServer()
    {
        auto server = std::make_unique<NotificationServer>(
            m_bus->connect(QStringLiteral("server-%1").arg(++m_connections)));
        return server->start() ? std::move(server) : nullptr;
    }

    static Notification ring(const QString& body)
    {
        return {QStringLiteral("Zegarnik"),
                body,
                {{QStringLiteral("ucisz"), QStringLiteral("UCISZ")}},
                platform::Notifier::Urgency::Critical};
    }

    static QImage icon()
    {
        QImage image(48, 48, QImage::Format_ARGB32);
        image.fill(Qt::red);
        return image;
    }

    // The calls of a ring that is silenced at once, made before any answer can come: "a", "b" in
    // its place, and the close.
    static void showTwiceAndClose(DBusNotifier& notifier)
    {
        notifier.show(QStringLiteral("ring"), ring(QStringLiteral("a")));
        notifier.show(QStringLiteral("ring"), ring(QStringLiteral("b")));
        notifier.close(QStringLiteral("ring"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus = std::make_unique<testsupport::PrivateSessionBus>();
        QVERIFY2(m_bus->isRunning(), "no dbus-daemon (Debian package dbus-daemon)");
        // Before anything opens the session bus: the notifier finds this one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
    }

    void aNotificationAsTheServerReceivesIt()
    {
        auto server = startServer();
        QVERIFY(server);
        DBusNotifier notifier(icon());
        notifier.show(QStringLiteral("ring"), ring(QStringLiteral("Budzik dzwoni – 07:00:00")));
        QTRY_COMPARE(server->received().size(), 1);
        const auto got = server->received().first();
        QCOMPARE(got.appName, QStringLiteral("Zegarnik"));
        QCOMPARE(got.replacesId, 0u);
        QCOMPARE(got.appIcon, QStringLiteral("zegarnik"));
        QCOMPARE(got.summary, QStringLiteral("Zegarnik"));
        QCOMPARE(got.body, QStringLiteral("Budzik dzwoni – 07:00:00"));
        QCOMPARE(got.actions, (QStringList{QStringLiteral("ucisz"), QStringLiteral("UCISZ")}));
        QCOMPARE(got.hints.value(QStringLiteral("urgency")).toInt(), 2);
        QCOMPARE(got.hints.value(QStringLiteral("desktop-entry")).toString(),
                 QStringLiteral("zegarnik"));
        QCOMPARE(got.expireTimeout, 0);
        // The picture goes along, for a program that is not installed.
        const auto image = got.hints.value(QStringLiteral("image-data")).value<QDBusArgument>();
        QCOMPARE(image.currentSignature(), QStringLiteral("(iiibiiay)"));
        int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
        bool alpha = false;
        QByteArray data;
        image.beginStructure();
        image >> width >> height >> stride >> alpha >> bits >> channels >> data;
        image.endStructure();
        QCOMPARE(width, 48);
        QCOMPARE(height, 48);
        QCOMPARE(channels, 4);
        QCOMPARE(data.size(), stride * height);
        QCOMPARE(data.left(4), QByteArray("\xff\x00\x00\xff", 4)); // red, opaque, RGBA

        notifier.show(QStringLiteral("missed"),
                      {QStringLiteral("Przegapione budzenie"), QStringLiteral("x"), {}, {}});
        QTRY_COMPARE(server->received().size(), 2);
        QCOMPARE(server->received()[1].hints.value(QStringLiteral("urgency")).toInt(), 1);
        QVERIFY(server->received()[1].actions.isEmpty());
    }

    // A new one in a slot replaces the slot's notification; closing takes it away; a click on
    // a button is told for its own notification only.
    void slotsReplaceCloseAndTellActions()
    {
        auto server = startServer();
        QVERIFY(server);
        DBusNotifier notifier(icon());
        QSignalSpy actions(&notifier, &platform::Notifier::actionInvoked);
        notifier.show(QStringLiteral("ring"), ring(QStringLiteral("a")));
        QTRY_COMPARE(server->received().size(), 1);
        const uint ringId = server->received()[0].id;
        notifier.show(QStringLiteral("missed"), ring(QStringLiteral("b")));
        QTRY_COMPARE(server->received().size(), 2);
        const uint missedId = server->received()[1].id;
        QCOMPARE(server->received()[1].replacesId, 0u);
        notifier.show(QStringLiteral("ring"), ring(QStringLiteral("c")));
        QTRY_COMPARE(server->received().size(), 3);
        QCOMPARE(server->received()[2].replacesId, ringId);
        QCOMPARE(server->open(), (QList<uint>{ringId, missedId}));

        server->invokeAction(missedId + 100, QStringLiteral("ucisz"));
        server->invokeAction(ringId, QStringLiteral("ucisz"));
        QTRY_COMPARE(actions.size(), 1);
        QCOMPARE(actions[0], (QVariantList{QStringLiteral("ring"), QStringLiteral("ucisz")}));

        notifier.close(QStringLiteral("ring"));
        QTRY_COMPARE(server->closed(), QList<uint>{ringId});
        QCOMPARE(server->open(), QList<uint>{missedId});
        // Closed by the user: the next one is a new notification, not a replacement.
        server->dismiss(missedId);
        QTest::qWait(100);
        notifier.show(QStringLiteral("missed"), ring(QStringLiteral("d")));
        QTRY_COMPARE(server->received().size(), 4);
        QCOMPARE(server->received()[3].replacesId, 0u);
        // A closed slot closes nothing more.
        notifier.close(QStringLiteral("ring"));
        QTest::qWait(100);
        QCOMPARE(server->closed(), QList<uint>{ringId});
    }

    // A slow server holds nobody up; what comes before its answer still replaces and closes the
    // right notification.
    void aSlowServerNeverBlocks()
    {
        auto server = startServer();
        QVERIFY(server);
        server->setReplyDelay(1500);
        DBusNotifier notifier(icon());
        QElapsedTimer calls;
        calls.start();
        showTwiceAndClose(notifier);
        notifier.show(QStringLiteral("ring"), ring(QStringLiteral("c")));
        QVERIFY2(calls.elapsed() < 500, qPrintable(QString::number(calls.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(server->received().size(), 2, 10000);
        const auto received = server->received();
        QCOMPARE(received[0].body, QStringLiteral("a"));
        // "b" was overtaken by the close, and "c" by nothing: it replaces "a".
        QCOMPARE(received[1].body, QStringLiteral("c"));
        QCOMPARE(received[1].replacesId, received[0].id);
        notifier.close(QStringLiteral("ring"));
        QTRY_COMPARE_WITH_TIMEOUT(server->closed(), QList<uint>{received[0].id}, 10000);
        QVERIFY(server->open().isEmpty());
    }

    // No notification server: nothing is shown and nothing fails; one that comes later gets the
    // next notification.
    void noServer()
    {
        QVERIFY(!m_bus->hasOwner(QStringLiteral("org.freedesktop.Notifications")));
        DBusNotifier notifier(icon());
        QElapsedTimer calls;
        calls.start();
        showTwiceAndClose(notifier);
        QVERIFY(calls.elapsed() < 500);
        QTest::qWait(300);
        auto server = startServer();
        QVERIFY(server);
        notifier.show(QStringLiteral("ring"), ring(QStringLiteral("c")));
        QTRY_COMPARE(server->received().size(), 1);
        QCOMPARE(server->received()[0].body, QStringLiteral("c"));
        QCOMPARE(server->received()[0].replacesId, 0u);
    }
};

QTEST_GUILESS_MAIN(TestNotifierDBus)
#include "tst_notifier_dbus.moc"
