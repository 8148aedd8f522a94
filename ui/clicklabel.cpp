/*
 * Turns a left press and release inside the label into clicked(); m_pressed remembers the press,
 * so a release alone never counts.
 */
#include "ui/clicklabel.h"

#include <QMouseEvent>

void ClickLabel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_pressed = true;
    QLabel::mousePressEvent(event);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    // Released elsewhere, the press is taken back, as with a button.
    const bool click = m_pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    if (event->button() == Qt::LeftButton)
        m_pressed = false;
    QLabel::mouseReleaseEvent(event);
    // Emitted after the base handling has finished with the release.
    if (click)
        Q_EMIT clicked();
}
