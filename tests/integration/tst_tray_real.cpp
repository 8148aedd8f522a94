#include "core/appinfo.h"
#include "fakes/services.h"
#include "platform/widgets/qttrayicon.h"
#include "platform/x11/xembedtraywatch.h"
#include "support/xdisplaymain.h"
#include "ui/form1.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <memory>
#include <optional>

namespace {

// Generous: the machine running the suite may be busy.
constexpr int kTimeoutMs = 30000;

QIcon testIcon()
{
    QPixmap picture(32, 32);
    picture.fill(Qt::darkBlue);
    QPainter painter(&picture);
    painter.fillRect(8, 8, 16, 16, Qt::yellow);
    return QIcon(picture);
}

// Runs an X client on the test's display and returns what it printed, or an empty text.
QString runX(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    const bool finished = process.waitForStarted(kTimeoutMs) && process.waitForFinished(kTimeoutMs);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromLocal8Bit(process.readAll());
}

// Counts Show and Hide events of a window that its code causes.
class VisibilityCounter final : public QObject
{
public:
    int toggles = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) &&
            !event->spontaneous())
            ++toggles;
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

// The real QSystemTrayIcon docked in a real notification area (trayer on Xvfb), clicked with
// real X pointer events (xdotool).
class TestTrayReal final : public QObject
{
    Q_OBJECT

public:
    explicit TestTrayReal(testsupport::TrayDisplay& display) : m_display(display)
    {
        // The form hidden to the tray is the last window closed: the test goes on.
        QApplication::setQuitOnLastWindowClosed(false);
    }

private:
    testsupport::TrayDisplay& m_display;
    FakeServices m_fakes;
    std::unique_ptr<XEmbedTrayWatch> m_classic;
    std::unique_ptr<QtTrayIcon> m_tray;
    std::unique_ptr<Form1> m_form;
    VisibilityCounter m_counter;

    QPoint iconCentre() const { return m_tray->geometry().center(); }

    bool click(int button, int repeat = 1)
    {
        const QPoint at = iconCentre();
        bool ok = false;
        const QString said =
            runX(QStringLiteral("xdotool"),
                 {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                  QStringLiteral("click"), QStringLiteral("--repeat"), QString::number(repeat),
                  QStringLiteral("--delay"), QStringLiteral("60"), QString::number(button)},
                 &ok);
        if (!ok)
            qWarning("xdotool failed: %s", qPrintable(said));
        return ok;
    }

    // Moves the pointer as a mouse does, without a click.
    static bool movePointer(QPoint to)
    {
        bool ok = false;
        const QString said = runX(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(to.x()), QString::number(to.y())}, &ok);
        if (!ok)
            qWarning("xdotool failed: %s", qPrintable(said));
        return ok;
    }

    // The text of the tooltip shown now; nothing while none is.
    static std::optional<QString> shownToolTip()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* label = qobject_cast<QLabel*>(widget);
            if (label && widget->inherits("QTipLabel") && widget->isVisible())
                return label->text();
        }
        return std::nullopt;
    }

    static QMenu* openMenu()
    {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->objectName() == QLatin1String("mnu") ? menu : nullptr;
    }

    // The icons docked in trayer: the named client windows inside its panel's subtree (the
    // panel also holds an unnamed helper window, and a socket for each icon).
    static int dockedIcons()
    {
        bool ok = false;
        const QStringList lines = runX(QStringLiteral("xwininfo"),
                                       {QStringLiteral("-root"), QStringLiteral("-tree")}, &ok)
                                      .split(QLatin1Char('\n'));
        if (!ok)
            return -1;
        const auto indent = [](const QString& line) {
            qsizetype spaces = 0;
            while (spaces < line.size() && line[spaces] == QLatin1Char(' '))
                ++spaces;
            return spaces;
        };
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (!lines[i].contains(QStringLiteral("\"panel\": (\"panel\" \"trayer\")")))
                continue;
            const qsizetype depth = indent(lines[i]);
            int icons = 0;
            for (qsizetype j = i + 1; j < lines.size(); ++j) {
                if (lines[j].trimmed().isEmpty())
                    continue;
                if (indent(lines[j]) <= depth)
                    break;
                if (lines[j].contains(QStringLiteral("\": (\"")))
                    ++icons;
            }
            return icons;
        }
        return -1;
    }

    // A right click is handled after every earlier pointer event: once its menu is open, the
    // clicks before it have done all they do.
    bool barrier()
    {
        if (!click(3))
            return false;
        if (!QTest::qWaitFor([] { return openMenu() != nullptr; }, kTimeoutMs))
            return false;
        openMenu()->close();
        return QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; },
                               kTimeoutMs);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(
            QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kTimeoutMs),
            qPrintable(QStringLiteral("no notification area on %1: %2")
                           .arg(m_display.display(), m_display.logs())));
        m_classic = std::make_unique<XEmbedTrayWatch>();
        m_tray = std::make_unique<QtTrayIcon>(testIcon(), core::kTitle, m_classic.get());
        Services services = m_fakes.services();
        services.tray = m_tray.get();
        m_form = std::make_unique<Form1>(services);
        QVERIFY(m_form->load());
        m_form->installEventFilter(&m_counter);
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kTimeoutMs));
    }

    void iconDocksOnce()
    {
        // Docked: trayer has moved it into its panel at the top right of the screen.
        QTRY_VERIFY_WITH_TIMEOUT(m_tray->geometry().isValid() && m_tray->geometry().x() > 512,
                                 kTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(dockedIcons(), 1, kTimeoutMs);
    }

    void leftClickTogglesTheWindow()
    {
        QVERIFY(click(1));
        QTRY_VERIFY_WITH_TIMEOUT(m_form->isHidden(), kTimeoutMs);
        QVERIFY(click(1));
        QTRY_VERIFY_WITH_TIMEOUT(m_form->isVisible(), kTimeoutMs);
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get(), kTimeoutMs));
    }

    void rightClickOpensTheMenu()
    {
        QVERIFY(click(3));
        QTRY_VERIFY_WITH_TIMEOUT(openMenu() != nullptr, kTimeoutMs);
        QMenu* menu = openMenu();
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("UCISZ"));
        QCOMPARE(menu->defaultAction(), menu->actions().first());
        // The menu is ours, not one Qt opened for the icon by itself.
        QVERIFY(!m_tray->findChild<QMenu*>());
        QVERIFY(m_form->isVisible());
        menu->close();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activePopupWidget() == nullptr, kTimeoutMs);
    }

    void doubleClickTogglesTwice()
    {
        const bool wasVisible = m_form->isVisible();
        const int toggles = m_counter.toggles;
        QVERIFY(click(1, 2));
        QVERIFY(barrier());
        QCOMPARE(m_counter.toggles, toggles + 2);
        QCOMPARE(m_form->isVisible(), wasVisible);
    }

    void middleClickDoesNothing()
    {
        const int toggles = m_counter.toggles;
        QVERIFY(click(2));
        QVERIFY(barrier());
        QCOMPARE(m_counter.toggles, toggles);
        QVERIFY(m_form->isVisible());
    }

    void stillOneIconAfterEveryActivation()
    {
        for (int i = 0; i < 2; ++i) {
            QVERIFY(click(1));
            QTRY_VERIFY_WITH_TIMEOUT(m_form->isHidden(), kTimeoutMs);
            m_form->close();
            QVERIFY(click(1));
            QTRY_VERIFY_WITH_TIMEOUT(m_form->isVisible(), kTimeoutMs);
        }
        QVERIFY(!m_form->close());
        QVERIFY(m_form->isHidden());
        m_form->toggleVisibility();
        QVERIFY(barrier());
        QCOMPARE(dockedIcons(), 1);
    }

    // The pointer resting on the icon shows both lines of its text, and the text set since then
    // the next time it rests there.
    void theToolTipShowsTheTextSet()
    {
        const QString first =
            core::kTitle + QStringLiteral("\nNajbliższe budzenie: wtorek 06:30:00");
        const QString second = core::kTitle + QStringLiteral("\nBrak zaplanowanego budzenia");
        QTRY_VERIFY_WITH_TIMEOUT(m_tray->geometry().isValid(), kTimeoutMs);
        for (const QString& text : {first, second}) {
            m_tray->setToolTip(text);
            QVERIFY(movePointer({0, m_form->screen()->geometry().height() - 1}));
            QTRY_VERIFY_WITH_TIMEOUT(!shownToolTip(), kTimeoutMs);
            // Into the icon, then on within it: Qt starts the tooltip's wait at a move inside, not
            // at the entry.
            QVERIFY(movePointer(iconCentre() - QPoint(3, 3)));
            QTest::qWait(200);
            QVERIFY(movePointer(iconCentre()));
            // A tooltip hides by itself after a while: the last one seen tells a failure.
            QString seen;
            QTRY_VERIFY2_WITH_TIMEOUT((seen = shownToolTip().value_or(seen)) == text,
                                      qPrintable(seen), kTimeoutMs);
        }
    }

    void cleanupTestCase()
    {
        m_form.reset();
        m_tray.reset();
        m_classic.reset();
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestTrayReal, QApplication)

#include "tst_tray_real.moc"
