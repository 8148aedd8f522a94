/*
 * Records each box with whether its owner was visible, runs the test's hook, then returns the next
 * queued answer or a default.
 */
#include "fakes/fakemessagebox.h"

#include <QWidget>

int FakeMessageBox::show(QWidget* owner, const QString& text, const QString& title, int style)
{
    shown.append({text, title, style, owner && owner->isVisible()});
    if (whileShown)
        whileShown();
    if (!m_answers.isEmpty())
        return m_answers.takeFirst();
    return style == QuestionYesNo || style == InformationYesNo ? No : Ok;
}
