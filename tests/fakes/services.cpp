#include "fakes/services.h"

Services FakeServices::services()
{
    Services s;
    s.clock = &clock;
    s.store = &store;
    s.instance = &instance;
    s.messages = &messages;
    s.player = &player;
    s.files = &files;
    s.fileDialog = &fileDialog;
    s.tray = &tray;
    s.shell = &shell;
    s.random = &random;
    s.connectivity = &connectivity;
    s.pages = &pages;
    s.title = &title;
    s.notifier = &notifier;
    s.wake = &wake;
    s.inhibitor = &inhibitor;
    s.floor = &floor;
    s.web = &web;
    return s;
}
