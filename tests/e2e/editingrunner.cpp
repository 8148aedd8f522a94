/*
 * Drives the program through a DesktopDriver for the rows that addEditingCases() and
 * addMinuteFieldCases() build. start() writes the settings into a fresh profile, launches a run
 * and waits for the main window. step() carries out one step of a row: it clicks the places
 * defined in e2e.h, presses keys and checks the settings file. runEditingCase() and
 * runMinuteFieldCase() fetch the current row, replay its steps and compare the outcome. m_editor
 * is set by waitForEditor() and cleared by waitForEditorGone(). A QVERIFY inside a helper returns
 * only from that helper, so callers check QTest::currentTestFailed() afterwards.
 */
#include "editingrunner.h"

#include "e2e.h"

#include <QFile>
#include <QTest>

namespace e2e {

using testsupport::ProgramRun;
using testsupport::UserProfile;

EditingRunner::EditingRunner(DesktopDriver& desktop, const QString& program)
    : m_desktop(desktop), m_program(program)
{
}

EditingRunner::~EditingRunner()
{
    stop();
}

void EditingRunner::stop()
{
    // The run is ended and dropped before its profile, since the run was started in that profile.
    if (m_run)
        m_run->terminate();
    m_run.reset();
    m_profile.reset();
    // 0 means no window, so a later step cannot act on a window from an ended run.
    m_window = 0;
    m_editor = 0;
}

void EditingRunner::start(const Values& settings, const Values& environment)
{
    // Each start begins from a new profile, ending whatever run came before.
    stop();
    m_profile = std::make_unique<UserProfile>();
    QVERIFY(m_profile->isValid());
    m_profile->writeSettings(settings);
    m_run = std::make_unique<ProgramRun>(m_program, *m_profile);
    m_desktop.prepare(*m_run, *m_profile);
    for (auto it = environment.begin(); it != environment.end(); ++it)
        m_run->setEnvironmentVariable(it.key(), it.value());
    QVERIFY(m_run->start());
    m_window = m_desktop.waitForWindow(*m_run, kMainTitle);
    QVERIFY2(m_window != 0, qPrintable(m_run->log()));
    QVERIFY2(m_desktop.settled(*m_run), "the program's icon did not come");
}

QByteArray EditingRunner::settingsBytes() const
{
    QFile file(m_profile->settingsFile());
    // A file that cannot be opened reads as empty bytes, so an "unsaved" check against a written
    // file fails.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void EditingRunner::waitForEditor()
{
    m_editor = m_desktop.waitForWindow(*m_run, kEditorTitle);
    QVERIFY2(m_editor != 0, "the editor did not open");
    // The window manager's part: the new window gets the keyboard.
    QVERIFY(m_desktop.focus(m_editor));
}

void EditingRunner::waitForEditorGone()
{
    QVERIFY(m_editor != 0);
    // Cleared before the wait, so a failed wait still leaves no editor for the next step.
    const WindowId editor = m_editor;
    m_editor = 0;
    QVERIFY2(QTest::qWaitFor([&] { return !m_desktop.isShown(editor); }, kTimeoutMs),
             "the editor stayed open");
}

// A save is written before the editor hides, so once it is seen hidden the file is final; a
// double click is waited for until its save.
void EditingRunner::step(const QString& step, const QByteArray& unchanged)
{
    const QStringList words = step.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    if (verb == QLatin1String("open")) {
        QVERIFY(m_desktop.isShown(m_window));
        // dayBox(0) works out to x 16, y 204, 57 by 19 pixels, so "open 0" clicks at (44, 213).
        QVERIFY(m_desktop.click(m_window, dayBox(words.value(1).toInt()).center()));
        waitForEditor();
    } else if (verb == QLatin1String("tray")) {
        QVERIFY2(m_desktop.hasNotificationArea(), "no notification area on this desktop");
        QVERIFY2(m_desktop.chooseDayInTrayMenu(*m_run, words.value(1).toInt()),
                 "no day chosen in the tray menu");
        waitForEditor();
    } else if (verb == QLatin1String("click")) {
        QVERIFY2(m_editor != 0 && m_desktop.isShown(m_editor), "no editor to click into");
        static const QMap<QString, QPoint> places{
            {QStringLiteral("hour"), editorField(0)},   {QStringLiteral("minute"), editorField(1)},
            {QStringLiteral("second"), editorField(2)}, {QStringLiteral("skip"), kEditorSkipDay},
            {QStringLiteral("ok"), kEditorOk},          {QStringLiteral("cancel"), kEditorCancel}};
        QVERIFY2(places.contains(words.value(1)), qPrintable(step));
        QVERIFY(m_desktop.click(m_editor, places.value(words.value(1))));
        // Only OK and Anuluj close the editor; the other clicks leave it open.
        if (words.value(1) == QLatin1String("ok") || words.value(1) == QLatin1String("cancel"))
            waitForEditorGone();
    } else if (verb == QLatin1String("keys")) {
        QVERIFY(m_desktop.keys(words.mid(1)));
    } else if (verb == QLatin1String("close")) {
        QVERIFY(m_editor != 0);
        QVERIFY(m_desktop.requestClose(m_editor));
        waitForEditorGone();
    } else if (verb == QLatin1String("gone")) {
        waitForEditorGone();
    } else if (verb == QLatin1String("hide")) {
        QVERIFY2(m_desktop.hasNotificationArea(), "no notification area on this desktop");
        QVERIFY(m_desktop.requestClose(m_window));
        QVERIFY2(QTest::qWaitFor([&] { return !m_desktop.isShown(m_window); }, kTimeoutMs),
                 "the window stayed shown");
    } else if (verb == QLatin1String("dblclick")) {
        // Days are counted from 0 in the steps but from 1 in the keys, so "dblclick 4" watches
        // dzien5Działa.
        const int index = words.value(1).toInt();
        const QString key = switchKey(index + 1);
        // The value is read before the click, so the wait below recognises the program's save by
        // the change.
        const QString before = m_profile->settings().value(key);
        const QRect label = dayLabel(index);
        QVERIFY(m_desktop.click(m_window, label.topLeft() + QPoint(10, label.height() / 2), 2));
        QTRY_VERIFY_WITH_TIMEOUT(m_profile->settings().value(key) != before, kTimeoutMs);
        // Apart from the next click on the same place by more than the double-click time.
        QTest::qWait(600);
    } else if (verb == QLatin1String("unsaved")) {
        // Keys and clicks reach the program in order, and a save is written before the editor
        // hides; the pause only lets the latest input arrive.
        QTest::qWait(500);
        if (m_editor != 0)
            QVERIFY2(m_desktop.isShown(m_editor), "the editor closed");
        // The baseline is the file as it stood right after the program started.
        QCOMPARE(settingsBytes(), unchanged);
    } else if (verb == QLatin1String("saved")) {
        QCOMPARE(m_profile->settings().value(words.value(1)), words.value(2));
    } else {
        QFAIL(qPrintable(QStringLiteral("unknown step: ") + step));
    }
}

void EditingRunner::runEditingCase()
{
    QFETCH(QStringList, steps);
    QFETCH(Values, changed);
    QFETCH(bool, shown);
    const Values week = editingWeek();
    // A failed start leaves no run to drive.
    start(week);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_desktop.focus(m_window));
    // Written by the program at its start.
    const QByteArray unchanged = settingsBytes();
    for (const QString& each : steps) {
        step(each, unchanged);
        if (QTest::currentTestFailed()) {
            qWarning("at step '%s'", qPrintable(each));
            return;
        }
    }
    // Every key not listed in changed must still hold its editingWeek() value, because the whole
    // map is compared.
    Values expected = week;
    for (auto it = changed.begin(); it != changed.end(); ++it)
        expected.insert(it.key(), it.value());
    QCOMPARE(m_profile->settings(), expected);
    // A window shown by mistake would be mapped in the same moment the editor hides; the pause
    // lets that reach the display.
    if (!shown)
        QTest::qWait(500);
    QCOMPARE(m_desktop.isShown(m_window), shown);
    QVERIFY(m_run->isRunning());
}

void EditingRunner::runMinuteFieldCase()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    start(editingWeek());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_desktop.focus(m_window));
    static const QMap<QString, QPoint> places{{QStringLiteral("silence"), kSilenceOption},
                                              {QStringLiteral("silence minutes"), kSilenceMinutes},
                                              {QStringLiteral("repeat"), kRepeatOption},
                                              {QStringLiteral("repeat minutes"), kRepeatMinutes}};
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("keys "))) {
            // mid(5) drops "keys ".
            QVERIFY(m_desktop.keys(step.mid(5).split(QLatin1Char(' '))));
        } else {
            // mid(6) drops "click "; the prefix itself is checked on the next line.
            const QString place = step.mid(6);
            QVERIFY2(step.startsWith(QLatin1String("click ")) && places.contains(place),
                     qPrintable(step));
            QVERIFY(m_desktop.click(m_window, places.value(place)));
        }
    }
    // An empty copy compares as a readable placeholder, so the failure message shows what
    // happened.
    QCOMPARE(copyField().value_or(QStringLiteral("(nothing copied)")), text);
    QVERIFY(m_run->isRunning());
}

QStringList EditingRunner::titlesSeen(int count, int timeoutMs)
{
    QStringList titles;
    // A short list tells the caller that the time ran out.
    (void)QTest::qWaitFor(
        [&] {
            const QString shown = m_desktop.title(m_window);
            // A title is added only when it differs from the last one recorded. The clock title
            // polled many times within one second therefore counts once, and count means that many
            // distinct titles in a row.
            if (titles.isEmpty() || titles.last() != shown)
                titles.append(shown);
            return titles.size() >= count;
        },
        timeoutMs);
    return titles;
}

std::optional<QString> EditingRunner::copyField()
{
    // Cleared first, so text left on the clipboard from before cannot pass as the copy.
    m_desktop.clearClipboard();
    // Select all, then copy, on whichever field has the keyboard; the two keys are pressed in that
    // order.
    if (!m_desktop.keys({QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}))
        return std::nullopt;
    return m_desktop.clipboardText(kTimeoutMs);
}

} // namespace e2e
