#pragma once

#include <QObject>

class QMenu;

namespace platform {

// The program's one icon in the notification area of the desktop.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    // Puts the icon into the notification area; while it is there, nothing changes.
    virtual void add() = 0;
    // Takes the icon out of the notification area.
    virtual void remove() = 0;
    // True while the desktop offers a notification area that can hold the icon.
    virtual bool isAvailable() const = 0;
    // True while the notification area shows the icon's menu by itself, as a panel that reads it
    // over D-Bus does: a right click then must not open a second one.
    virtual bool showsMenu() const = 0;
    // The menu such an area shows; not owned, it outlives the icon.
    virtual void setMenu(QMenu* menu) = 0;
    // The text shown over the icon, kept while the icon comes and goes; lines apart by '\n'.
    virtual void setToolTip(const QString& text) = 0;

Q_SIGNALS:
    // A mouse message over the icon, as its classic code (514 left button released, 516 right
    // button pressed; see core/traymessage.h).
    void mouseMessage(int code);
    // The icon is about to go into an area that shows its menu by itself, and has none yet:
    // setMenu() is expected before this returns.
    void menuWanted();
    // A notification area came or went; isAvailable() tells which.
    void availabilityChanged();
};

} // namespace platform
