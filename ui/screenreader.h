#pragma once

#include <QString>

class QWidget;

namespace screenreader {

// Keeps a widget out of what screen readers are told about its parent: for a control that only
// serves the program itself, out of the user's sight. Its parent must be a window of the
// program's own class, and the call must come before anything asks about that window.
void leaveOut(QWidget* widget);

// What a screen reader says of a control: its name, and what it does.
void tell(QWidget* control, const QString& name, const QString& description = {});

} // namespace screenreader
