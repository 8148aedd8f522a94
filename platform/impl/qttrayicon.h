#pragma once

#include "platform/trayicon.h"

#include <QIcon>
#include <QList>
#include <QSystemTrayIcon>

// The icon through QSystemTrayIcon. No context menu is set on it: the program opens its own
// menu on the right-button message, as it would on any other notification-area service.
class QtTrayIcon final : public platform::TrayIcon
{
    Q_OBJECT

public:
    QtTrayIcon(const QIcon& icon, const QString& toolTip, QObject* parent = nullptr);

    void add() override;
    void remove() override;
    bool isAvailable() const override;

    // Where the icon sits on the screen; empty while it is not docked.
    QRect geometry() const { return m_icon.geometry(); }

    // The classic mouse messages that one activation of QSystemTrayIcon stands for.
    static QList<int> messagesFor(QSystemTrayIcon::ActivationReason reason);

private:
    QSystemTrayIcon m_icon;
};
