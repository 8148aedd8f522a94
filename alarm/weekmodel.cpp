/*
 * Holds the alarm's week, sound and extra task, and signals weekChanged only when the truncated
 * week differs and kindChanged only when the kind does.
 */
#include "alarm/weekmodel.h"

void WeekModel::setWeek(const core::Week& week)
{
    // Truncating before the comparison means a longer text whose kept part is unchanged emits
    // nothing.
    core::Week cut = week;
    for (core::DaySlot& day : cut)
        day.wakeTime.truncate(core::kWakeTimeMaxLength);
    if (cut == m_week)
        return;
    m_week = cut;
    Q_EMIT weekChanged();
}

void WeekModel::setDay(int index, const core::DaySlot& day)
{
    core::Week week = m_week;
    week.at(size_t(index)) = day;
    setWeek(week);
}

void WeekModel::normaliseWakeTimes()
{
    core::Week week = m_week;
    for (core::DaySlot& day : week)
        day.wakeTime = core::normalisedWakeTime(day.wakeTime);
    setWeek(week);
}

// The file is always stored, but only a change of kind is signalled.
void WeekModel::setSound(const QString& kind, const QString& file)
{
    const bool kindChanged = kind != m_kind;
    m_kind = kind;
    m_file = file;
    if (kindChanged)
        Q_EMIT this->kindChanged();
}

void WeekModel::setExtraTask(core::ExtraTask task, int minutes)
{
    m_task = task;
    m_minutes = minutes;
}
