#pragma once

#include <QObject>

class QLineEdit;

// Selects a field's whole text whenever it takes the focus, so typing replaces the value,
// however the focus came: Tab, a click, the window opening or coming back to the front.
class SelectAllOnFocus final : public QObject
{
public:
    using QObject::QObject;

    // Selects field's text as a focus arriving would, for a field refilled while it has the focus.
    static void selectAll(QLineEdit* field);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
