/*
 * Carries out the tray menu's web items: the about box asks first and opens the home page only on
 * Yes, the two page items open at once, and each update check runs as a new UpdateCheck.
 */
#include "alarm/webactions.h"

#include "alarm/boxes.h"
#include "alarm/shelltools.h"
#include "alarm/updatecheck.h"
#include "core/appinfo.h"
#include "core/webaddresses.h"
#include "platform/messagebox.h"

WebActions::WebActions(const Services& services, Boxes& boxes, QObject* owner)
    : m_services(services), m_boxes(boxes), m_owner(owner)
{
}

void WebActions::showAbout()
{
    const QString text =
        QStringLiteral("Zegarnik to aplikacja, która jest w stanie obudzić Cię o każdej porze. "
                       "Jako dźwięku budzącego możesz użyć swojego ulubionego utworu mp3/wav/mid "
                       "lub standardowego dźwięku zegarnika.\n\n"
                       "Program napisany został przez grupę programistyczną KORVINEX\n\n"
                       "Czy chcesz otworzyć stronę internetową KORVINEXa (") +
        m_services.web->homeHost() + QStringLiteral(")?");
    // show returns the button pressed; any answer but Yes opens nothing.
    const int answer = m_boxes.show(text, core::kTitle, platform::MessageBox::InformationYesNo);
    if (answer == platform::MessageBox::Yes)
        ShellTools::OpenPage(*m_services.shell, m_services.web->homePage());
}

void WebActions::openProgramPage()
{
    ShellTools::OpenPage(*m_services.shell, m_services.web->programPage());
}

void WebActions::openCommentPage()
{
    ShellTools::OpenPage(*m_services.shell, m_services.web->commentPage());
}

// Each call makes a new check parented to the owner and keeps no pointer to it; the check deletes
// itself when it ends.
void WebActions::checkForNewVersion()
{
    (new UpdateCheck(m_services, m_boxes, m_owner))->start();
}
