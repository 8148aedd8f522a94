#pragma once

#include "alarm/services.h"
#include "core/webaddresses.h"
#include "fakes/fakeclock.h"
#include "fakes/fakeconnectivity.h"
#include "fakes/fakefiledialog.h"
#include "fakes/fakefilesystem.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakemessagebox.h"
#include "fakes/fakenotifier.h"
#include "fakes/fakeoutputfloor.h"
#include "fakes/fakepagefetcher.h"
#include "fakes/fakerandom.h"
#include "fakes/fakeshellopen.h"
#include "fakes/fakesingleinstance.h"
#include "fakes/fakesleepinhibitor.h"
#include "fakes/faketrayicon.h"
#include "fakes/fakewakealarm.h"
#include "fakes/fakewindowtitle.h"
#include "fakes/memorysettingsstore.h"

// Every fake a window needs, wired into one Services value.
struct FakeServices
{
    FakeClock clock;
    MemorySettingsStore store;
    FakeSingleInstance instance;
    FakeMessageBox messages;
    FakeMediaPlayer player;
    FakeFileSystem files;
    FakeFileDialog fileDialog;
    FakeTrayIcon tray;
    FakeShellOpen shell;
    FakeRandom random;
    FakeConnectivity connectivity;
    FakePageFetcher pages;
    FakeWindowTitle title;
    FakeNotifier notifier;
    FakeWakeAlarm wake;
    FakeSleepInhibitor inhibitor;
    FakeOutputFloor floor;
    // Hosts of their own, so a test sees that the configured addresses are the ones used.
    core::WebAddresses web{QStringLiteral("https://korvinex.test"),
                           QStringLiteral("https://www.korvinex-home.test")};

    Services services();
};
