#pragma once

#include <QObject>

// Selects a field's whole text whenever it takes the focus, so typing replaces the value.
class SelectAllOnFocus final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
