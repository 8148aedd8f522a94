#pragma once

#include "alarm/services.h"

class Boxes;
class QObject;

// What the tray menu's web items do: the about box ("O programie..."), the program page
// ("Strona programu"), the comment page ("Wystaw komentarz") and the update check
// ("Nowa wersja?"). They work whether the owner window is shown or hidden.
class WebActions final
{
public:
    // The boxes go through boxes; owner, the main window, owns the update checks while they run.
    WebActions(const Services& services, Boxes& boxes, QObject* owner);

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
    Boxes& m_boxes;
    QObject* m_owner;
};
