#pragma once

#include "core/alarm.h"

#include <QGroupBox>
#include <array>
#include <functional>

class DayLabel;
class QLineEdit;
class WeekModel;

// "Zaplanowane budzenie": the seven days of the model, each a name whose colour is the day's
// switch and a box with its wake time, which opens the editor when clicked.
class SchedulePanel final : public QGroupBox
{
    Q_OBJECT

public:
    // The model outlives the panel.
    SchedulePanel(const WeekModel& model, QWidget* parent);

    // Tells whether Enter belongs to a default button of the window at the moment of a press.
    void setEnterClaimed(std::function<bool()> claimed);

Q_SIGNALS:
    // A click into a day's box, reported once the box has handled the release.
    void dayClicked(int index);
    void dayDoubleClicked(int index);

private:
    void showWeek();

    const WeekModel& m_model;
    std::array<DayLabel*, core::kDaysPerWeek> Label1{};
    std::array<QLineEdit*, core::kDaysPerWeek> d1{};
    std::function<bool()> m_enterClaimed;
};
