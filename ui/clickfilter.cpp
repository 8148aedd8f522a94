#include "ui/clickfilter.h"

#include <QMouseEvent>
#include <QWidget>

bool ClickFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        // A press dragged off the box and released elsewhere is no click.
        if (mouse->button() == Qt::LeftButton && widget &&
            widget->rect().contains(mouse->position().toPoint()))
            Q_EMIT clicked(watched);
    }
    return QObject::eventFilter(watched, event);
}
