#include "platform/widgets/qttrayicon.h"

#include "core/traymessage.h"
#include "platform/xembed/xembedtray.h"

#include <QMenu>

QtTrayIcon::QtTrayIcon(const QIcon& icon, const QString& toolTip, XEmbedTray* classic,
                       QObject* parent)
    : platform::TrayIcon(parent), m_picture(icon), m_toolTip(toolTip), m_classic(classic),
      m_panel(QDBusConnection::sessionBus())
{
    connect(&m_panel, &StatusNotifierWatch::changed, this, &QtTrayIcon::availabilityChanged);
    if (m_classic)
        connect(m_classic, &XEmbedTray::presenceChanged, this, &QtTrayIcon::availabilityChanged);
}

QtTrayIcon::~QtTrayIcon() = default;

bool QtTrayIcon::panelPresent() const
{
    return m_panel.state() == StatusNotifierWatch::State::Present;
}

bool QtTrayIcon::classicPresent() const
{
    return m_classic && m_classic->isPresent();
}

void QtTrayIcon::add()
{
    if (!m_icon) {
        // Until the panel's answer is in, Qt might still pick it: nothing is made before.
        if (panelPresent())
            make(true);
        else if (m_panel.state() == StatusNotifierWatch::State::Absent && classicPresent())
            make(false);
        else
            return;
    }
    // An icon shown while its area is away would never dock into the classic one later; the
    // D-Bus one and a restarted classic area get a shown icon back from Qt.
    if (!m_icon->isVisible() && isAvailable())
        m_icon->show();
}

void QtTrayIcon::make(bool onPanel)
{
    m_onPanel = onPanel;
    // The panel reads the menu when the icon registers, so it is there before.
    if (m_onPanel && !m_menu)
        Q_EMIT menuWanted();
    m_icon = std::make_unique<QSystemTrayIcon>(m_picture);
    m_icon->setToolTip(m_toolTip);
    if (m_onPanel && m_menu)
        m_icon->setContextMenu(m_menu);
    connect(m_icon.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                for (const int code : messagesFor(reason))
                    Q_EMIT mouseMessage(code);
            });
}

void QtTrayIcon::remove()
{
    if (m_icon)
        m_icon->hide();
}

bool QtTrayIcon::isAvailable() const
{
    if (m_icon)
        return m_onPanel ? panelPresent() : classicPresent();
    return panelPresent() || classicPresent();
}

bool QtTrayIcon::showsMenu() const
{
    return m_icon && m_onPanel;
}

void QtTrayIcon::setMenu(QMenu* menu)
{
    m_menu = menu;
    // In the classic area Qt would open it by itself on a right press, beside the program's own.
    if (m_icon && m_onPanel)
        m_icon->setContextMenu(menu);
}

void QtTrayIcon::setToolTip(const QString& text)
{
    // A panel is sent each change over D-Bus: an unchanged text sends nothing.
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    if (m_icon)
        m_icon->setToolTip(text);
}

QList<int> QtTrayIcon::messagesFor(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    // Qt reports the first click of a double click as Trigger and only the second one as
    // DoubleClick, so each stands for one release of the left button.
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::DoubleClick:
        return {core::kTrayLeftButtonUp};
    case QSystemTrayIcon::Context:
        return {core::kTrayRightButtonDown};
    case QSystemTrayIcon::MiddleClick:
    case QSystemTrayIcon::Unknown:
    default:
        return {};
    }
}
