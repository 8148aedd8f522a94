/*
 * Gathers every fake into one Services value of pointers to its own members, so this struct must
 * outlive whatever window uses that value.
 */
#include "fakes/services.h"

Services FakeServices::services()
{
    // Set on each call, so the player's existence check answers from the same fake files a test
    // fills.
    player.fileExists = [this](const QString& path) { return files.soundFileExists(path); };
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
