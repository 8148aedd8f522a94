#include "e2e.h"
#include "editingcases.h"
#include "support/xdisplaymain.h"

#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <memory>

using namespace e2e;

namespace {

// A spot of the main window that takes no focus: the caption "Dodatkowe zadania:". The pointer
// rests there, so no button shows itself hovered in the pictures.
const QPoint kRestingPlace(px(120) + 10, px(1035) + 6);

// Tab goes round the window's controls in fewer presses than this.
constexpr int kMostTabs = 40;

} // namespace

// The main window used by a person without a mouse: Tab walks its controls with the focus always
// on something visible, and a day's wake-time box opens its editor by Space (and Enter, unless a
// ring has made "UCISZ" the default button). Real keys through the display server; where the
// focus is, is read off the window's picture.
class TestKeyboardE2E final : public DesktopSuite
{
    Q_OBJECT

public:
    explicit TestKeyboardE2E(const QString& display)
        : DesktopSuite(display, QStringLiteral(ZEGARNIK_PROGRAM))
    {
    }

private:
    OwnRun m_own;
    XWindowId m_window = 0;

    void stop()
    {
        m_own.end();
        m_window = 0;
    }

    void start(const Values& settings)
    {
        stop();
        QVERIFY(m_own.make(m_program, settings));
        QVERIFY(m_own.run->start());
        m_window = m_desktop.waitForMainWindow(*m_own.run);
        QVERIFY2(m_window != 0, qPrintable(m_own.run->log()));
        QVERIFY(m_desktop.dockedIcon(*m_own.run) != 0);
        QVERIFY(m_x.focus(m_window));
        QVERIFY(m_desktop.clickOnForm(m_window, kRestingPlace));
    }

    // The window's picture once it has settled: two grabs a moment apart agree.
    QImage settledPicture() const
    {
        QImage last = m_x.grab(m_window);
        for (int tries = 0; tries < 20; ++tries) {
            QTest::qWait(150);
            QImage now = m_x.grab(m_window);
            if (now == last)
                return now;
            last = now;
        }
        return last;
    }

    // One Tab, and the picture after it; a null picture when the window did not change at all.
    QImage tab(const QImage& before)
    {
        if (!m_x.keys({QStringLiteral("Tab")}))
            return {};
        QImage after;
        const bool changed = QTest::qWaitFor(
            [&] {
                after = m_x.grab(m_window);
                return after != before;
            },
            3000);
        return changed ? settledPicture() : QImage();
    }

    static bool boxDiffers(const QImage& a, const QImage& b, int day)
    {
        return a.copy(dayBox(day)) != b.copy(dayBox(day));
    }

    // Tab from the window's start until the day's box shows the focus (its look in `unfocused`
    // changes).
    void tabToDay(int day, const QImage& unfocused)
    {
        QImage picture = unfocused;
        for (int press = 0; press < kMostTabs; ++press) {
            picture = tab(picture);
            QVERIFY2(!picture.isNull(), "a Tab changed nothing in the window");
            if (boxDiffers(picture, unfocused, day))
                return;
        }
        QFAIL(qPrintable(QStringLiteral("Tab never reached the box of day %1").arg(day)));
    }

    XWindowId waitForEditor()
    {
        const XWindowId editor = m_desktop.waitForWindow(*m_own.run, kEditorTitle);
        // The window manager's part: the new window gets the keyboard.
        if (editor != 0)
            m_x.focus(editor);
        return editor;
    }

    // From the window's start: Tab to the day's box, and the key opens its editor (0: none).
    XWindowId editorOpenedBy(const Values& week, int day, const QString& key)
    {
        start(week);
        if (QTest::currentTestFailed())
            return 0;
        tabToDay(day, settledPicture());
        if (QTest::currentTestFailed() || !m_x.keys({key}))
            return 0;
        return waitForEditor();
    }

    bool noEditorFor(int ms)
    {
        QTest::qWait(ms);
        return m_x.topLevels(m_own.run->pid(), kEditorTitle).isEmpty();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        QVERIFY2(QTest::qWaitFor([&] { return m_x.trayReady(); }, kTimeoutMs), "trayer is not up");
        qInfo("the program: %s", qPrintable(m_program));
    }

    void cleanup() { stop(); }

    // Round the whole Tab chain: after every press something visible shows the focus (the
    // picture differs from the one with the focus on the hidden target the preview button moves
    // it to), and each day's box takes the focus once.
    void tabNeverLosesTheFocus()
    {
        start(editingWeek());
        if (QTest::currentTestFailed())
            return;
        const QImage atStart = settledPicture();
        // The preview moves the focus out of sight: the picture with no control focused.
        QVERIFY(m_desktop.clickOnForm(m_window, kPreviewButton));
        QVERIFY(m_desktop.clickOnForm(m_window, kRestingPlace));
        const QImage focusNowhere = settledPicture();
        QVERIFY2(focusNowhere != atStart, "UCISZ kept its focus look after the preview");

        QImage picture = focusNowhere;
        QImage first;
        QList<int> dayTabs(7, -1);
        int press = 0;
        for (; press < kMostTabs; ++press) {
            picture = tab(picture);
            QVERIFY2(!picture.isNull(),
                     qPrintable(QStringLiteral("Tab %1 changed nothing").arg(press + 1)));
            QVERIFY2(picture != focusNowhere,
                     qPrintable(QStringLiteral("after Tab %1 no visible control has the focus")
                                    .arg(press + 1)));
            if (first.isNull())
                first = picture;
            else if (picture == first)
                break;
            for (int day = 0; day < 7; ++day) {
                if (boxDiffers(picture, focusNowhere, day)) {
                    QVERIFY2(dayTabs[day] == -1, "a day's box took the focus twice in one round");
                    dayTabs[day] = press;
                }
            }
        }
        QVERIFY2(press < kMostTabs, "Tab did not come round");
        for (int day = 0; day < 7; ++day)
            QVERIFY2(dayTabs[day] >= 0,
                     qPrintable(QStringLiteral("day %1 never focused").arg(day)));
        // In the order of the week.
        for (int day = 1; day < 7; ++day)
            QVERIFY(dayTabs[day] > dayTabs[day - 1]);
        QVERIFY(m_own.run->isRunning());
    }

    void aDayIsSetWithoutTheMouse_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("Monday by Space")
            << 0 << "space" << QStringList{"0", "6", "4", "5", "3", "0"} << "06:45:30";
        QTest::newRow("Wednesday by Enter")
            << 2 << "Return" << QStringList{"2", "2", "0", "5", "0", "0"} << "22:05:00";
        QTest::newRow("Saturday, switched off, by Space")
            << 5 << "space" << QStringList{"0", "9", "1", "5", "5", "9"} << "09:15:59";
        QTest::newRow("Sunday by keypad Enter")
            << 6 << "KP_Enter" << QStringList{"1", "1", "1", "1", "1", "1"} << "11:11:11";
    }
    // From the window's start: Tab to the day's box, the key opens its editor, the time typed
    // field by field, Tab to OK and Space presses it.
    void aDayIsSetWithoutTheMouse()
    {
        QFETCH(int, day);
        QFETCH(QString, key);
        QFETCH(QStringList, typed);
        QFETCH(QString, saved);
        const Values week = editingWeek();
        const XWindowId editor = editorOpenedBy(week, day, key);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(editor != 0, "the key did not open the editor");
        const QStringList tab{QStringLiteral("Tab")};
        QVERIFY(m_x.keys(typed.mid(0, 2) + tab + typed.mid(2, 2) + tab + typed.mid(4, 2) + tab +
                         tab + QStringList{QStringLiteral("space")}));
        QVERIFY2(QTest::qWaitFor([&] { return !m_x.isViewable(editor); }, kTimeoutMs),
                 "OK did not close the editor");
        Values expected = week;
        expected.insert(dayKey(day + 1), saved);
        QCOMPARE(m_own.profile->settings(), expected);
        QVERIFY(m_own.run->isRunning());
    }

    void theFocusComesBackToTheDay_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QStringList>("closing");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QStringList>("again");
        QTest::addColumn<QString>("second");
        const QString tab = QStringLiteral("Tab");
        const QString space = QStringLiteral("space");
        const QStringList hour{QStringLiteral("2"), QStringLiteral("3")};
        const QStringList toOk{tab, tab, tab, tab, space};
        // The editor opens again on OK after an OK, in the hour field after "Anuluj".
        QTest::newRow("Tuesday, OK") << 1 << QStringList{tab, space} << "07:05:09"
                                     << QStringList{tab, tab} + hour + toOk << "23:05:09";
        QTest::newRow("Friday, Anuluj")
            << 4 << QStringList{tab, tab, space} << "07:30:15" << hour + toOk << "23:30:15";
    }
    // A week set by keys alone: once the editor closes, Space opens it again for the same day,
    // whose box has the focus back.
    void theFocusComesBackToTheDay()
    {
        QFETCH(int, day);
        QFETCH(QStringList, closing);
        QFETCH(QString, first);
        QFETCH(QStringList, again);
        QFETCH(QString, second);
        const Values week = editingWeek();
        const XWindowId editor = editorOpenedBy(week, day, QStringLiteral("space"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(editor != 0, "Space did not open the editor");
        const QStringList typed{QStringLiteral("0"), QStringLiteral("7"), QStringLiteral("Tab"),
                                QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("Tab"),
                                QStringLiteral("0"), QStringLiteral("9"), QStringLiteral("Tab")};
        QVERIFY(m_x.keys(typed + closing));
        QVERIFY2(QTest::qWaitFor([&] { return !m_x.isViewable(editor); }, kTimeoutMs),
                 "the editor did not close");
        Values expected = week;
        expected.insert(dayKey(day + 1), first);
        QTRY_COMPARE_WITH_TIMEOUT(m_own.profile->settings(), expected, kTimeoutMs);

        QVERIFY(m_x.keys({QStringLiteral("space")}));
        QVERIFY2(waitForEditor() != 0, "Space on the focus after the editor opened nothing");
        QVERIFY(m_x.keys(again));
        expected.insert(dayKey(day + 1), second);
        QTRY_COMPARE_WITH_TIMEOUT(m_own.profile->settings(), expected, kTimeoutMs);
        QVERIFY(m_own.run->isRunning());
    }

    // After a ring "UCISZ" is the default button: Enter on a day's box silences the ring and
    // opens nothing; Space still opens the editor.
    void enterOnADayPressesUciszOnceItIsDefault()
    {
        QDateTime wake;
        for (const int lead : {5, 10, 20}) {
            const QDateTime now = QDateTime::currentDateTime();
            wake = now.addMSecs(-now.time().msec()).addSecs(lead);
            start(everyDayAt(wake.time(), kBuiltIn, QString()));
            if (QTest::currentTestFailed())
                return;
            if (QDateTime::currentDateTime() < wake.addMSecs(-500))
                break;
            wake = {};
        }
        QVERIFY2(wake.isValid(), "the machine was too slow to set up a ring in time");
        m_pulse.clear();
        QVERIFY2(m_pulse.waitForSound(kHeardDbfs,
                                      int(QDateTime::currentDateTime().msecsTo(wake)) + kTimeoutMs),
                 "no ring");
        // The ring moved the focus to UCISZ; from there to Tuesday's box.
        const QImage ringing = settledPicture();
        tabToDay(1, ringing);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_x.keys({QStringLiteral("Return")}));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 1500, kTimeoutMs), "Enter did not silence");
        QVERIFY2(noEditorFor(1000), "Enter opened the editor while it belonged to UCISZ");
        // Not ringing now, but UCISZ stays the default button.
        QVERIFY(m_x.keys({QStringLiteral("Return")}));
        QVERIFY(noEditorFor(1000));
        QVERIFY(m_x.keys({QStringLiteral("space")}));
        QVERIFY2(waitForEditor() != 0, "Space did not open the editor");
        QVERIFY(m_own.run->isRunning());
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestKeyboardE2E, QCoreApplication)

#include "tst_keyboard_e2e.moc"
