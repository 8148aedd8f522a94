#pragma once

#include <QObject>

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

Q_SIGNALS:
    // A mouse message over the icon, as its classic code (514 left button released, 516 right
    // button pressed; see core/traymessage.h).
    void mouseMessage(int code);
};

} // namespace platform
