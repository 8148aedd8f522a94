#pragma once

#include "fakes/fakeclock.h"
#include "fakes/fakefiledialog.h"
#include "fakes/fakefilesystem.h"
#include "fakes/fakemediaplayer.h"
#include "fakes/fakemessagebox.h"
#include "fakes/fakesingleinstance.h"
#include "fakes/faketrayicon.h"
#include "fakes/memorysettingsstore.h"
#include "ui/services.h"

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

    Services services();
};
