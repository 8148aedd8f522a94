#pragma once

#include "platform/trayicon.h"

#include <QMenu>
#include <QPointer>

// An icon that is there or not, in a notification area the test switches on and off; the area
// either leaves the menu to the program (as X11's classic one) or shows it by itself (as a D-Bus
// panel, which asks for it before the icon goes in).
class FakeTrayIcon final : public platform::TrayIcon
{
    Q_OBJECT

public:
    void add() override
    {
        ++adds;
        if (!available)
            return;
        if (panelShowsMenu && !menu)
            Q_EMIT menuWanted();
        present = true;
    }
    void remove() override
    {
        ++removes;
        present = false;
    }
    bool isAvailable() const override { return available; }
    bool showsMenu() const override { return panelShowsMenu && present; }
    void setMenu(QMenu* m) override { menu = m; }
    void setToolTip(const QString& text) override
    {
        if (text != toolTip)
            toolTips << text;
        toolTip = text;
    }

    // The user does something with the mouse over the icon.
    void send(int code) { Q_EMIT mouseMessage(code); }
    // A notification area starts or stops.
    void setAvailable(bool on)
    {
        available = on;
        Q_EMIT availabilityChanged();
    }

    bool available = true;
    bool panelShowsMenu = false;
    bool present = false;
    int adds = 0;
    int removes = 0;
    QPointer<QMenu> menu;
    // The tooltip now, and every change of it in order.
    QString toolTip;
    QStringList toolTips;
};
