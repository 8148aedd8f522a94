#include "alarm/shelltools.h"

#include "platform/shellopen.h"

namespace ShellTools {

namespace {

// The desktop would also run a local file or a program handler for other schemes; the program
// only ever means a web page.
void openWebAddress(platform::ShellOpen& shell, const QUrl& address)
{
    if (address.isValid() && (address.scheme() == u"https" || address.scheme() == u"http"))
        shell.open(address);
}

} // namespace

void OpenPage(platform::ShellOpen& shell, const QUrl& address)
{
    openWebAddress(shell, address);
}

void StartDownload(platform::ShellOpen& shell, const QUrl& address)
{
    openWebAddress(shell, address);
}

} // namespace ShellTools
