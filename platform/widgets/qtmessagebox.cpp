/*
 * Maps the program's message-box style code onto a modal QMessageBox, then maps the pressed button
 * back to the program's Yes, No or Ok codes. A style code the switch does not know gets an
 * information icon and a single OK button.
 */
#include "platform/widgets/qtmessagebox.h"

#include <QMessageBox>
#include <QWidget>

int QtMessageBox::show(QWidget* owner, const QString& text, const QString& title, int style)
{
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::StandardButton defaultButton = QMessageBox::Ok;
    // Both Yes/No styles preselect Yes, so pressing Enter answers yes.
    switch (style) {
    case ErrorOk:
        icon = QMessageBox::Critical;
        break;
    case QuestionYesNo:
        icon = QMessageBox::Question;
        buttons = QMessageBox::Yes | QMessageBox::No;
        defaultButton = QMessageBox::Yes;
        break;
    case InformationYesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        defaultButton = QMessageBox::Yes;
        break;
    case InformationOk:
    default:
        break;
    }
    // A hidden owner would give the box no place on screen; it then stands on its own, centred.
    QWidget* parent = owner && owner->isVisible() ? owner : nullptr;
    QMessageBox box(icon, title, text, buttons, parent);
    box.setDefaultButton(defaultButton);
    // exec() blocks until the box closes. Any result other than Yes or No, an OK press included,
    // comes back as Ok.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return Yes;
    case QMessageBox::No:
        return No;
    default:
        return Ok;
    }
}
