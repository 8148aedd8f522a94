#pragma once

#include "platform/notifier.h"

#include <QMap>

// A notification server in memory: what each slot shows now, and every notification sent.
class FakeNotifier final : public platform::Notifier
{
    Q_OBJECT

public:
    void show(const QString& slot, const Notification& notification) override
    {
        sent.append({slot, notification});
        shown.insert(slot, notification);
    }
    void close(const QString& slot) override { shown.remove(slot); }

    // The user clicks the action's button on the slot's notification.
    void invoke(const QString& slot, const QString& action) { Q_EMIT actionInvoked(slot, action); }

    QList<std::pair<QString, Notification>> sent;
    QMap<QString, Notification> shown;
};
