#pragma once

#include <QCheckBox>
#include <QObject>

#include <utility>

// Connects to every change of a box's Qt::CheckState, the grayed one included: toggled(bool) does
// not fire between checked and grayed, as both count as checked. Qt 6.7 replaced the signal
// stateChanged(int) with checkStateChanged and deprecates the older one.
template <typename Slot>
QMetaObject::Connection connectCheckState(QCheckBox* box, const QObject* context, Slot&& slot)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    return QObject::connect(box, &QCheckBox::checkStateChanged, context, std::forward<Slot>(slot));
#else
    return QObject::connect(box, &QCheckBox::stateChanged, context, std::forward<Slot>(slot));
#endif
}
