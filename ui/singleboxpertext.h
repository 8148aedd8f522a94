#pragma once

#include "platform/messagebox.h"

#include <QStringList>

// Shows boxes through another MessageBox, but never a box over an open one of the same text: a
// computer left alone would otherwise pile up one box per alarm. Such a call returns at once
// with the answer that changes nothing: OK, or No for a question.
class SingleBoxPerText final : public platform::MessageBox
{
public:
    explicit SingleBoxPerText(platform::MessageBox* boxes) : m_boxes(boxes) {}

    int show(QWidget* owner, const QString& text, const QString& title, int style) override;

private:
    platform::MessageBox* m_boxes;
    QStringList m_open;
};
