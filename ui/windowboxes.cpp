/*
 * Shows each box over the owner while it exists.
 */
#include "ui/windowboxes.h"

#include "platform/messagebox.h"

int WindowBoxes::show(const QString& text, const QString& title, int style)
{
    return m_boxes.show(m_owner, text, title, style);
}
