#include "ui/selectallonfocus.h"

#include <QEvent>
#include <QLineEdit>

namespace {

// Set while a field holds the focus it took and the user has neither typed nor clicked into it
// yet. A click then selects the text again: the press places the cursor, undoing the selection,
// whether it brought the focus itself or came once the field had it (the editor opens with
// the focus in the hour field, and a person clicks into it all the same).
const char* const kSelectAtRelease = "zegarnikSelectAtRelease";

} // namespace

void SelectAllOnFocus::selectAll(QLineEdit* field)
{
    field->selectAll();
    field->setProperty(kSelectAtRelease, true);
}

bool SelectAllOnFocus::eventFilter(QObject* watched, QEvent* event)
{
    auto* field = qobject_cast<QLineEdit*>(watched);
    if (!field)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::FocusIn:
        selectAll(field);
        break;
    case QEvent::MouseButtonRelease:
        // The release itself leaves the selection alone.
        if (field->property(kSelectAtRelease).toBool()) {
            field->setProperty(kSelectAtRelease, false);
            field->selectAll();
        }
        break;
    case QEvent::FocusOut:
    case QEvent::KeyPress:
        field->setProperty(kSelectAtRelease, false);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
