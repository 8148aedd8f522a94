#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace platform {

// Desktop notifications (the popups of the notification server). Each notification goes into a
// slot the caller names: a new one in a slot replaces the one shown there. Every call returns at
// once; without a notification server nothing is shown and nothing fails.
class Notifier : public QObject
{
    Q_OBJECT

public:
    // How insistently the desktop shows a notification.
    enum class Urgency { Normal, Critical };

    struct Notification
    {
        QString summary;
        QString body;
        // Pairs of an action's key and the label of its button.
        QList<std::pair<QString, QString>> actions;
        Urgency urgency = Urgency::Normal;
    };

    using QObject::QObject;
    ~Notifier() override = default;

    // Shows the notification in the slot, in place of the one shown there.
    virtual void show(const QString& slot, const Notification& notification) = 0;
    // Takes the slot's notification away; nothing when it holds none.
    virtual void close(const QString& slot) = 0;

Q_SIGNALS:
    // The user chose the action with this key on the slot's notification.
    void actionInvoked(const QString& slot, const QString& action);
};

} // namespace platform
