#include "fakes/services.h"

Services FakeServices::services()
{
    return {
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
        .title = &title,
        .notifier = &notifier,
        .wake = &wake,
        .inhibitor = &inhibitor,
        .floor = &floor,
        .web = &web,
    };
}
