#pragma once

#include "platform/desktop/statusnotifierwatch.h"
#include "platform/trayicon.h"

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class XEmbedTray;

// The icon through QSystemTrayIcon, on whichever notification area is there: a D-Bus panel
// (StatusNotifierItem, the menu read by the panel) or X11's classic one (XEmbed, the program
// opens its own menu on the right-button message).
//
// Qt picks its kind of tray once per process, when the first QSystemTrayIcon is made, and an
// icon made while no D-Bus panel is up never moves to one that starts later. So the
// QSystemTrayIcon is made only once an area is known to be there, right after the same question
// Qt asks has been answered.
class QtTrayIcon final : public platform::TrayIcon
{
    Q_OBJECT

public:
    // classic: X11's notification area; null on a display that has none.
    QtTrayIcon(const QIcon& icon, const QString& toolTip, XEmbedTray* classic,
               QObject* parent = nullptr);
    ~QtTrayIcon() override;

    void add() override;
    void remove() override;
    bool isAvailable() const override;
    bool showsMenu() const override;
    void setMenu(QMenu* menu) override;
    void setToolTip(const QString& text) override;

    // Where the icon sits on the screen; empty while it is not docked in a classic area.
    QRect geometry() const { return m_icon ? m_icon->geometry() : QRect(); }

    // The classic mouse messages that one activation of QSystemTrayIcon stands for.
    static QList<int> messagesFor(QSystemTrayIcon::ActivationReason reason);

private:
    bool panelPresent() const;
    bool classicPresent() const;
    void make(bool onPanel);

    QIcon m_picture;
    QString m_toolTip;
    XEmbedTray* m_classic;
    StatusNotifierWatch m_panel;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    // The icon lives on a D-Bus panel, not in the classic area.
    bool m_onPanel = false;
    QPointer<QMenu> m_menu;
};
