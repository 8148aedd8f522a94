#include "platform/impl/qttrayicon.h"

#include "core/traymessage.h"

QtTrayIcon::QtTrayIcon(const QIcon& icon, const QString& toolTip, QObject* parent)
    : platform::TrayIcon(parent), m_icon(icon)
{
    m_icon.setToolTip(toolTip);
    connect(&m_icon, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                for (const int code : messagesFor(reason))
                    Q_EMIT mouseMessage(code);
            });
}

void QtTrayIcon::add()
{
    // An icon shown while no notification area exists never docks later, so it is only shown
    // once there is one; a restarted notification area gets the shown icon back from Qt.
    if (m_icon.isVisible() || !isAvailable())
        return;
    m_icon.show();
}

void QtTrayIcon::remove()
{
    m_icon.hide();
}

bool QtTrayIcon::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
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
