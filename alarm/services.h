#pragma once

namespace core {
class SettingsStore;
class WebAddresses;
} // namespace core

namespace platform {
class Clock;
class FileDialog;
class Connectivity;
class FileSystem;
class MediaPlayer;
class MessageBox;
class Notifier;
class OutputFloor;
class PageFetcher;
class RandomSource;
class ShellOpen;
class SingleInstance;
class SleepInhibitor;
class TrayIcon;
class WakeAlarm;
class WindowTitle;
} // namespace platform

// The outside world as the alarm and the windows see it, each taking the members it uses. Owned
// by the caller; outlives them.
struct Services
{
    platform::Clock* clock = nullptr;
    core::SettingsStore* store = nullptr;
    platform::SingleInstance* instance = nullptr;
    platform::MessageBox* messages = nullptr;
    platform::MediaPlayer* player = nullptr;
    platform::FileSystem* files = nullptr;
    platform::FileDialog* fileDialog = nullptr;
    platform::TrayIcon* tray = nullptr;
    platform::ShellOpen* shell = nullptr;
    platform::RandomSource* random = nullptr;
    platform::Connectivity* connectivity = nullptr;
    platform::PageFetcher* pages = nullptr;
    platform::WindowTitle* title = nullptr;
    platform::Notifier* notifier = nullptr;
    platform::WakeAlarm* wake = nullptr;
    platform::SleepInhibitor* inhibitor = nullptr;
    platform::OutputFloor* floor = nullptr;
    // The maker's addresses, fixed for the build.
    const core::WebAddresses* web = nullptr;
};
