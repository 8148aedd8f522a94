#pragma once

#include "support/programrun.h"
#include "support/pulsefixture.h"
#include "support/xdesktop.h"

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QRegularExpression>

#include <memory>

// What the end-to-end suites share: how the program's windows look from outside, and how an
// alarm is set up to ring a few seconds from now.
namespace e2e {

// Generous: the machine running the suite may be busy.
inline constexpr int kTimeoutMs = 30000;
// The captured sound counts as heard above this level, as silent below the other.
inline constexpr double kHeardDbfs = -40.0;
inline constexpr double kSilentDbfs = -60.0;

inline const QRegularExpression
    kMainTitle(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d) - Zegarnik 1\\.04 by KORVINEX$"));
inline const QRegularExpression kExitQuestionTitle(QStringLiteral("^Zegarnik 1\\.04 by KORVINEX$"));
inline const QRegularExpression kErrorTitle(QStringLiteral("^Błąd$"));

// Places on the main window, in pixels from its top left corner: the form is drawn in twips,
// 15 to a pixel.
constexpr int px(int twips)
{
    return (twips + 7) / 15;
}
inline const QPoint kViewBox(px(120) + 8, px(2280) + px(255) / 2);
inline const QPoint kExitButton(px(2400 + 1695 / 2), px(1800 + 375 / 2));
// A day's name in the schedule frame: Monday to Thursday on the first row, the rest below.
inline QRect dayLabel(int index)
{
    const int left = 120 + 120 + (index % 4) * 960;
    const int top = 2640 + (index < 4 ? 240 : 840);
    return {px(left), px(top), px(855), px(255)};
}
// A day's wake time box, below its name.
inline QRect dayBox(int index)
{
    const QRect label = dayLabel(index);
    return {label.x(), px(2640 + (index < 4 ? 240 : 840) + 180), label.width(), px(285)};
}
// "UCISZ", and the preview button ">" in the sound frame.
inline const QPoint kSilenceButton(px(2400 + 1695 / 2), px(1080 + 615 / 2));
inline const QPoint kPreviewButton(px(120 + 3560 + 285 / 2), px(15 + 600 + 285 / 2));
// The wake-time editor's OK button.
inline const QPoint kEditorOk(px(1920 + 855 / 2), px(120 + 375 / 2));
inline const QPoint kEditorCancel(px(1920 + 855 / 2), px(600 + 375 / 2));
// The editor's hour, minute and second fields, in its frame at the left.
inline QPoint editorField(int index)
{
    return {px(120 + 1200 + 375 / 2), px((240 + index * 360) + 285 / 2)};
}
// "Nie budź tego dnia", clicked on its box.
inline const QPoint kEditorSkipDay(px(120) + 8, px(1440 + 255 / 2));
// The extra task options, clicked on their round box, and the minute field beside the first two.
inline const QPoint kRepeatOption(px(120) + 8, px(1320 + 255 / 2));
inline const QPoint kSilenceOption(px(120) + 8, px(1635 + 255 / 2));
inline const QPoint kNoTaskOption(px(120) + 8, px(1950 + 255 / 2));
inline const QPoint kRepeatMinutes(px(1320 + 375 / 2), px(1320 + 285 / 2));
inline const QPoint kSilenceMinutes(px(1320 + 375 / 2), px(1635 + 285 / 2));
// The kind list "Wybierz rodzaj budzenia", in the sound frame.
inline const QPoint kKindList(px(120 + 120 + 3735 / 2), px(15 + 240 + 315 / 2));
inline const QRegularExpression kEditorTitle(QStringLiteral("^Ustaw budzenie$"));
inline const QRegularExpression kFileDialogTitle(QStringLiteral("^Otwórz$"));

using testsupport::zeroCrossingsPerSecond;

// The program a suite drives: the one built beside it, or another build named in
// ZEGARNIK_E2E_PROGRAM (an older version, to see which cases catch its faults).
QString programUnderTest(const QString& built);
// The sound server the suite's program plays through: PulseAudio, or PipeWire with WirePlumber
// and pipewire-pulse when ZEGARNIK_E2E_SOUND_SERVER is "pipewire".
testsupport::SoundServer soundServerUnderTest();

// The built program in the folder dir, hard-linked (it finds its files beside the path it was
// started from), the other files of its folder linked beside it, and standIn in place of
// zegarnik-wake, which it starts from there; the program's path, or empty on failure.
QString programBesideWakeStandIn(const QString& built, const QString& standIn, const QString& dir);

// The stored settings of a day slot schedule that rings every day at the given time.
QMap<QString, QString> everyDayAt(const QTime& time, const QString& kind, const QString& file);

// The kind list's entry for the built-in sound, as the settings file holds it.
inline const QString kBuiltIn = QStringLiteral("Dźwięk zegarnika");

// A suite's one program run, in a profile of its own; the run ends before its profile goes.
struct OwnRun
{
    std::unique_ptr<testsupport::UserProfile> profile;
    std::unique_ptr<testsupport::ProgramRun> run;

    // Ends the last run, then makes a new profile holding these settings and a run of the
    // program in it, not yet started; false if the profile cannot be made.
    bool make(const QString& program, const QMap<QString, QString>& settings);
    // Ends the run, if any, and drops its profile.
    void end();
};

class Desktop
{
public:
    Desktop(testsupport::XDesktop& x, const QString& program) : m_x(x), m_program(program) {}

    // Waits until the sound is heard and tells how late after the wake time it came; nothing
    // when it stayed silent.
    std::optional<qint64> hearRing(testsupport::PulseFixture& pulse, const QDateTime& wake);

    // The shown main window of a run, once there is one.
    XWindowId waitForMainWindow(const testsupport::ProgramRun& run);
    XWindowId waitForWindow(const testsupport::ProgramRun& run, const QRegularExpression& title);
    XWindowId dockedIcon(const testsupport::ProgramRun& run);
    bool clickOnForm(XWindowId form, QPoint at, int button = 1);
    // The title bar's close button, as the window manager reports it, and the window is gone.
    bool closeAndWaitHidden(XWindowId window);
    // Gives a window the keyboard and types.
    bool typeInto(XWindowId window, const QStringList& keys);
    // Clicks entry `index` (0 the first) of an open popup menu whose entries up to it are
    // equally high, that height measured from the highlight the pointer draws over the first,
    // which must be enabled.
    bool clickMenuEntry(XWindowId menu, int index);

    // Starts the program with every day ringing a few seconds from now (settings written first),
    // hides the window to the tray unless told otherwise and returns the wake time. A machine too
    // slow for the lead gets a longer one.
    QDateTime startRingingSoon(const testsupport::UserProfile& profile, const QString& kind,
                               const QString& file, std::unique_ptr<testsupport::ProgramRun>& run,
                               bool hide = true);

private:
    testsupport::XDesktop& m_x;
    QString m_program;
};

// What every suite that drives the program on the private X display holds: the display, the
// program under test, the desktop's view of it and the sound server whose output it records.
class DesktopSuite : public QObject
{
protected:
    DesktopSuite(const QString& display, const QString& built)
        : m_x(display), m_program(programUnderTest(built)), m_desktop(m_x, m_program)
    {
    }

    testsupport::XDesktop m_x;
    QString m_program;
    Desktop m_desktop;
    testsupport::PulseFixture m_pulse{soundServerUnderTest()};
};

} // namespace e2e
