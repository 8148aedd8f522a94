/*
 * Gives the end-to-end tests their shared steps: daily wake settings, a run that owns its own user
 * profile, the program and sound server chosen through the environment, and Desktop helpers over
 * an X window driver. The helpers poll with QTest::qWaitFor for up to kTimeoutMs and report
 * failure as 0, false, nothing or an invalid time. startRingingSoon yields the wake time that
 * hearRing measures lateness against.
 */
#include "e2e.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QTest>

#include <unistd.h>
#include <utility>

namespace e2e {

// Writes the same HH:mm:ss time for days 1 to 7, with the same fixed value under each day's second
// key, then the sound kind, the file and the view setting.
QMap<QString, QString> everyDayAt(const QTime& time, const QString& kind, const QString& file)
{
    QMap<QString, QString> settings;
    for (int day = 1; day <= 7; ++day) {
        settings.insert(QStringLiteral("dzien%1").arg(day),
                        time.toString(QStringLiteral("HH:mm:ss")));
        settings.insert(QStringLiteral("dzien%1Działa").arg(day), QStringLiteral("-2147483630"));
    }
    settings.insert(QStringLiteral("rodzaj"), kind);
    settings.insert(QStringLiteral("mp3wav"), file);
    settings.insert(QStringLiteral("widok"), QStringLiteral("1"));
    return settings;
}

bool OwnRun::make(const QString& program, const QMap<QString, QString>& settings)
{
    // Ends and drops any earlier run first, so each call starts from a fresh profile.
    end();
    profile = std::make_unique<testsupport::UserProfile>();
    if (!profile->isValid())
        return false;
    // Settings are written before the run is built, and the run is built but not started.
    profile->writeSettings(settings);
    run = std::make_unique<testsupport::ProgramRun>(program, *profile);
    return true;
}

void OwnRun::end()
{
    if (run)
        run->terminate();
    run.reset();
    profile.reset();
}

QString programUnderTest(const QString& built)
{
    const QString chosen = qEnvironmentVariable("ZEGARNIK_E2E_PROGRAM");
    return chosen.isEmpty() ? built : chosen;
}

testsupport::SoundServer soundServerUnderTest()
{
    const QString chosen = qEnvironmentVariable("ZEGARNIK_E2E_SOUND_SERVER");
    if (chosen == QLatin1String("pipewire"))
        return testsupport::SoundServer::PipeWire;
    // A misspelt name must not quietly test PulseAudio twice.
    if (!chosen.isEmpty() && chosen != QLatin1String("pulseaudio"))
        qFatal("ZEGARNIK_E2E_SOUND_SERVER is pulseaudio or pipewire, not %s", qPrintable(chosen));
    return testsupport::SoundServer::PulseAudio;
}

std::optional<qint64> Desktop::hearRing(testsupport::PulseFixture& pulse, const QDateTime& wake)
{
    // Clearing first makes the capture begin at the moment saved as cleared, which is the origin
    // for the sound's place below.
    pulse.clear();
    const QDateTime cleared = QDateTime::currentDateTime();
    // The wait covers the time left until the wake plus kTimeoutMs; a wake already past shortens
    // it.
    if (!pulse.waitForSound(kHeardDbfs, int(cleared.msecsTo(wake)) + kTimeoutMs))
        return std::nullopt;
    const qint64 noticed = wake.msecsTo(QDateTime::currentDateTime());
    // The sink writes the capture at the pace of the clock, so the sound's place in it tells
    // when it played, however late this busy test looked.
    const auto sound = testsupport::findSound(pulse.capturedPcm(), kHeardDbfs);
    // Lateness runs from the wake to the sound's start in the capture: cleared 3000 ms before the
    // wake with a sound at 3200 ms gives 200. With no sound found in the capture, the clear moment
    // is used.
    const qint64 late = wake.msecsTo(cleared.addMSecs(sound ? sound->startMs : 0));
    qInfo("heard %lld ms after the wake time (noticed after %lld ms)", late, noticed);
    return late;
}

XWindowId Desktop::waitForWindow(const testsupport::ProgramRun& run,
                                 const QRegularExpression& title)
{
    // Returns the first matching top-level window of the run's process; a program that exits ends
    // the wait early with 0.
    XWindowId found = 0;
    const bool done = QTest::qWaitFor(
        [&] {
            const auto windows = m_x.topLevels(run.pid(), title);
            found = windows.isEmpty() ? 0 : windows.first();
            return found != 0 || !run.isRunning();
        },
        kTimeoutMs);
    return done ? found : 0;
}

XWindowId Desktop::waitForMainWindow(const testsupport::ProgramRun& run)
{
    return waitForWindow(run, kMainTitle);
}

XWindowId Desktop::dockedIcon(const testsupport::ProgramRun& run)
{
    XWindowId found = 0;
    const bool done = QTest::qWaitFor(
        [&] {
            const auto icons = m_x.dockedIcons(run.pid());
            // Only exactly one docked icon counts; none or several keep the wait going.
            found = icons.size() == 1 ? icons.first() : 0;
            return found != 0;
        },
        kTimeoutMs);
    return done ? found : 0;
}

bool Desktop::clickOnForm(XWindowId form, QPoint at, int button)
{
    const QRect place = m_x.geometry(form);
    // The point is relative to the window's top left on screen; an empty geometry means no click.
    return !place.isEmpty() && m_x.click(place.topLeft() + at, button);
}

bool Desktop::closeAndWaitHidden(XWindowId window)
{
    // The wait ends once the window is no longer viewable, not when it is destroyed.
    return m_x.requestClose(window) &&
           QTest::qWaitFor([&] { return !m_x.isViewable(window); }, kTimeoutMs);
}

bool Desktop::typeInto(XWindowId window, const QStringList& keys)
{
    return m_x.focus(window) && m_x.keys(keys);
}

QString programBesideWakeStandIn(const QString& built, const QString& standIn, const QString& dir)
{
    const QFileInfo program(built);
    const QDir from = program.absoluteDir();
    const QString own = QDir(dir).filePath(program.fileName());
    // A hard link, or a copy where linking fails, places the program itself in dir.
    if (::link(QFile::encodeName(program.absoluteFilePath()).constData(),
               QFile::encodeName(own).constData()) != 0 &&
        !QFile::copy(program.absoluteFilePath(), own))
        return {};
    const QString helper = QStringLiteral("zegarnik-wake");
    if (!QFile::link(standIn, QDir(dir).filePath(helper)))
        return {};
    // Every other entry beside the real program is linked in too, so only the helper differs; any
    // failed link gives an empty path.
    for (const QString& entry :
         from.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        if (entry != program.fileName() && entry != helper &&
            !QFile::link(from.filePath(entry), QDir(dir).filePath(entry)))
            return {};
    }
    return own;
}

bool Desktop::clickMenuEntry(XWindowId menu, int index)
{
    const QRect place = m_x.geometry(menu);
    // Past the menu's frame, inside the first entry, whatever the font.
    const int probe = 6;
    // Menus under four probes (24 pixels) high are refused; the pointer rests on the probe row so
    // that the first entry highlights.
    if (place.height() < 4 * probe ||
        !m_x.movePointer(place.topLeft() + QPoint(place.width() / 2, probe)))
        return false;
    // The rows mostly in the colour that fills most of the probed row: the highlighted entry. A
    // busy machine may grab a menu half drawn: the band counts once two grabs agree on it.
    int top = -1;
    int bottom = -1;
    // The starting -2 values differ from any band a grab can find, so the first grab alone never
    // agrees.
    int lastTop = -2;
    int lastBottom = -2;
    const bool highlighted = QTest::qWaitFor(
        [&] {
            lastTop = std::exchange(top, -1);
            lastBottom = std::exchange(bottom, -1);
            const QImage picture = m_x.grab(menu);
            if (picture.height() != place.height())
                return false;
            QHash<QRgb, int> counts;
            for (int x = 0; x < picture.width(); ++x)
                ++counts[picture.pixel(x, probe)];
            QRgb fill = 0;
            for (auto it = counts.cbegin(); it != counts.cend(); ++it)
                fill = it.value() > counts.value(fill) ? it.key() : fill;
            const auto filled = [&](int y) {
                int same = 0;
                for (int x = 0; x < picture.width(); ++x)
                    same += picture.pixel(x, y) == fill;
                return 2 * same > picture.width();
            };
            top = bottom = probe;
            while (top > 0 && filled(top - 1))
                --top;
            while (bottom + 1 < picture.height() && filled(bottom + 1))
                ++bottom;
            // Not the menu's own background, which fills it from top to bottom, nor a sliver.
            const int height = bottom + 1 - top;
            // The band must be at least 12 pixels high, under the menu height divided by index + 2
            // so that entries up to index and one more fit, and the same in two grabs in a row.
            return height < place.height() / (index + 2) && height >= 2 * probe && top == lastTop &&
                   bottom == lastBottom;
        },
        kTimeoutMs);
    if (!highlighted)
        return false;
    const int height = bottom + 1 - top;
    // Entries are taken as equal in height: a band from 4 to 27 gives height 24, and index 2 is
    // clicked at 4 + 48 + 12 = 64.
    return m_x.click(place.topLeft() + QPoint(place.width() / 2, top + index * height + height / 2),
                     1);
}

QDateTime Desktop::startRingingSoon(const testsupport::UserProfile& profile, const QString& kind,
                                    const QString& file,
                                    std::unique_ptr<testsupport::ProgramRun>& run, bool hide)
{
    for (const int lead : {4, 8, 16}) {
        const QDateTime now = QDateTime::currentDateTime();
        // Dropping the milliseconds puts the wake on a whole second, as the HH:mm:ss setting
        // stores it: 12:00:00.750 with lead 4 gives 12:00:04.000.
        const QDateTime wake = now.addMSecs(-now.time().msec()).addSecs(lead);
        profile.writeSettings(everyDayAt(wake.time(), kind, file));
        run = std::make_unique<testsupport::ProgramRun>(m_program, profile);
        if (!run->start())
            return {};
        const XWindowId window = waitForMainWindow(*run);
        if (window == 0)
            return {};
        if (hide && !closeAndWaitHidden(window))
            return {};
        // The program must be ready at least 300 ms before the wake; otherwise the run is killed
        // and the next, longer lead is tried.
        if (QDateTime::currentDateTime() < wake.addMSecs(-300))
            return wake;
        qInfo("the program took too long to start for a %d s lead; again with a longer one", lead);
        run->kill();
    }
    // After three slow starts, or any failed step above, the result is an invalid time, and run
    // keeps the last run built.
    return {};
}

} // namespace e2e
