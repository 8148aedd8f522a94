#pragma once

#include <QWidget>
#include <array>

class AlarmClock;
class Form1;
class QAction;
class QMenu;

// Never shown: it only carries the notification-area menu, whose items lead into the main
// window's public procedures.
class Form2 final : public QWidget
{
    Q_OBJECT

public:
    Form2(Form1& main, const AlarmClock& alarm);
    ~Form2() override;

    // Opens the menu at pos (global), its left edge at the pointer, "UCISZ" as the default item.
    void popupMenu(const QPoint& pos);
    // The menu itself, for a notification area that shows it.
    QMenu* menu() const { return mnu; }

Q_SIGNALS:
    // "O programie..."
    void aboutRequested();
    // "Strona programu"
    void programPageRequested();
    // "Wystaw komentarz"
    void commentPageRequested();
    // "Nowa wersja?"
    void updateCheckRequested();

private:
    Form1& m_main;

    QMenu* mnu = nullptr;
    QAction* mnucisz = nullptr;
    QAction* mnudrzemka = nullptr;
    QAction* mnupomin = nullptr;
    QAction* showapp = nullptr;
    QMenu* mnuzmiana = nullptr;
    std::array<QAction*, 7> mnud{};
    QAction* see = nullptr;
    QAction* mnabout = nullptr;
    QAction* mnpomoc = nullptr;
    QAction* rateme = nullptr;
    QAction* mnnowa = nullptr;
    QAction* sep = nullptr;
    QAction* exitapp = nullptr;
};
