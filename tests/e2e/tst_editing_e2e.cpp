#include "e2e.h"
#include "editingrunner.h"
#include "support/xdisplaymain.h"
#include "x11driver.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace e2e;
using testsupport::ProgramRun;
using testsupport::UserProfile;

namespace {

const QString kFileKind = QStringLiteral("Plik MP3/WAV/MID");

// Longer than the pauses of the built-in beeps (at most 440 ms, also where the sound starts over),
// shorter than any stop.
constexpr qint64 kLongestBeepPauseMs = 1000;

// The longest stretch without sound, in 20 ms windows, the ends included.
qint64 longestQuietMs(QByteArrayView pcm, double thresholdDbfs)
{
    constexpr qint64 window = 20;
    qint64 longest = 0;
    qint64 quiet = 0;
    const qint64 total = testsupport::pcmDurationMs(pcm);
    for (qint64 ms = 0; ms + window <= total; ms += window) {
        const bool loud =
            testsupport::measureLevel(testsupport::slicePcm(pcm, ms, ms + window)).rmsDbfs >
            thresholdDbfs;
        quiet = loud ? 0 : quiet + window;
        longest = std::max(longest, quiet);
    }
    return longest;
}

bool waitUntil(const QDateTime& moment)
{
    const qint64 ahead = QDateTime::currentDateTime().msecsTo(moment);
    return QTest::qWaitFor([&] { return QDateTime::currentDateTime() >= moment; },
                           int(std::max<qint64>(ahead, 0)) + kTimeoutMs);
}

} // namespace

// Everything a person does to the wake times, the minute fields, the kind list and a ring, with
// real pointer and keyboard input into the built program; what counts is what the desktop sees:
// the settings file, the windows, the clipboard and the sound.
class TestEditingE2E final : public DesktopSuite
{
    Q_OBJECT

public:
    explicit TestEditingE2E(const QString& display)
        : DesktopSuite(display, QStringLiteral(ZEGARNIK_PROGRAM)), m_driver(m_x, m_desktop),
          m_runner(m_driver, m_program)
    {
    }

private:
    X11Driver m_driver;
    // One program start at a time, in a profile of its own.
    EditingRunner m_runner;
    QTemporaryDir m_sounds;
    // The capture since its last clear(), placed on the wall clock.
    QDateTime m_tapeStart;

    ProgramRun& run() const { return m_runner.run(); }
    XWindowId window() const { return m_runner.window(); }

    // The capture restarted now.
    void restartTape()
    {
        m_pulse.clear();
        m_tapeStart = QDateTime::currentDateTime();
    }

    QByteArray tape(const QDateTime& from, const QDateTime& to) const
    {
        const QByteArray pcm = m_pulse.capturedPcm();
        return testsupport::slicePcm(pcm, m_tapeStart.msecsTo(from), m_tapeStart.msecsTo(to))
            .toByteArray();
    }

    // The first sound after a moment, waited for until `latest`: its time.
    std::optional<QDateTime> soundAfter(const QDateTime& from, const QDateTime& latest)
    {
        QDateTime scanFrom = from;
        for (;;) {
            const QDateTime now = QDateTime::currentDateTime();
            if (const auto sound = testsupport::findSound(tape(scanFrom, now), kHeardDbfs))
                return scanFrom.addMSecs(sound->startMs);
            if (now > latest)
                return std::nullopt;
            // Next time only the newest part, with room for a capture that lags behind.
            scanFrom = std::max(scanFrom, now.addMSecs(-1000));
            QTest::qWait(50);
        }
    }

    // The sound heard without a stop over a span of the wall clock, waited for until its end.
    void verifySoundingThroughout(const QDateTime& from, const QDateTime& to, const char* what)
    {
        QVERIFY(waitUntil(to.addMSecs(200)));
        const QByteArray span = tape(from, to);
        QVERIFY2(testsupport::pcmDurationMs(span) >= from.msecsTo(to) - 100,
                 "the capture fell behind");
        const qint64 quiet = longestQuietMs(span, kHeardDbfs);
        QVERIFY2(
            quiet < kLongestBeepPauseMs,
            qPrintable(QStringLiteral("%1: quiet for %2 ms").arg(QLatin1String(what)).arg(quiet)));
        qInfo("%s: %.1f dBFS RMS, quiet for %lld ms at most", what,
              testsupport::measureLevel(span).rmsDbfs, quiet);
    }

    void verifySilentThroughout(const QDateTime& from, const QDateTime& to, const char* what)
    {
        QVERIFY(waitUntil(to.addMSecs(200)));
        const QByteArray span = tape(from, to);
        QVERIFY2(testsupport::pcmDurationMs(span) >= from.msecsTo(to) - 100,
                 "the capture fell behind");
        const auto sound = testsupport::findSound(span, kSilentDbfs);
        QVERIFY2(!sound, qPrintable(QStringLiteral("%1: sound %2 ms after its start")
                                        .arg(QLatin1String(what))
                                        .arg(sound ? sound->startMs : 0)));
        qInfo("%s: peak %.1f dBFS", what, testsupport::measureLevel(span).peakDbfs);
    }

    // Clicks an entry of the kind list's drop-down list: its rows are equal, the second below
    // the first.
    void pickKindWithTheMouse(int row)
    {
        QVERIFY(m_desktop.clickOnForm(window(), kKindList));
        XWindowId list = 0;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         const auto popups = m_x.popupMenus(run().pid());
                         list = popups.size() == 1 ? popups.first() : 0;
                         return list != 0;
                     },
                     kTimeoutMs),
                 "the kind list did not drop down");
        const QRect rows = m_x.geometry(list);
        QVERIFY(m_x.click({rows.center().x(), rows.top() + rows.height() * (2 * row + 1) / 4}, 1));
        QVERIFY(QTest::qWaitFor([&] { return m_x.popupMenus(run().pid()).isEmpty(); }, kTimeoutMs));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.isOpen(), "cannot open the test display");
        QVERIFY2(m_pulse.start(), qPrintable(m_pulse.errorString()));
        QVERIFY(m_sounds.isValid());
        QVERIFY2(QTest::qWaitFor([&] { return m_x.trayReady(); }, kTimeoutMs), "trayer is not up");
        qInfo("the program: %s", qPrintable(m_program));
        qInfo("the sound server: %s", qPrintable(m_pulse.serverName()));
    }

    void cleanup() { m_runner.stop(); }

    void theEditorTakesEveryWayOfEditing_data() { addEditingCases(true); }
    // Each case on a program of its own, started on the same week.
    void theEditorTakesEveryWayOfEditing() { m_runner.runEditingCase(); }

    void theMinuteFieldsTakeClicksAndKeys_data() { addMinuteFieldCases(); }
    void theMinuteFieldsTakeClicksAndKeys() { m_runner.runMinuteFieldCase(); }

    void aRingSoundsUntilSilenced_data()
    {
        // How the built-in sound is chosen: stored before the start, or picked in the kind list
        // with the "mouse" or the "keys" (then saved by the next save, which "UCISZ" makes).
        QTest::addColumn<QString>("pick");
        QTest::addColumn<bool>("hidden");
        // "click" on UCISZ, "enter" in the window, the tray menu's UCISZ by "tray mouse" or
        // "tray keys".
        QTest::addColumn<QString>("silencer");
        // The sound must go on without a stop over this span, seconds of the program's clock
        // after the wake time; it is silenced at its end. The built-in sound's file lasts 4.6 s,
        // its last beep ends at 4.45 s.
        QTest::addColumn<int>("loudFrom");
        QTest::addColumn<int>("loudTo");
        // Afterwards ">" plays the sound once.
        QTest::addColumn<bool>("preview");
        // How many times as fast as the real one the program's clock runs, its timers too
        // (libfaketime): half a minute of its quarter-minute steps passes in 10 s, while the
        // sound, at its own pace, starts over twice.
        QTest::addColumn<int>("rate");
        QTest::newRow("kind by mouse, UCISZ clicked, then a preview")
            << "mouse" << false << "click" << 2 << 8 << true << 1;
        QTest::newRow("kind by keys, left alone half a minute, Enter")
            << "keys" << false << "enter" << 3 << 35 << false << 3;
        QTest::newRow("tray UCISZ by mouse, window shown")
            << "stored" << false << "tray mouse" << 2 << 8 << false << 1;
        QTest::newRow("tray UCISZ by keys, window hidden")
            << "stored" << true << "tray keys" << 2 << 8 << false << 1;
    }
    void aRingSoundsUntilSilenced()
    {
        QFETCH(QString, pick);
        QFETCH(bool, hidden);
        QFETCH(QString, silencer);
        QFETCH(int, loudFrom);
        QFETCH(int, loudTo);
        QFETCH(bool, preview);
        QFETCH(int, rate);
        const QString preload = QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY);
        QVERIFY2(rate == 1 || (!preload.isEmpty() && QFile::exists(preload)),
                 "libfaketime is missing (Debian package faketime, scripts/deps.sh test)");

        QDateTime wake;
        // The picking takes a few steps before the wake time; a slow machine gets a longer lead.
        for (const int lead : {6, 12, 24}) {
            const QDateTime now = QDateTime::currentDateTime();
            const QDateTime second = now.addMSecs(-now.time().msec());
            wake = (rate == 1 ? second : now).addSecs(lead);
            // The fake clock starts at the second now begun as the program starts, a little
            // after now: its wake time comes lead real seconds later, a little after `wake`.
            Values environment;
            if (rate != 1) {
                environment.insert(QStringLiteral("LD_PRELOAD"), preload);
                environment.insert(QStringLiteral("FAKETIME"),
                                   second.toString(QStringLiteral("@yyyy-MM-dd HH:mm:ss x")) +
                                       QString::number(rate));
            }
            m_runner.start(everyDayAt(second.addSecs(lead * rate).time(),
                                      pick == QLatin1String("stored") ? kBuiltIn : QString(),
                                      QString()),
                           environment);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_x.focus(window()));
            if (pick == QLatin1String("mouse"))
                pickKindWithTheMouse(1);
            // From "UCISZ", which has the focus at start, past "Wyłącz zegarnik" to the list;
            // End picks its last entry.
            if (pick == QLatin1String("keys"))
                QVERIFY(m_x.keys(
                    {QStringLiteral("Tab"), QStringLiteral("Tab"), QStringLiteral("End")}));
            if (QTest::currentTestFailed())
                return;
            if (hidden)
                QVERIFY(m_desktop.closeAndWaitHidden(window()));
            if (QDateTime::currentDateTime() < wake.addMSecs(-300))
                break;
            qInfo("too slow for a %d s lead; again with a longer one", lead);
            wake = {};
        }
        QVERIFY2(wake.isValid(), "the machine was too slow to set up a ring in time");

        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        restartTape();
        const auto heard = soundAfter(m_tapeStart, wake.addSecs(3));
        QVERIFY2(heard, qPrintable(QStringLiteral("silent; the program said: ") + run().log()));
        const qint64 late = wake.msecsTo(*heard);
        qInfo("heard %lld ms after the wake time", late);
        QVERIFY2(late >= -100 && late < 2000, qPrintable(QStringLiteral("heard %1 ms after the "
                                                                        "wake time")
                                                             .arg(late)));
        verifySoundingThroughout(wake.addMSecs(loudFrom * 1000 / rate),
                                 wake.addMSecs(loudTo * 1000 / rate), "the ring");
        if (QTest::currentTestFailed())
            return;

        if (silencer == QLatin1String("click")) {
            QVERIFY(m_desktop.clickOnForm(window(), kSilenceButton));
        } else if (silencer == QLatin1String("enter")) {
            QVERIFY(m_desktop.typeInto(window(), {QStringLiteral("Return")}));
        } else {
            const XWindowId menu = m_driver.openTrayMenu(run());
            QVERIFY2(menu != 0, "no tray menu");
            // UCISZ is the menu's top entry.
            if (silencer == QLatin1String("tray mouse")) {
                const QRect entries = m_x.geometry(menu);
                QVERIFY(
                    m_x.click({entries.center().x(), entries.top() + entries.height() / 16}, 1));
            } else {
                QVERIFY(m_x.keys({QStringLiteral("Down"), QStringLiteral("Return")}));
            }
            QVERIFY(
                QTest::qWaitFor([&] { return m_x.popupMenus(run().pid()).isEmpty(); }, kTimeoutMs));
        }
        const QDateTime silenced = QDateTime::currentDateTime();
        // Longer than any pause of the sound, and than a start over.
        verifySilentThroughout(silenced.addMSecs(1500), silenced.addSecs(6), "after UCISZ");
        QCOMPARE(m_x.isViewable(window()), !hidden);
        // Saved by the same press that stopped the sound.
        QCOMPARE(m_runner.profile().settings().value(QStringLiteral("rodzaj")), kBuiltIn);

        if (preview) {
            restartTape();
            QVERIFY(m_desktop.clickOnForm(window(), kPreviewButton));
            QVERIFY2(m_pulse.waitForSound(kHeardDbfs, kTimeoutMs), "the preview stayed silent");
            QVERIFY2(m_pulse.waitForSilence(kSilentDbfs, 1500, kTimeoutMs),
                     "the preview did not end by itself");
            const auto span = testsupport::findSound(m_pulse.capturedPcm(), kHeardDbfs);
            QVERIFY(span);
            QVERIFY2(span->lengthMs() > 4000 && span->lengthMs() < 5500,
                     qPrintable(QStringLiteral("the preview sounded %1 ms").arg(span->lengthMs())));
            qInfo("the preview sounded %lld ms", span->lengthMs());
        }
        QVERIFY(run().isRunning());
    }

    // Monday's ring comes from a chosen file that is gone: its message stays open while the
    // built-in sound rings, the clock ticks on under it, "Ucisz po 1 min." (set by clicks and keys)
    // silences the ring, and Tuesday's wake time after midnight rings again under the same box.
    // The program runs on a fake clock started shortly before Monday's wake time, three times as
    // fast as the real one, its timers too: the minute of "Ucisz po" passes in 20 s. The sound
    // still plays at its own pace, so what is heard is checked on the real clock.
    void ringsGoOnUnderTheMissingFileMessage()
    {
        const QString preload = QStringLiteral(ZEGARNIK_FAKETIME_LIBRARY);
        QVERIFY2(!preload.isEmpty() && QFile::exists(preload),
                 "libfaketime is missing (Debian package faketime, scripts/deps.sh test)");
        const QDate monday(2026, 12, 14);
        QCOMPARE(monday.dayOfWeek(), 1);
        const QTime firstWake(23, 59, 55);
        constexpr int rate = 3;
        // Past the minute of "Ucisz po" with a margin for its quarter-minute steps.
        const int secondAfterFirst = 80;
        Values week =
            everyDayAt(QTime(0, 0), kFileKind, m_sounds.filePath(QStringLiteral("usunięty.mp3")));
        for (int day = 1; day <= 7; ++day)
            week.insert(dayKey(day), QStringLiteral("gg:mm:ss"));
        week.insert(dayKey(1), firstWake.toString(QStringLiteral("HH:mm:ss")));
        week.insert(dayKey(2),
                    firstWake.addSecs(secondAfterFirst).toString(QStringLiteral("HH:mm:ss")));

        QDateTime wake;
        // Real seconds of lead: libfaketime starts the fake clock as the program starts, a little
        // after this test takes the time, so the ring comes that little later than reckoned.
        for (const int lead : {10, 20}) {
            const QDateTime fakeStart(monday, firstWake.addSecs(-lead * rate));
            const QDateTime started = QDateTime::currentDateTime();
            wake = started.addSecs(lead);
            m_runner.start(week, {{QStringLiteral("LD_PRELOAD"), preload},
                                  {QStringLiteral("FAKETIME"),
                                   fakeStart.toString(QStringLiteral("@yyyy-MM-dd HH:mm:ss x")) +
                                       QString::number(rate)}});
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(m_x.title(window()).startsWith(QStringLiteral("23:59:")),
                     qPrintable(QStringLiteral("not on the fake clock: ") + m_x.title(window())));
            // "Ucisz po" and its field, through a value that is not the field's first one.
            QVERIFY(m_x.focus(window()));
            QVERIFY(m_desktop.clickOnForm(window(), kSilenceOption));
            QVERIFY(m_desktop.clickOnForm(window(), kSilenceMinutes));
            QVERIFY(m_x.keys({QStringLiteral("2"), QStringLiteral("1")}));
            QCOMPARE(m_runner.copyField().value_or(QStringLiteral("(nothing copied)")),
                     QStringLiteral("21"));
            QVERIFY(m_x.keys({QStringLiteral("Home"), QStringLiteral("Delete")}));
            QCOMPARE(m_runner.copyField().value_or(QStringLiteral("(nothing copied)")),
                     QStringLiteral("1"));
            if (QDateTime::currentDateTime() < wake.addMSecs(-1000))
                break;
            qInfo("too slow for a %d s lead; again with a longer one", lead);
            wake = {};
        }
        QVERIFY2(wake.isValid(), "the machine was too slow to set up a ring in time");
        // A moment of the program's clock, in seconds after the first wake time, on the real one.
        const auto real = [&](double fakeSeconds) {
            return wake.addMSecs(qint64(fakeSeconds * 1000 / rate));
        };
        const QDateTime secondWake = real(secondAfterFirst);

        QVERIFY(m_pulse.waitForSilence(kSilentDbfs, 600, kTimeoutMs));
        restartTape();
        auto heard = soundAfter(m_tapeStart, wake.addSecs(3));
        QVERIFY2(heard, qPrintable(QStringLiteral("silent; the program said: ") + run().log()));
        QVERIFY2(std::abs(wake.msecsTo(*heard)) < 1500,
                 qPrintable(
                     QStringLiteral("heard %1 ms after the wake time").arg(wake.msecsTo(*heard))));
        const XWindowId message = m_desktop.waitForWindow(run(), kErrorTitle);
        QVERIFY2(message != 0, "no message about the missing file");

        // The clock ticks on under the message: the title shows new seconds.
        const QStringList titles = m_runner.titlesSeen(4, 6000);
        QVERIFY2(titles.size() >= 4,
                 qPrintable(QStringLiteral("the clock stopped under the message: ") +
                            titles.join(QStringLiteral(" | "))));
        for (const QString& title : std::as_const(titles))
            QVERIFY2(kMainTitle.match(title).hasMatch(), qPrintable(title));
        QVERIFY(m_x.isViewable(message));

        // On through every quarter-minute step before the minute: the file, 4.6 s long, starts
        // over several times meanwhile.
        verifySoundingThroughout(wake.addSecs(1), real(58.5), "the first ring");
        verifySilentThroughout(real(66), secondWake.addMSecs(-500), "after its minute");
        if (QTest::currentTestFailed())
            return;

        heard = soundAfter(secondWake.addMSecs(-500), secondWake.addSecs(3));
        QVERIFY2(heard, "the second wake time passed in silence");
        QVERIFY2(std::abs(secondWake.msecsTo(*heard)) < 1500,
                 qPrintable(QStringLiteral("heard %1 ms after the second wake time")
                                .arg(secondWake.msecsTo(*heard))));
        verifySoundingThroughout(secondWake.addSecs(1), secondWake.addSecs(6), "the second ring");
        // The same single message, still open; the clock past midnight.
        QCOMPARE(m_x.topLevels(run().pid(), kErrorTitle), QList<XWindowId>{message});
        const auto shown = kMainTitle.match(m_x.title(window()));
        QVERIFY2(shown.hasMatch() && shown.captured(1) == QLatin1String("00") &&
                     shown.captured(2) == QLatin1String("01"),
                 qPrintable(m_x.title(window())));
        QVERIFY(run().isRunning());
    }
};

ZEGARNIK_X_DISPLAY_TEST_MAIN(TestEditingE2E, QCoreApplication)

#include "tst_editing_e2e.moc"
