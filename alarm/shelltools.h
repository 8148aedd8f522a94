#pragma once

#include <QUrl>

namespace platform {
class ShellOpen;
} // namespace platform

// The routines the windows share to send the user to the web.
namespace ShellTools {

// Opens one of the program's own pages in the user's default browser and returns at once.
// Only http and https addresses are handed over; whether the page opened is not looked at.
void OpenPage(platform::ShellOpen& shell, const QUrl& address);

// Hands the download address to the user's default browser, which asks where to save the file.
// The program itself never runs anything it downloads.
void StartDownload(platform::ShellOpen& shell, const QUrl& address);

} // namespace ShellTools
