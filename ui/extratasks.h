#pragma once

#include "core/alarm.h"

#include <QWidget>
#include <array>

class QLineEdit;
class QRadioButton;

// "Dodatkowe zadania:": the extra task of the next ring, "Powtórz po N min.", "Ucisz po N min."
// or none, with the two minute fields. A ring holds the choice until it is silenced.
class ExtraTasks final : public QWidget
{
    Q_OBJECT

public:
    explicit ExtraTasks(QWidget* parent);

    core::ExtraTask task() const;
    // The chosen task's minutes, 1 .. 99; 1 with no task.
    int minutes() const;

    // A ring holds the task's option and minute field.
    void lock(core::ExtraTask task);
    // The ring is over: the options, and the chosen option's field, take input again.
    void unlock();
    // Both fields off and grey, as at every start.
    void switchFieldsOff();

Q_SIGNALS:
    // The chosen task or its minutes changed.
    void changed();

private:
    // One option with its minute field; the option without a task has none.
    struct Row
    {
        core::ExtraTask task;
        QRadioButton* option = nullptr;
        QLineEdit* field = nullptr;
    };
    void optionSelected(const Row& selected);

    std::array<Row, 3> m_rows{};
};
