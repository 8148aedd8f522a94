#include "e2e/e2e.h"
#include "e2e/editingcases.h"
#include "swaydesktop.h"

#include <QCoreApplication>
#include <QFile>
#include <QTest>

#include <memory>

using namespace e2e;
using testsupport::ProgramRun;
using testsupport::SwayDesktop;
using testsupport::UserProfile;

// The built program on a Wayland desktop, natively (Qt's wayland platform): a desktop without a
// notification area, where keys, clicks and the clipboard go through the compositor's seat as a
// person's do. What counts is what the compositor shows, the settings file and the sound.
class TestWaylandE2E final : public QObject
{
    Q_OBJECT

public:
    explicit TestWaylandE2E(SwayDesktop& sway)
        : m_sway(sway), m_program(programUnderTest(QStringLiteral(ZEGARNIK_PROGRAM)))
    {
    }

private:
    SwayDesktop& m_sway;
    QString m_program;
    testsupport::PulseFixture m_pulse;

    std::unique_ptr<UserProfile> m_profile;
    std::unique_ptr<ProgramRun> m_run;
    qint64 m_window = 0;
    // The editor while it is shown.
    qint64 m_editor = 0;

    void stop()
    {
        if (m_run)
            m_run->terminate();
        m_run.reset();
        m_profile.reset();
        m_window = 0;
        m_editor = 0;
    }

    // Writes the settings, starts the program on the Wayland desktop and waits for its window.
    void start(const Values& settings)
    {
        stop();
        m_profile = std::make_unique<UserProfile>();
        QVERIFY(m_profile->isValid());
        m_profile->writeSettings(settings);
        m_run = std::make_unique<ProgramRun>(m_program, *m_profile);
        const QProcessEnvironment desktop = m_sway.clientEnvironment();
        for (const QString& name : desktop.keys())
            m_run->setEnvironmentVariable(name, desktop.value(name));
        m_run->setEnvironmentVariable(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        // No session bus, so no notification area either.
        m_run->setEnvironmentVariable(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                                      QStringLiteral("unix:path=") + m_profile->lockFile() +
                                          QStringLiteral(".no-bus"));
        QVERIFY(m_run->start());
        m_window = waitForWindow(kMainTitle);
        QVERIFY2(m_window != 0, qPrintable(m_run->log()));
    }

    qint64 waitForWindow(const QRegularExpression& title)
    {
        qint64 found = 0;
        (void)QTest::qWaitFor(
            [&] {
                const auto windows = m_sway.windows(m_run->pid(), title);
                found = windows.isEmpty() ? 0 : windows.first().id;
                return found != 0 || !m_run->isRunning();
            },
            kTimeoutMs);
        return found;
    }

    bool isShown(qint64 id) const
    {
        const auto window = m_sway.window(id);
        return window && window->visible;
    }

    QString title(qint64 id) const
    {
        const auto window = m_sway.window(id);
        return window ? window->title : QString();
    }

    bool clickOn(qint64 id, QPoint at, int count = 1) const
    {
        const auto window = m_sway.window(id);
        return window && m_sway.click(window->content.topLeft() + at, count);
    }

    QByteArray settingsBytes() const
    {
        QFile file(m_profile->settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    void waitForEditor()
    {
        m_editor = waitForWindow(kEditorTitle);
        QVERIFY2(m_editor != 0, "the editor did not open");
        QVERIFY(m_sway.focus(m_editor));
    }

    void waitForEditorGone()
    {
        QVERIFY(m_editor != 0);
        const qint64 editor = m_editor;
        m_editor = 0;
        QVERIFY2(QTest::qWaitFor([&] { return !isShown(editor); }, kTimeoutMs),
                 "the editor stayed open");
    }

    // One step of an editing case (editingcases.h); this desktop has no notification area.
    void editingStep(const QString& step, const QByteArray& unchanged)
    {
        const QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString verb = words.value(0);
        if (verb == QLatin1String("open")) {
            QVERIFY(clickOn(m_window, dayBox(words.value(1).toInt()).center()));
            waitForEditor();
        } else if (verb == QLatin1String("click")) {
            QVERIFY2(m_editor != 0 && isShown(m_editor), "no editor to click into");
            static const QMap<QString, QPoint> places{{QStringLiteral("hour"), editorField(0)},
                                                      {QStringLiteral("minute"), editorField(1)},
                                                      {QStringLiteral("second"), editorField(2)},
                                                      {QStringLiteral("skip"), kEditorSkipDay},
                                                      {QStringLiteral("ok"), kEditorOk},
                                                      {QStringLiteral("cancel"), kEditorCancel}};
            QVERIFY2(places.contains(words.value(1)), qPrintable(step));
            QVERIFY(clickOn(m_editor, places.value(words.value(1))));
            if (words.value(1) == QLatin1String("ok") || words.value(1) == QLatin1String("cancel"))
                waitForEditorGone();
        } else if (verb == QLatin1String("keys")) {
            QVERIFY(m_sway.keys(words.mid(1)));
        } else if (verb == QLatin1String("close")) {
            QVERIFY(m_editor != 0);
            QVERIFY(m_sway.requestClose(m_editor));
            waitForEditorGone();
        } else if (verb == QLatin1String("gone")) {
            waitForEditorGone();
        } else if (verb == QLatin1String("dblclick")) {
            const int index = words.value(1).toInt();
            const QString key = switchKey(index + 1);
            const QString before = m_profile->settings().value(key);
            const QRect label = dayLabel(index);
            QVERIFY(clickOn(m_window, label.topLeft() + QPoint(10, label.height() / 2), 2));
            QTRY_VERIFY_WITH_TIMEOUT(m_profile->settings().value(key) != before, kTimeoutMs);
            // Apart from the next click on the same place by more than the double-click time.
            QTest::qWait(600);
        } else if (verb == QLatin1String("unsaved")) {
            // Keys and clicks reach the program in order; the pause lets the latest arrive.
            QTest::qWait(500);
            if (m_editor != 0)
                QVERIFY2(isShown(m_editor), "the editor closed");
            QCOMPARE(settingsBytes(), unchanged);
        } else if (verb == QLatin1String("saved")) {
            QCOMPARE(m_profile->settings().value(words.value(1)), words.value(2));
        } else {
            QFAIL(qPrintable(QStringLiteral("not on this desktop: ") + step));
        }
    }

    // The program's own copy of a field's text (select all, copy) as the clipboard hands it out.
    std::optional<QString> copyField()
    {
        m_sway.clearClipboard();
        if (!m_sway.keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
            return std::nullopt;
        std::optional<QString> text;
        (void)QTest::qWaitFor(
            [&] {
                text = m_sway.clipboardText();
                return text.has_value();
            },
            kTimeoutMs);
        return text;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        qInfo("the program: %s", qPrintable(m_program));
    }

    void cleanup() { stop(); }

    // The title shows the time every second; the exit question takes its answer from the keys,
    // "Nie" saves and keeps the program, "Tak" ends it.
    void theClockTicksAndTheExitQuestionTakesKeys()
    {
        Values week = editingWeek();
        week.insert(QStringLiteral("widok"), QStringLiteral("0"));
        start(week);
        if (QTest::currentTestFailed())
            return;
        QStringList titles;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const QString shown = title(m_window);
                         if (titles.isEmpty() || titles.last() != shown)
                             titles.append(shown);
                         return titles.size() >= 4;
                     },
                     6000),
                 qPrintable(titles.join(QStringLiteral(" | "))));
        for (const QString& shown : std::as_const(titles)) {
            const auto match = kMainTitle.match(shown);
            QVERIFY2(match.hasMatch(), qPrintable(shown));
            const QTime time(match.captured(1).toInt(), match.captured(2).toInt(),
                             match.captured(3).toInt());
            QVERIFY2(std::abs(time.secsTo(QTime::currentTime())) <= 5, qPrintable(shown));
        }

        // Shows the schedule: a change the settings hold only after the next save.
        QVERIFY(clickOn(m_window, kViewBox));
        QVERIFY(clickOn(m_window, kExitButton));
        qint64 question = waitForWindow(kExitQuestionTitle);
        QVERIFY2(question != 0, qPrintable(m_run->log()));
        QVERIFY(m_sway.focus(question));
        QVERIFY(m_sway.keys({QStringLiteral("n")}));
        QVERIFY(QTest::qWaitFor([&] { return !isShown(question); }, kTimeoutMs));
        QTRY_COMPARE_WITH_TIMEOUT(m_profile->settings().value(QStringLiteral("widok")),
                                  QStringLiteral("1"), kTimeoutMs);
        QVERIFY(m_run->isRunning());
        QVERIFY(isShown(m_window));

        QVERIFY(clickOn(m_window, kExitButton));
        question = waitForWindow(kExitQuestionTitle);
        QVERIFY(question != 0);
        QVERIFY(m_sway.focus(question));
        // "t" answers only a "&Tak" button: the Polish buttons are there.
        QVERIFY(m_sway.keys({QStringLiteral("t")}));
        QCOMPARE(m_run->waitForExit(kTimeoutMs), std::optional<int>(0));
        QVERIFY(m_sway.windows(m_run->pid(), QRegularExpression()).isEmpty());
    }

    // Without a notification area the close box cannot send the window there: it stays within
    // reach (sway does not minimise) and the clock goes on.
    void theCloseBoxKeepsTheWindowWithoutANotificationArea()
    {
        start(editingWeek());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_sway.requestClose(m_window));
        const QString closedAt = title(m_window);
        QVERIFY2(QTest::qWaitFor([&] { return title(m_window) != closedAt; }, 5000),
                 "the window went away or its clock stopped");
        QVERIFY(QTest::qWaitFor([&] { return !title(m_window).isEmpty(); }, 3000));
        QVERIFY(kMainTitle.match(title(m_window)).hasMatch());
        QVERIFY(m_run->isRunning());
    }

    // The built-in sound at the wake time, silenced by Enter on "UCISZ" (the focus at start).
    void aRingSoundsOnTimeAndEnterSilencesIt()
    {
        QDateTime wake;
        for (const int lead : {5, 10, 20}) {
            const QDateTime now = QDateTime::currentDateTime();
            wake = now.addMSecs(-now.time().msec()).addSecs(lead);
            start(everyDayAt(wake.time(), kBuiltIn, QString()));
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
                 qPrintable(QStringLiteral("silent; the program said: ") + m_run->log()));
        const auto sound = testsupport::findSound(m_pulse.capturedPcm(), kHeardDbfs);
        QVERIFY(sound);
        const qint64 late = wake.msecsTo(cleared.addMSecs(sound->startMs));
        QVERIFY2(late >= -100 && late < 1000,
                 qPrintable(QStringLiteral("heard %1 ms after the wake time").arg(late)));
        QVERIFY(m_sway.focus(m_window));
        QVERIFY(m_sway.keys({QStringLiteral("Return")}));
        QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 1500, kTimeoutMs), "Enter did not silence it");
        QVERIFY(m_run->isRunning());
    }

    void theEditorTakesEveryWayOfEditing_data() { addEditingCases(false); }
    // Each case on a program of its own, started on the same week, as on X11.
    void theEditorTakesEveryWayOfEditing()
    {
        QFETCH(QStringList, steps);
        QFETCH(Values, changed);
        QFETCH(bool, shown);
        const Values week = editingWeek();
        start(week);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_sway.focus(m_window));
        // Written by the program at its start.
        const QByteArray unchanged = settingsBytes();
        for (const QString& step : std::as_const(steps)) {
            editingStep(step, unchanged);
            if (QTest::currentTestFailed()) {
                qWarning("at step '%s'", qPrintable(step));
                return;
            }
        }
        Values expected = week;
        for (auto it = changed.begin(); it != changed.end(); ++it)
            expected.insert(it.key(), it.value());
        QCOMPARE(m_profile->settings(), expected);
        QCOMPARE(isShown(m_window), shown);
        QVERIFY(m_run->isRunning());
    }

    void theMinuteFieldsTakeClicksAndKeys_data() { addMinuteFieldCases(); }
    void theMinuteFieldsTakeClicksAndKeys()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, text);
        start(editingWeek());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_sway.focus(m_window));
        static const QMap<QString, QPoint> places{
            {QStringLiteral("silence"), kSilenceOption},
            {QStringLiteral("silence minutes"), kSilenceMinutes},
            {QStringLiteral("repeat"), kRepeatOption},
            {QStringLiteral("repeat minutes"), kRepeatMinutes}};
        for (const QString& step : std::as_const(steps)) {
            if (step.startsWith(QLatin1String("keys "))) {
                QVERIFY(m_sway.keys(step.mid(5).split(QLatin1Char(' '))));
            } else {
                const QString place = step.mid(6);
                QVERIFY2(step.startsWith(QLatin1String("click ")) && places.contains(place),
                         qPrintable(step));
                QVERIFY(clickOn(m_window, places.value(place)));
            }
        }
        QCOMPARE(copyField().value_or(QStringLiteral("(nothing copied)")), text);
        QVERIFY(m_run->isRunning());
    }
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
