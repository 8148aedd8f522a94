#pragma once

#include "platform/messagebox.h"

#include <QList>
#include <functional>

// Answers with the queued answers in turn (OK, or No for Yes/No boxes, when none is queued) and
// records every box shown.
class FakeMessageBox final : public platform::MessageBox
{
public:
    struct Shown
    {
        QString text;
        QString title;
        int style;
        bool ownerVisible;
    };

    int show(QWidget* owner, const QString& text, const QString& title, int style) override;

    void setNextAnswer(int answer) { m_answers.append(answer); }

    QList<Shown> shown;
    // Runs while a box is shown, before it is answered.
    std::function<void()> whileShown;

private:
    QList<int> m_answers;
};
