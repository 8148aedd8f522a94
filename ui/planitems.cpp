#include "ui/planitems.h"

#include "alarm/alarmclock.h"
#include "core/plans.h"

#include <QMenu>

PlanItems addPlanItems(QMenu* menu, const AlarmClock& alarm, const QString& snoozeName,
                       const QString& skipName)
{
    PlanItems items;
    items.snooze = menu->addAction(QStringLiteral("Drzemka"));
    items.snooze->setObjectName(snoozeName);
    items.skip = menu->addAction(QString());
    items.skip->setObjectName(skipName);

    // An unchanged text or state sends nothing to a panel.
    const auto follow = [&alarm, items] {
        items.snooze->setEnabled(alarm.isRinging());
        const QDateTime upcoming = alarm.upcomingWakeTime();
        items.skip->setText(core::skipItemText(upcoming, alarm.skippedWakeTime().isValid()));
        items.skip->setEnabled(upcoming.isValid());
    };
    follow();
    QObject::connect(&alarm, &AlarmClock::ringStarted, items.skip, follow);
    QObject::connect(&alarm, &AlarmClock::silenced, items.skip, follow);
    QObject::connect(&alarm, &AlarmClock::plansChanged, items.skip, follow);
    QObject::connect(&alarm, &AlarmClock::nextAlarmChanged, items.skip, follow);
    // A menu of the program's own is read as it opens: the same once more costs nothing.
    QObject::connect(menu, &QMenu::aboutToShow, items.skip, follow);
    return items;
}
