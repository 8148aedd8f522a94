#pragma once

#include "core/alarm.h"

#include <QGroupBox>
#include <array>
#include <functional>

class DayLabel;
class QLineEdit;

// "Zaplanowane budzenie": the seven days, each a name whose colour is the day's switch and a
// box with its wake time, which opens the editor when clicked.
class SchedulePanel final : public QGroupBox
{
    Q_OBJECT

public:
    explicit SchedulePanel(QWidget* parent);

    core::Week week() const;
    void setWeek(const core::Week& week);
    // Day index 0 (Monday) .. 6 (Sunday).
    QString wakeTime(int index) const;
    void setWakeTime(int index, const QString& text);
    qint32 daySwitch(int index) const;
    void setDaySwitch(int index, qint32 code);
    // Every wake time that is neither valid nor the placeholder becomes 00:00:00.
    void normalise();
    // Tells whether Enter belongs to a default button of the window at the moment of a press.
    void setEnterClaimed(std::function<bool()> claimed);

Q_SIGNALS:
    // A click into a day's box, reported once the box has handled the release.
    void dayClicked(int index);
    void dayDoubleClicked(int index);
    // A wake time or a switch changed.
    void changed();

private:
    std::array<DayLabel*, core::kDaysPerWeek> Label1{};
    std::array<QLineEdit*, core::kDaysPerWeek> d1{};
    std::function<bool()> m_enterClaimed;
};
