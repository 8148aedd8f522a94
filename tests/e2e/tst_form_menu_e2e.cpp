#include "e2e.h"
#include "support/xdisplaymain.h"

#include <QCoreApplication>
#include <QTest>

using namespace e2e;

namespace {

// A place on the main window where no control is: between the sound frame and "UCISZ".
const QPoint kEmptyFormPlace(px(2400 + 1695 / 2), px(1080 - 90));
const QString kMoment = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

} // namespace

// The built program on an X display without any notification area, classic or D-Bus: a right
// click on the main window's form opens a small menu of its own, "Drzemka" and the skip item.
class TestFormMenuE2E final : public DesktopSuite
{
    Q_OBJECT

public:
    explicit TestFormMenuE2E(const QString& display)
        : DesktopSuite(display, QStringLiteral(ZEGARNIK_PROGRAM))
    {
    }

private:
    OwnRun m_own;

    // The menu opened by a right click on the form where no control is: its place on the
    // screen, empty when none opened.
    QRect openFormMenu(XWindowId window)
    {
        if (!m_x.focus(window) || !m_desktop.clickOnForm(window, kEmptyFormPlace, 3))
            return {};
        XWindowId menu = 0;
        (void)QTest::qWaitFor(
            [&] {
                const auto menus = m_x.popupMenus(m_own.run->pid());
                menu = menus.size() == 1 ? menus.first() : 0;
                return menu != 0;
            },
            kTimeoutMs);
        return menu != 0 ? m_x.geometry(menu) : QRect();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        // Nor a session bus (see TrayDisplay): no D-Bus panel could show the icon.
        QVERIFY(!m_x.trayReady());
    }

    void cleanup() { m_own.end(); }

    // During a ring its first entry, "Drzemka", stops the sound and plans the same sound ten
    // minutes on.
    void aRingSnoozedFromTheFormsMenu()
    {
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        m_own.profile = std::make_unique<testsupport::UserProfile>();
        QVERIFY(m_own.profile->isValid());
        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        const QDateTime wake =
            m_desktop.startRingingSoon(*m_own.profile, kBuiltIn, QString(), m_own.run, false);
        QVERIFY2(wake.isValid(), qPrintable(m_own.run ? m_own.run->log() : QString()));
        const XWindowId window = m_desktop.waitForMainWindow(*m_own.run);
        QVERIFY(window != 0);
        QVERIFY2(m_desktop.hearRing(m_pulse, wake), qPrintable(m_own.run->log()));

        const QRect entries = openFormMenu(window);
        QVERIFY2(!entries.isEmpty(), "no menu");
        const QDateTime pressed = QDateTime::currentDateTime();
        QVERIFY(m_x.click({entries.center().x(), entries.top() + entries.height() / 4}, 1));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs), "Drzemka did not stop it");
        const auto span = testsupport::findSound(m_pulse.capturedPcm(), kHeardDbfs);
        QVERIFY(span);
        // Stopped, not run out: the built-in sound's last beep ends 4.45 s after its start.
        QVERIFY2(span->lengthMs() < 4000, qPrintable(QString::number(span->lengthMs())));
        QString stored;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(stored = m_own.profile->settings().value(QStringLiteral("drzemka"))).isEmpty(),
            kTimeoutMs);
        const QDateTime until = QDateTime::fromString(stored, kMoment);
        QVERIFY2(until >= pressed.addSecs(10 * 60 - 1) &&
                     until <= QDateTime::currentDateTime().addSecs(10 * 60),
                 qPrintable(stored));
        QVERIFY(m_own.run->isRunning());
    }

    // Without a ring its second entry skips the next wake time once; again, it brings it back.
    void theNextWakeTimeSkippedFromTheFormsMenu()
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QDateTime next = now.addMSecs(-now.time().msec()).addSecs(2 * 3600);
        QVERIFY(m_own.make(m_program, everyDayAt(next.time(), kBuiltIn, QString())));
        QVERIFY(m_own.run->start());
        const XWindowId window = m_desktop.waitForMainWindow(*m_own.run);
        QVERIFY2(window != 0, qPrintable(m_own.run->log()));
        for (const QString& skipped : {next.toString(kMoment), QString()}) {
            const QRect entries = openFormMenu(window);
            QVERIFY2(!entries.isEmpty(), "no menu");
            QVERIFY(m_x.click({entries.center().x(), entries.top() + entries.height() * 3 / 4}, 1));
            QTRY_COMPARE_WITH_TIMEOUT(m_own.profile->settings().value(QStringLiteral("pominiete")),
                                      skipped, kTimeoutMs);
        }
        QVERIFY(m_own.run->isRunning());
    }
};

// No notification area: the form's own menu is the way to these items.
ZEGARNIK_X_DISPLAY_TEST_MAIN(TestFormMenuE2E, QCoreApplication, .notificationArea = false)

#include "tst_form_menu_e2e.moc"
