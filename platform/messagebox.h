#pragma once

#include <QString>

class QWidget;

namespace platform {

// Modal message boxes in the program's fixed styles.
class MessageBox
{
public:
    // Style codes: buttons plus icon.
    enum Style : int {
        ErrorOk = 16,          // OK, error icon
        QuestionYesNo = 36,    // Yes and No, question icon, Yes is the default
        InformationOk = 64,    // OK, information icon
        InformationYesNo = 68, // Yes and No, information icon, Yes is the default
    };
    // Answer codes.
    enum Answer : int {
        Ok = 1,
        Yes = 6,
        No = 7,
    };

    virtual ~MessageBox() = default;

    // Shows text with title in the given style over owner (may be null or hidden) and returns the
    // answer once the user closed the box.
    virtual int show(QWidget* owner, const QString& text, const QString& title, int style) = 0;
};

} // namespace platform
