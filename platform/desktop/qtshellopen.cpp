/*
 * Hands an address to the desktop's default handler through QDesktopServices.
 */
#include "platform/desktop/qtshellopen.h"

#include <QDesktopServices>

void QtShellOpen::open(const QUrl& address)
{
    QDesktopServices::openUrl(address);
}
