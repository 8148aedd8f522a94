#pragma once

#include "alarm/boxes.h"
#include "fakes/fakemessagebox.h"

// The boxes of what has no window, shown through the fake message box over no window.
class FakeBoxes final : public Boxes
{
public:
    explicit FakeBoxes(FakeMessageBox& boxes) : m_boxes(boxes) {}

    int show(const QString& text, const QString& title, int style) override
    {
        return m_boxes.show(nullptr, text, title, style);
    }

private:
    FakeMessageBox& m_boxes;
};
