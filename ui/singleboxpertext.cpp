/*
 * Keeps the texts of the boxes now open, so a repeated text returns the neutral answer without
 * showing anything.
 */
#include "ui/singleboxpertext.h"

int SingleBoxPerText::show(QWidget* owner, const QString& text, const QString& title, int style)
{
    if (m_open.contains(text))
        return style == QuestionYesNo || style == InformationYesNo ? No : Ok;
    m_open.append(text);
    const int answer = m_boxes->show(owner, text, title, style);
    m_open.removeOne(text);
    return answer;
}
