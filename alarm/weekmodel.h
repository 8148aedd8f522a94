#pragma once

#include "core/alarm.h"

#include <QObject>

// What the next ring depends on, held once: the week, the kind of sound with its file, and the
// extra task with its minutes. The day boxes show it and the alarm reads it; a change is told
// once, however many days it touches. Qt Core only: the alarm sees it without a widget.
class WeekModel final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    const core::Week& week() const { return m_week; }
    // A day keeps the beginning of a text longer than its box holds, as the box shows it.
    void setWeek(const core::Week& week);
    // Day index 0 (Monday) .. 6 (Sunday).
    void setDay(int index, const core::DaySlot& day);
    // Every wake time that is neither valid nor the placeholder becomes 00:00:00.
    void normaliseWakeTimes();

    // The kind as the list shows it (empty: none chosen) and the chosen file.
    QString kind() const { return m_kind; }
    QString file() const { return m_file; }
    void setSound(const QString& kind, const QString& file);

    // The task of the next ring and its minutes (1 .. 99).
    core::ExtraTask task() const { return m_task; }
    int minutes() const { return m_minutes; }
    void setExtraTask(core::ExtraTask task, int minutes);

Q_SIGNALS:
    // A wake time or a switch changed.
    void weekChanged();
    // The kind changed: the next wake time may have moved.
    void kindChanged();

private:
    core::Week m_week{};
    QString m_kind;
    QString m_file;
    core::ExtraTask m_task = core::ExtraTask::None;
    int m_minutes = 1;
};
