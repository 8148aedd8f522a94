#include "ui/selectallonfocus.h"

#include <QEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

bool SelectAllOnFocus::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        if (auto* field = qobject_cast<QLineEdit*>(watched)) {
            // After the focus change is complete: a mouse press that brought the focus would
            // otherwise place the cursor and undo the selection.
            QPointer<QLineEdit> guard(field);
            QTimer::singleShot(0, field, [guard] {
                if (guard)
                    guard->selectAll();
            });
        }
    }
    return QObject::eventFilter(watched, event);
}
