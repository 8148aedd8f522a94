#pragma once

#include "e2e.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTest>

// The editing cases a person goes through in the wake-time editor, and the week they start
// from: the same steps and outcomes on every desktop the program runs on.
namespace e2e {

inline const QString kSwitchOn = QStringLiteral("-2147483630");
inline const QString kSwitchOff = QStringLiteral("255");

// Keys of the settings file and their values.
using Values = QMap<QString, QString>;

inline QString dayKey(int day)
{
    return QStringLiteral("dzien%1").arg(day);
}

inline QString switchKey(int day)
{
    return QStringLiteral("dzien%1Działa").arg(day);
}

// The week the editing cases start from: set days, a day never set and a day switched off.
inline Values editingWeek()
{
    const QStringList times{QStringLiteral("07:30:15"), QStringLiteral("gg:mm:ss"),
                            QStringLiteral("21:05:09"), QStringLiteral("06:00:00"),
                            QStringLiteral("07:30:15"), QStringLiteral("08:15:00"),
                            QStringLiteral("09:00:00")};
    Values week;
    for (int day = 1; day <= 7; ++day) {
        week.insert(dayKey(day), times[day - 1]);
        week.insert(switchKey(day), day == 6 ? kSwitchOff : kSwitchOn);
    }
    week.insert(QStringLiteral("rodzaj"), kBuiltIn);
    week.insert(QStringLiteral("mp3wav"), QString());
    week.insert(QStringLiteral("widok"), QStringLiteral("1"));
    return week;
}

// The columns and rows of the editing cases. Each step is one of:
//   open D / tray D        the editor of day D (0 Monday) from its time box / the tray menu
//   click hour|minute|second|skip|ok|cancel   a click into the editor
//   keys K...              key presses, as xdotool names them
//   close                  the editor's close box
//   gone                   the editor hides (after a key that pressed a button)
//   hide                   the main window's close box: to the tray
//   dblclick D             a double click on the day's name
//   unsaved                the settings file as the case found it, the editor still open if
//                          it was
//   saved KEY VALUE        the settings file holds that value now
// A desktop without a notification area leaves out the rows that need one.
inline void addEditingCases(bool withTray)
{
    QTest::addColumn<QStringList>("steps");
    // The values the settings file holds at the end that differ from editingWeek().
    QTest::addColumn<Values>("changed");
    // Whether the main window is shown at the end.
    QTest::addColumn<bool>("shown");
    const auto steps = [](const char* text) {
        return QString::fromUtf8(text).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    };

    // Wednesday 21:05:09. Each field gets the focus by the click into it, whose press would
    // place the cursor in a text selected only as the focus came; the rows below click into the
    // hour field that has the focus already.
    QTest::newRow("a click into each field, typing replaces it")
        << steps("open 2;click second;click hour;keys 0 6;click minute;keys 4 5;click second;"
                 "keys 3 0;click ok")
        << Values{{dayKey(3), QStringLiteral("06:45:30")}} << true;
    QTest::newRow("one digit typed is padded with a zero")
        << steps("open 0;click second;keys 7;click ok")
        << Values{{dayKey(1), QStringLiteral("07:30:07")}} << true;
    QTest::newRow("Tab and Shift+Tab between the fields")
        << steps("open 3;click hour;keys 1 1 Tab 2 2 Tab 3 3 shift+Tab shift+Tab Tab 4 4;"
                 "click ok")
        << Values{{dayKey(4), QStringLiteral("11:44:33")}} << true;
    QTest::newRow("Home, Delete and End")
        << steps("open 0;keys Tab Home Delete End 4;click ok")
        << Values{{dayKey(1), QStringLiteral("07:04:15")}} << true;
    QTest::newRow("Backspace and the arrows")
        << steps("open 2;click minute;keys BackSpace 1 Left 2 Right BackSpace Home 3;click ok")
        << Values{{dayKey(3), QStringLiteral("21:32:09")}} << true;
    QTest::newRow("Shift+Delete cuts, Shift+Insert pastes")
        << steps("open 0;click minute;keys shift+Delete;click second;keys shift+Insert;"
                 "click minute;keys 5;click ok")
        << Values{{dayKey(1), QStringLiteral("07:05:30")}} << true;
    // Tuesday was never set: its fields hold "gg", "mm" and "ss", any two characters paste.
    QTest::newRow("'gg' copied from a day never set and pasted: 00:00:00")
        << steps("open 1;click hour;keys ctrl+c;click cancel;open 4;click minute;keys ctrl+v;"
                 "click ok")
        << Values{{dayKey(5), QStringLiteral("00:00:00")}} << true;
    QTest::newRow("digits copied with Ctrl+Insert and pasted with Ctrl+V")
        << steps("open 2;click second;keys ctrl+Insert;click cancel;open 3;click hour;"
                 "keys ctrl+v;click ok")
        << Values{{dayKey(4), QStringLiteral("09:00:00")}} << true;
    QTest::newRow("Ctrl+X and a paste within the editor")
        << steps("open 6;click hour;keys ctrl+x 1 8 Tab ctrl+v;click ok")
        << Values{{dayKey(7), QStringLiteral("18:09:00")}} << true;
    // Enter also on the focused OK button: neither button is the default.
    QTest::newRow("Enter and Escape press nothing")
        << steps("open 4;click minute;keys 4 Return Escape 2;unsaved;keys Tab Tab Tab Return;"
                 "unsaved;keys space;gone")
        << Values{{dayKey(5), QStringLiteral("07:42:15")}} << true;
    // The next opening shows the day as it is, not the discarded text.
    QTest::newRow("Anuluj keeps the day")
        << steps("open 0;click hour;keys 2 3;click cancel;unsaved;open 0;click minute;keys 0 1;"
                 "click ok")
        << Values{{dayKey(1), QStringLiteral("07:01:15")}} << true;
    QTest::newRow("the close box keeps the day")
        << steps("open 0;click minute;keys 5 9;close;unsaved;open 0;click second;keys 0 1;"
                 "click ok")
        << Values{{dayKey(1), QStringLiteral("07:30:01")}} << true;
    // After OK the editor opens again with the focus on its OK button.
    QTest::newRow("the same day again after OK")
        << steps("open 0;click second;keys 4 4;click ok;saved dzien1 07:30:44;open 0;"
                 "click second;keys 1 1;click ok")
        << Values{{dayKey(1), QStringLiteral("07:30:11")}} << true;
    if (withTray)
        QTest::newRow("from the tray menu with the window hidden")
            << steps("hide;tray 1;click hour;keys 0 7;click minute;keys 1 5;click second;"
                     "keys 0 0;click ok")
            << Values{{dayKey(2), QStringLiteral("07:15:00")}} << false;
    // Saved at once; the editor then shows the day as off and keeps it so.
    QTest::newRow("double clicks on day names switch days off and on")
        << steps("dblclick 4;saved dzien5Działa 255;open 4;click second;keys 0 1;click ok;"
                 "saved dzien5 07:30:01;saved dzien5Działa 255;dblclick 4;dblclick 5;"
                 "saved dzien6Działa -2147483630;dblclick 5")
        << Values{{dayKey(5), QStringLiteral("07:30:01")}} << true;
    QTest::newRow("'Nie budź tego dnia' ticked and unticked")
        << steps("open 0;click skip;click minute;keys 0 2;click ok;open 5;click skip;"
                 "click hour;keys 1 0;click ok")
        << Values{{dayKey(1), QStringLiteral("07:02:15")},
                  {switchKey(1), kSwitchOff},
                  {dayKey(6), QStringLiteral("10:15:00")},
                  {switchKey(6), kSwitchOn}}
        << true;
}

// The columns and rows of the minute fields' cases: steps "click PLACE" (silence, silence
// minutes, repeat, repeat minutes) and "keys K...", then the field's text as the program copies it.
inline void addMinuteFieldCases()
{
    QTest::addColumn<QStringList>("steps");
    // The field's text, copied by the program.
    QTest::addColumn<QString>("text");
    const auto steps = [](const char* text) {
        return QString::fromUtf8(text).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    };
    // The window opens with the focus on "UCISZ"; Shift+Tab goes back to the chosen option
    // ("Brak dodatkowych zadań"), the arrows move the choice, Tab goes on to its field.
    QTest::newRow("Ucisz po: option and field clicked, Home and Delete")
        << steps("click silence;click silence minutes;keys 4 7 Home Delete") << "7";
    QTest::newRow("Powtórz po: reached with the keys, Left and Delete")
        << steps("keys shift+Tab Up Up Tab 3 8 Left Delete") << "3";
    // A letter let through would take one of the two places and still be there at the end.
    QTest::newRow("Ucisz po: letters, space and Escape dropped, Backspace, End, Home, Delete")
        << steps("keys shift+Tab Up Tab a space 5 Escape x 2 End BackSpace 9 Home Right Delete")
        << "5";
    // An emptied field shows 1 at once.
    QTest::newRow("Ucisz po: Shift+Delete cuts, Shift+Insert pastes")
        << steps("click silence;click silence minutes;keys 2 6 ctrl+a shift+Delete ctrl+a "
                 "shift+Insert")
        << "26";
}

} // namespace e2e
