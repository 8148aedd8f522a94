#pragma once

#include <QObject>

// Reports a left click, the button pressed and released over the same widget, on the widgets it
// watches, for controls such as read-only boxes that have no click signal of their own.
class ClickFilter final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void clicked(QObject* watched);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
