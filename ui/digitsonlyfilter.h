#pragma once

#include <QObject>

// Drops every typed character but digits from the fields it is installed on; control keys,
// navigation and the clipboard shortcuts pass.
class DigitsOnlyFilter final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
