#include "platform/x11/quietwindowtitle.h"
#include "support/xdisplaymain.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <xcb/xcb.h>

#include <malloc.h>

#include <memory>

namespace {

constexpr int kTimeoutMs = 30000;

// Property changes of one window that the X server reports to this process, by property name.
class PropertyEvents final : public QAbstractNativeEventFilter
{
public:
    explicit PropertyEvents(xcb_window_t window) : m_window(window) {}

    QHash<QByteArray, int> counts;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
        if (change->window == m_window)
            ++counts[atomName(change->atom)];
        return false;
    }

    int titleEchoes() const { return counts.value("_NET_WM_NAME") + counts.value("WM_NAME"); }

private:
    static QByteArray atomName(xcb_atom_t atom)
    {
        auto* connection =
            qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
        xcb_get_atom_name_reply_t* reply =
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr);
        if (!reply)
            return {};
        const QByteArray name(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
        std::free(reply);
        return name;
    }

    xcb_window_t m_window;
};

QString runX(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xprop"), args);
    process.waitForFinished(kTimeoutMs);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Every event the server made before this call has reached the event filter afterwards.
void settle()
{
    auto* connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    QTest::qWait(300);
}

} // namespace

// The clock's title written every second on a real X server (Xvfb).
class TestWindowTitleReal final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writesAreNotEchoedButSeenByTheDesktop_data()
    {
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<bool>("shown");
        // The plain rows show that the echo exists and that this test would see it.
        QTest::newRow("plain write, shown") << false << true;
        QTest::newRow("plain write, hidden") << false << false;
        QTest::newRow("quiet write, shown") << true << true;
        QTest::newRow("quiet write, hidden") << true << false;
    }
    void writesAreNotEchoedButSeenByTheDesktop()
    {
        QFETCH(bool, quiet);
        QFETCH(bool, shown);
        QWidget window;
        window.resize(200, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kTimeoutMs));
        if (!shown)
            window.hide();
        const auto id = xcb_window_t(window.winId());
        PropertyEvents events(id);
        settle();
        qApp->installNativeEventFilter(&events);
        QuietWindowTitle titles;
        for (int second = 0; second < 5; ++second) {
            const QString title = QStringLiteral("07:00:0%1 Zegarnik ąę").arg(second);
            if (quiet) {
                titles.set(window, title);
            } else {
                window.setWindowTitle(title);
                QCOMPARE(window.windowTitle(), title);
            }
        }
        settle();
        qApp->removeNativeEventFilter(&events);
        if (quiet)
            QCOMPARE(events.titleEchoes(), 0);
        else
            QVERIFY2(events.titleEchoes() >= 5, qPrintable(QString::number(events.titleEchoes())));
        // What a task bar or window manager reads.
        const QString seen =
            runX({QStringLiteral("-id"), QString::number(id), QStringLiteral("_NET_WM_NAME")});
        QVERIFY2(seen.endsWith(QStringLiteral("\"07:00:04 Zegarnik ąę\"")), qPrintable(seen));
        // The name of window managers that predate the UTF-8 one.
        const QString old =
            runX({QStringLiteral("-id"), QString::number(id), QStringLiteral("WM_NAME")});
        QVERIFY2(old.contains(QStringLiteral("07:00:04 Zegarnik")), qPrintable(old));
    }

    // Every write of the clock's title, shown or hidden, leaves the heap as it found it: the
    // program writes it every second for weeks.
    void writesLeaveNothingBehind_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::newRow("shown") << true;
        QTest::newRow("hidden") << false;
    }
    void writesLeaveNothingBehind()
    {
        QFETCH(bool, shown);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kTimeoutMs));
        if (!shown)
            window.hide();
        QuietWindowTitle titles;
        // What the first writes make stays: the names of the properties, the window's mask.
        titles.set(window, QStringLiteral("06:59:59 Zegarnik"));
        settle();
        constexpr int kWrites = 2000;
        const std::size_t before = mallinfo2().uordblks;
        for (int second = 0; second < kWrites; ++second)
            titles.set(window,
                       QStringLiteral("07:%1 Zegarnik").arg(second, 4, 10, QLatin1Char('0')));
        settle();
        const auto grown = qint64(mallinfo2().uordblks) - qint64(before);
        // A note kept for every write would be tens of bytes each.
        QVERIFY2(grown < kWrites, qPrintable(QStringLiteral("%1 bytes more").arg(grown)));
        const QString seen = runX({QStringLiteral("-id"), QString::number(window.winId()),
                                   QStringLiteral("_NET_WM_NAME")});
        QVERIFY2(seen.endsWith(QStringLiteral("\"07:1999 Zegarnik\"")), qPrintable(seen));
    }

    // The window manager's own changes of the window (its state, its frame) must still reach Qt.
    void otherClientsChangesStillArrive()
    {
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kTimeoutMs));
        const auto id = xcb_window_t(window.winId());
        QuietWindowTitle titles;
        titles.set(window, QStringLiteral("12:00:00"));
        PropertyEvents events(id);
        qApp->installNativeEventFilter(&events);
        for (const char* value : {"1", "2"}) {
            runX({QStringLiteral("-id"), QString::number(id), QStringLiteral("-f"),
                  QStringLiteral("_ZEGARNIK_TEST"), QStringLiteral("8s"), QStringLiteral("-set"),
                  QStringLiteral("_ZEGARNIK_TEST"), QString::fromLatin1(value)});
            titles.set(window, QStringLiteral("12:00:0%1").arg(QString::fromLatin1(value)));
        }
        settle();
        QTRY_COMPARE_WITH_TIMEOUT(events.counts.value("_ZEGARNIK_TEST"), 2, kTimeoutMs);
        QCOMPARE(events.titleEchoes(), 0);
        qApp->removeNativeEventFilter(&events);
    }

    // Before its native window exists a widget only keeps the title; it is written when made.
    void titleOfAWindowNotYetMade()
    {
        QWidget window;
        QuietWindowTitle titles;
        titles.set(window, QStringLiteral("06:30:00 Zegarnik"));
        QVERIFY(!window.testAttribute(Qt::WA_WState_Created));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kTimeoutMs));
        const QString seen = runX({QStringLiteral("-id"), QString::number(window.winId()),
                                   QStringLiteral("_NET_WM_NAME")});
        QVERIFY2(seen.endsWith(QStringLiteral("\"06:30:00 Zegarnik\"")), qPrintable(seen));
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestWindowTitleReal, QApplication)

#include "tst_window_title_real.moc"
