#include "fakes/services.h"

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

Services FakeServices::services()
{
    Services s;
    s.clock = &clock;
    s.store = &store;
    s.instance = &instance;
    s.messages = &messages;
    s.player = &player;
    s.files = &files;
    s.fileDialog = &fileDialog;
    s.tray = &tray;
    s.shell = &shell;
    s.random = &random;
    s.connectivity = &connectivity;
    s.pages = &pages;
    s.title = &title;
    s.notifier = &notifier;
    s.web = &web;
    return s;
}
