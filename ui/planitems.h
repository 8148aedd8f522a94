#pragma once

#include <QString>

class AlarmClock;
class QAction;
class QMenu;

// "Drzemka" and the item that skips the next wake time once, as a menu holds them.
struct PlanItems
{
    QAction* snooze = nullptr;
    QAction* skip = nullptr;
};

// Adds both items to menu under the names given. Their texts and states follow the alarm as it
// changes, not only as the menu opens: a panel reads an exported menu whenever it likes.
PlanItems addPlanItems(QMenu* menu, const AlarmClock& alarm, const QString& snoozeName,
                       const QString& skipName);
