#pragma once

#include "ui/services.h"

class QWidget;

// What the tray menu's web items do: the about box ("O programie..."), the program page
// ("Strona programu"), the comment page ("Wystaw komentarz") and the update check
// ("Nowa wersja?"). They work whether the owner window is shown or hidden.
class WebActions final
{
public:
    // owner: the main window, over which the boxes are shown.
    WebActions(const Services& services, QWidget* owner);

    // The about box; Yes opens the maker's home page.
    void showAbout();
    // Opens the program's page, without a question.
    void openProgramPage();
    // Opens the page for posting a comment, without a question.
    void openCommentPage();
    // Starts an update check of its own, which ends by itself; earlier checks may still run.
    void checkForNewVersion();

private:
    Services m_services;
    QWidget* m_owner;
};
