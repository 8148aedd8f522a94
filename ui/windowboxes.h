#pragma once

#include "alarm/boxes.h"

#include <QPointer>
#include <QWidget>

namespace platform {
class MessageBox;
} // namespace platform

// The boxes of what has no window, shown over one window; over none once that window is gone.
class WindowBoxes final : public Boxes
{
public:
    WindowBoxes(platform::MessageBox& boxes, QWidget* owner) : m_boxes(boxes), m_owner(owner) {}

    int show(const QString& text, const QString& title, int style) override;

private:
    platform::MessageBox& m_boxes;
    QPointer<QWidget> m_owner;
};
