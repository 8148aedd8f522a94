#include "ending.h"
#include "sessionend.h"

#include "alarm/services.h"
#include "core/appinfo.h"
#include "core/webaddresses.h"
#include "generated/buildconfig.h"
#include "platform/desktop/dbusnotifier.h"
#include "platform/desktop/logindsleepinhibitor.h"
#include "platform/desktop/qtshellopen.h"
#include "platform/net/curlpagefetcher.h"
#include "platform/net/qtconnectivity.h"
#include "platform/settings/qtsettingsstore.h"
#include "platform/sound/pulseconnection.h"
#include "platform/sound/pulsemediaplayer.h"
#include "platform/sound/pulseoutputfloor.h"
#include "platform/system/helperwakealarm.h"
#include "platform/system/latencyhint.h"
#include "platform/system/localfilesystem.h"
#include "platform/system/qtclock.h"
#include "platform/system/qtrandom.h"
#include "platform/system/runtimelockinstance.h"
#include "platform/widgets/qtfiledialog.h"
#include "platform/widgets/qtmessagebox.h"
#include "platform/widgets/qttrayicon.h"
#include "platform/widgets/qtwindowtitle.h"
#include "platform/xembed/xembedtray.h"
#include "ui/form1.h"
#include "ui/programlook.h"
#ifdef ZEGARNIK_HAVE_X11
#include "platform/x11/quietwindowtitle.h"
#include "platform/x11/xembedtraywatch.h"
#endif

#include <QApplication>

#include <memory>

namespace {

// Chosen by the platform Qt runs on, which a desktop session picks at each start.
std::unique_ptr<platform::WindowTitle> makeWindowTitle()
{
#ifdef ZEGARNIK_HAVE_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<QuietWindowTitle>();
#endif
    return std::make_unique<QtWindowTitle>();
}

// X11's classic notification area; elsewhere only a D-Bus panel can hold the icon.
std::unique_ptr<XEmbedTray> makeClassicTray()
{
#ifdef ZEGARNIK_HAVE_X11
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return std::make_unique<XEmbedTrayWatch>();
#endif
    return nullptr;
}

} // namespace

int main(int argc, char* argv[])
{
    // A second copy ends before it builds anything or reads any file of the user.
    RuntimeLockInstance instance;
    if (!instance.claim())
        return 0;
    // The tick runs on this thread; the threads Qt starts later inherit the hint.
    requestShortTimeSlices();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("zegarnik"));
    QApplication::setApplicationVersion(core::kVersion);
    QApplication::setQuitOnLastWindowClosed(false);
    applyProgramLook(app);

    QtClock clock;
    QtSettingsStore store(core::kSettingsOrganisation, core::kSettingsSection);
    QtMessageBox messages;
    // One connection to the sound server for the player and the floor, there only while used;
    // made before them, so it goes after them.
    PulseConnection sound;
    PulseMediaPlayer player(sound);
    LocalFileSystem files;
    QtFileDialog fileDialog;
    const std::unique_ptr<XEmbedTray> classicTray = makeClassicTray();
    QtTrayIcon tray(QApplication::windowIcon(), core::kTitle, classicTray.get());
    QtShellOpen shell;
    QtRandom random;
    QtConnectivity connectivity;
    CurlPageFetcher pages;
    const std::unique_ptr<platform::WindowTitle> title = makeWindowTitle();
    DBusNotifier notifier(QApplication::windowIcon().pixmap(48).toImage());
    // Installed beside the program by the package zegarnik-wake, which gives it its one right.
    HelperWakeAlarm wake(QCoreApplication::applicationDirPath() + QStringLiteral("/zegarnik-wake"));
    LogindSleepInhibitor inhibitor;
    PulseOutputFloor floor(sound, PulseOutputFloor::defaultNoteFolder());
    const core::WebAddresses web(QString::fromUtf8(build::kServerUrl),
                                 QString::fromUtf8(build::kHomeUrl));

    const Services services{
        .clock = &clock,
        .store = &store,
        .instance = &instance,
        .messages = &messages,
        .player = &player,
        .files = &files,
        .fileDialog = &fileDialog,
        .tray = &tray,
        .shell = &shell,
        .random = &random,
        .connectivity = &connectivity,
        .pages = &pages,
        .title = title.get(),
        .notifier = &notifier,
        .wake = &wake,
        .inhibitor = &inhibitor,
        .floor = &floor,
        .web = &web,
    };

    Form1 form(services);
    if (!form.load())
        return 0;
    // A copy that ended while a ring had raised the device left a note: put back what it set.
    floor.restoreLeftover();
    QObject::connect(&form, &Form1::ended, &app, [] { QCoreApplication::exit(0); });
    form.show();
    // The session's end (a logout, a shutdown, Ctrl+C) saves nothing, but first gives the
    // output device back.
    SessionEnd sessionEnd(
        [&](QDeadlineTimer deadline) {
            player.StopPlayer();
            floor.restore();
            floor.finish(deadline);
        },
        1000);
    sessionEnd.install();
    const int exitCode = QApplication::exec();
    // The last saves, the exit question's among them, go through unless the disk or another
    // process's hold on the file's lock keeps them past the bound; beside them the device is
    // put back and the sound's threads end.
    constexpr std::chrono::seconds kSoundBound(1);
    const bool finished = ending::finishAll({
        {[&store](QDeadlineTimer deadline) { return store.finish(deadline); },
         std::chrono::seconds(2)},
        {[&floor](QDeadlineTimer deadline) { return floor.finish(deadline); }, kSoundBound},
        {[&player](QDeadlineTimer deadline) { return player.finish(deadline); }, kSoundBound},
        {[&sound](QDeadlineTimer deadline) { return sound.finish(deadline); }, kSoundBound},
        {[&pages](QDeadlineTimer) { return pages.finish(); }, std::chrono::milliseconds(0)},
    });
    if (!finished)
        ending::now(exitCode);
    return exitCode;
}
