#pragma once

#include <QObject>

// The classic notification area of X11 (a panel owning the XEmbed system tray selection): there
// or not, and when that changes. Made in app/ where the display has one.
class XEmbedTray : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~XEmbedTray() override = default;

    // True while a panel holds the system tray selection of the screen.
    virtual bool isPresent() const = 0;

Q_SIGNALS:
    // A panel took the selection or gave it up.
    void presenceChanged();
};
