#pragma once

namespace platform {
class Clock;
class FileDialog;
class FileSystem;
class MediaPlayer;
class MessageBox;
class SettingsStore;
class SingleInstance;
class TrayIcon;
} // namespace platform

// The outside world as the windows see it. Owned by the caller; outlives the windows.
struct Services
{
    platform::Clock* clock = nullptr;
    platform::SettingsStore* store = nullptr;
    platform::SingleInstance* instance = nullptr;
    platform::MessageBox* messages = nullptr;
    platform::MediaPlayer* player = nullptr;
    platform::FileSystem* files = nullptr;
    platform::FileDialog* fileDialog = nullptr;
    platform::TrayIcon* tray = nullptr;
};
