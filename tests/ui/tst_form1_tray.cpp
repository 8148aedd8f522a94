#include "core/appversion.h"
#include "support/formfixture.h"
#include "ui/form2.h"
#include "ui/form3.h"

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <memory>

namespace {

struct Fixture : FormFixture
{
    Fixture() : FormFixture(weekAt(QStringLiteral("06:30:00"))) {}

    // A right click on the icon; the menu that opens.
    QMenu* openMenu()
    {
        fakes.tray.send(516);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu && menu->objectName() == QLatin1String("mnu") ? menu : nullptr;
    }

    // Picks an item of the menu the way a click does: the menu closes, then the item acts.
    bool choose(const char* name)
    {
        QMenu* menu = openMenu();
        if (!menu)
            return false;
        auto* item = menu->findChild<QAction*>(QString::fromLatin1(name));
        menu->close();
        if (!item)
            return false;
        item->trigger();
        return true;
    }

    // The first top-level window of this kind, if any.
    template <typename T> static T* topLevel()
    {
        const auto windows = QApplication::topLevelWidgets();
        for (auto* window : windows) {
            if (auto* found = qobject_cast<T*>(window))
                return found;
        }
        return nullptr;
    }

    static Form2* carrier() { return topLevel<Form2>(); }
    static Form3* editor() { return topLevel<Form3>(); }
};

const QDate kMonday(2026, 12, 7);
// Keys and values of the store.
using Stored = QMap<QString, QString>;
const QString kBuiltIn = QStringLiteral("Dźwięk zegarnika");

// Every day at 06:30:00 with the kind given, and the values of extra on top.
Stored weekWith(const QString& kind, const Stored& extra = {})
{
    Stored stored = weekAt(QStringLiteral("06:30:00"));
    stored.insert(QStringLiteral("rodzaj"), kind);
    stored.insert(extra);
    return stored;
}

// Every day switched off.
Stored everyDayOff()
{
    Stored stored;
    for (int day = 1; day <= 7; ++day)
        stored.insert(QStringLiteral("dzien%1Działa").arg(day), QStringLiteral("255"));
    return stored;
}

// The window on Monday at `now`, on a panel that shows the menu by itself (so the menu is there
// from the start, read whenever the panel likes), or with no notification area at all.
struct PlanFixture : FormFixture
{
    explicit PlanFixture(const Stored& stored, bool area = true,
                         const QTime& now = QTime(6, 29, 50))
        : FormFixture(stored, QDateTime(kMonday, now), [this, area](Services&) {
              fakes.tray.panelShowsMenu = true;
              fakes.tray.available = area;
          })
    {
    }

    // A right click on target, as the window system reports it; the popup it opened.
    QWidget* rightClick(QWidget* target)
    {
        const QPoint at(4, 4);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        return QApplication::activePopupWidget();
    }

    // The menu that holds the two plan items: the icon's, or the form's where no area is.
    QMenu* planMenu()
    {
        if (fakes.tray.isAvailable())
            return fakes.tray.menu;
        auto* menu = qobject_cast<QMenu*>(rightClick(form.get()));
        if (menu)
            menu->close();
        return menu;
    }

    void tickAt(const QTime& time)
    {
        fakes.clock.set(QDateTime(kMonday, time.addMSecs(5)));
        form->Timer1_Timer();
    }

    // The tooltip's line below the title.
    QString nextAlarmLine() const
    {
        const QStringList lines = fakes.tray.toolTip.split(u'\n');
        return lines.size() == 2 &&
                       lines[0] == QStringLiteral("Zegarnik " ZEGARNIK_VERSION " by KORVINEX")
                   ? lines[1]
                   : QStringLiteral("(not two lines: %1)").arg(fakes.tray.toolTip);
    }
};

} // namespace

// The notification-area icon of the main window: its mouse messages, its menu and the cases
// without a notification area.
class TestForm1Tray final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        delete Fixture::editor();
        if (QApplication::activePopupWidget())
            QApplication::activePopupWidget()->close();
    }

    // The icon's mouse messages reach the main window. Which clicks give which messages is the
    // real icon's part, clicked for real in tst_tray_real.
    void activations_data()
    {
        QTest::addColumn<QList<int>>("messages");
        QTest::addColumn<bool>("toggled");
        QTest::addColumn<bool>("menuOpen");
        QTest::newRow("left release") << QList<int>{514} << true << false;
        // A double click is two releases: shown and hidden again.
        QTest::newRow("two left releases") << QList<int>{514, 514} << false << false;
        QTest::newRow("right press") << QList<int>{516} << false << true;
        QTest::newRow("no message") << QList<int>{} << false << false;
    }
    void activations()
    {
        QFETCH(QList<int>, messages);
        QFETCH(bool, toggled);
        QFETCH(bool, menuOpen);
        for (const bool startShown : {true, false}) {
            Fixture f;
            if (!startShown)
                f.form->close();
            for (const int code : messages)
                f.fakes.tray.send(code);
            QCOMPARE(f.form->isVisible(), startShown != toggled);
            auto* popup = QApplication::activePopupWidget();
            QCOMPARE(popup != nullptr, menuOpen);
            if (popup)
                popup->close();
        }
    }

    void otherMessagesDoNothing()
    {
        Fixture f;
        for (const int code : {512, 513, 515, 517, 518, 519, 520}) {
            f.fakes.tray.send(code);
            QVERIFY2(f.form->isVisible(), qPrintable(QString::number(code)));
            QVERIFY(!QApplication::activePopupWidget());
        }
        // The carrier of the menu is made only for a popup.
        QVERIFY(!Fixture::carrier());
    }

    void showingFromTheIconActivatesTheWindow()
    {
        Fixture f;
        f.fakes.clock.set(QDateTime(QDate(2026, 12, 8), QTime(6, 0, 1)));
        f.form->close();
        QVERIFY(f.form->isHidden());
        f.fakes.clock.set(QDateTime(QDate(2026, 12, 8), QTime(7, 41, 9)));
        const int adds = f.fakes.tray.adds;
        f.fakes.tray.send(514);
        QVERIFY(f.form->isVisible());
        // At once, before any tick of the timer.
        QCOMPARE(f.form->windowTitle(),
                 QStringLiteral("07:41:09 - Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        QCOMPARE(f.fakes.tray.adds, adds + 1);
        QVERIFY(f.fakes.tray.present);
    }

    void menuItemsInOrder()
    {
        Fixture f;
        QCursor::setPos(200, 150);
        QMenu* menu = f.openMenu();
        QVERIFY(menu);
        QCOMPARE(menu->pos(), QPoint(200, 150));
        QList<QPair<QString, QString>> items;
        QStringList disabled;
        const auto actions = menu->actions();
        for (const QAction* action : actions) {
            items.append({action->objectName(),
                          action->isSeparator() ? QStringLiteral("-") : action->text()});
            if (!action->isEnabled())
                disabled << action->objectName();
            QVERIFY(action->isVisible());
            QVERIFY(action->shortcut().isEmpty());
        }
        // No kind of sound is chosen: nothing rings, so there is nothing to snooze or skip.
        const QList<QPair<QString, QString>> expected{
            {"mnucisz", "UCISZ"},
            {"mnudrzemka", "Drzemka"},
            {"mnupomin", "Pomiń najbliższe budzenie"},
            {"showapp", "Pokaż/Ukryj zegarnik"},
            {"mnuzmiana", "Ustaw budzenie"},
            {"see", "-"},
            {"mnabout", "O programie..."},
            {"mnpomoc", "Strona programu"},
            {"rateme", "Wystaw komentarz"},
            {"mnnowa", "Nowa wersja?"},
            {"sep", "-"},
            {"exitapp", "Wyłącz zegarnik"},
        };
        QCOMPARE(items, expected);
        QCOMPARE(disabled, (QStringList{"mnudrzemka", "mnupomin"}));
        QCOMPARE(menu->defaultAction(), actions.first());

        QMenu* days = actions[4]->menu();
        QVERIFY(days);
        QStringList names;
        const auto dayActions = days->actions();
        for (int i = 0; i < dayActions.size(); ++i) {
            QCOMPARE(dayActions[i]->objectName(), QStringLiteral("mnud_%1").arg(i));
            names << dayActions[i]->text();
        }
        QCOMPARE(names, (QStringList{"Poniedziałek", "Wtorek", "Środa", "Czwartek", "Piątek",
                                     "Sobota", "Niedziela"}));
        // The carrier itself never shows.
        QVERIFY(Fixture::carrier());
        QVERIFY(!Fixture::carrier()->isVisible());
    }

    // "Drzemka" and the skip item follow the alarm while the menu stays closed, as a panel reads
    // the exported menu whenever it likes; the form's menu, where no area is, holds the same.
    void planItemsFollowTheAlarm_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("daysOff");
        // Times of Monday ticked, and items chosen: "snooze", "skip", "silence".
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("snoozeOn");
        QTest::addColumn<QString>("skipText");
        QTest::addColumn<bool>("skipOn");
        QTest::addColumn<bool>("playing");
        const QString skipMonday = QStringLiteral("Pomiń najbliższe budzenie (pn 06:30:00)");
        const QString skipTuesday = QStringLiteral("Pomiń najbliższe budzenie (wt 06:30:00)");
        QTest::newRow("nothing yet")
            << kBuiltIn << false << QStringList{} << false << skipMonday << true << false;
        QTest::newRow("ringing") << kBuiltIn << false << QStringList{"06:30:00"} << true
                                 << skipTuesday << true << true;
        QTest::newRow("silenced") << kBuiltIn << false << QStringList{"06:30:00", "silence"}
                                  << false << skipTuesday << true << false;
        QTest::newRow("snoozed") << kBuiltIn << false << QStringList{"06:30:00", "snooze"} << false
                                 << skipTuesday << true << false;
        QTest::newRow("the snoozed ring")
            << kBuiltIn << false << QStringList{"06:30:00", "snooze", "06:39:59", "06:40:00"}
            << true << skipTuesday << true << true;
        QTest::newRow("skipped") << kBuiltIn << false << QStringList{"skip"} << false
                                 << QStringLiteral("Przywróć budzenie (pn 06:30:00)") << true
                                 << false;
        QTest::newRow("skipped and brought back")
            << kBuiltIn << false << QStringList{"skip", "skip"} << false << skipMonday << true
            << false;
        QTest::newRow("the skipped wake time passes")
            << kBuiltIn << false << QStringList{"skip", "06:30:00", "06:30:01"} << false
            << skipTuesday << true << false;
        QTest::newRow("skipped during a ring")
            << kBuiltIn << false << QStringList{"06:30:00", "skip"} << true
            << QStringLiteral("Przywróć budzenie (wt 06:30:00)") << true << true;
        QTest::newRow("no kind chosen")
            << QString() << false << QStringList{"skip"} << false
            << QStringLiteral("Pomiń najbliższe budzenie") << false << false;
        QTest::newRow("every day off")
            << kBuiltIn << true << QStringList{"skip"} << false
            << QStringLiteral("Pomiń najbliższe budzenie") << false << false;
    }
    void planItemsFollowTheAlarm()
    {
        QFETCH(QString, kind);
        QFETCH(bool, daysOff);
        QFETCH(QStringList, steps);
        QFETCH(bool, snoozeOn);
        QFETCH(QString, skipText);
        QFETCH(bool, skipOn);
        QFETCH(bool, playing);
        for (const bool area : {true, false}) {
            PlanFixture f(weekWith(kind, daysOff ? everyDayOff() : Stored{}), area);
            QMenu* menu = f.planMenu();
            QVERIFY(menu);
            const QString prefix = QLatin1String(area ? "mnu" : "form");
            auto* snooze = menu->findChild<QAction*>(prefix + QStringLiteral("drzemka"));
            auto* skip = menu->findChild<QAction*>(prefix + QStringLiteral("pomin"));
            QVERIFY(snooze && skip);
            for (const QString& step : steps) {
                if (step == QLatin1String("snooze"))
                    snooze->trigger();
                else if (step == QLatin1String("skip"))
                    skip->trigger();
                else if (step == QLatin1String("silence"))
                    f.form->Command1_Click();
                else
                    f.tickAt(QTime::fromString(step, QStringLiteral("HH:mm:ss")));
            }
            const char* where = area ? "the icon's menu" : "the form's menu";
            QVERIFY2(!menu->isVisible(), where);
            QVERIFY2(snooze->isEnabled() == snoozeOn, where);
            QCOMPARE(snooze->text(), QStringLiteral("Drzemka"));
            QCOMPARE(skip->text(), skipText);
            QVERIFY2(skip->isEnabled() == skipOn, where);
            QVERIFY2(f.fakes.player.playing == playing, where);
            // A skip is stored as it is made, for the next run.
            QCOMPARE(f.fakes.store.read(QStringLiteral("pominiete")).isEmpty(),
                     !skipText.startsWith(QStringLiteral("Przywróć")));
        }
    }

    // Without a notification area a right click on the form opens the two plan items; a control
    // with a menu of its own keeps it, and with an area nothing new opens.
    void theFormsMenuOnlyWithoutAnArea_data()
    {
        QTest::addColumn<bool>("area");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("opens");
        QTest::newRow("no area, the form") << false << "Form1"
                                           << "formMenu";
        QTest::newRow("no area, a button") << false << "Command3"
                                           << "formMenu";
        QTest::newRow("no area, the file's path") << false << "path"
                                                  << "its own";
        QTest::newRow("an area, the form") << true << "Form1" << QString();
        QTest::newRow("an area, a button") << true << "Command3" << QString();
        QTest::newRow("an area, the file's path") << true << "path"
                                                  << "its own";
    }
    void theFormsMenuOnlyWithoutAnArea()
    {
        QFETCH(bool, area);
        QFETCH(QString, target);
        QFETCH(QString, opens);
        PlanFixture f(weekWith(QStringLiteral("Plik MP3/WAV/MID"),
                               {{QStringLiteral("mp3wav"), QStringLiteral("/muzyka/a.mp3")}}),
                      area);
        QWidget* on =
            target == QLatin1String("Form1") ? f.form.get() : f.form->findChild<QWidget*>(target);
        QVERIFY(on && on->isVisible());
        QWidget* popup = f.rightClick(on);
        if (opens.isEmpty()) {
            QVERIFY(!popup);
            QVERIFY(!f.form->findChild<QMenu*>(QStringLiteral("formMenu")));
            return;
        }
        QVERIFY(popup);
        popup->close();
        if (opens != QLatin1String("formMenu")) {
            QVERIFY(popup->objectName() != QLatin1String("formMenu"));
            return;
        }
        QCOMPARE(popup->objectName(), QStringLiteral("formMenu"));
        QStringList items;
        const auto actions = popup->actions();
        for (const QAction* action : actions)
            items << action->objectName() + u' ' + action->text();
        QCOMPARE(items, (QStringList{"formdrzemka Drzemka",
                                     "formpomin Pomiń najbliższe budzenie (pn 06:30:00)"}));
        // Opened where the click was.
        QCOMPARE(popup->pos(), on->mapToGlobal(QPoint(4, 4)));
        // An area that comes up later takes the items over.
        f.fakes.tray.setAvailable(true);
        QVERIFY(!f.rightClick(on));
    }

    // The tooltip keeps the title and names the next alarm below it.
    void theTooltipNamesTheNextAlarm_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Stored>("extra");
        QTest::addColumn<QString>("line");
        const QString monday = QStringLiteral("Najbliższe budzenie: poniedziałek 06:30:00");
        const QString tuesday = QStringLiteral("Najbliższe budzenie: wtorek 06:30:00");
        const QString noKind = QStringLiteral("Budzik nie zadzwoni – nie wybrano rodzaju budzenia");
        const Stored none;
        QTest::newRow("built-in sound") << kBuiltIn << none << monday;
        QTest::newRow("chosen file")
            << "Plik MP3/WAV/MID" << Stored{{"mp3wav", "/muzyka/a.mp3"}} << monday;
        QTest::newRow("no kind chosen") << QString() << none << noKind;
        QTest::newRow("every day off")
            << kBuiltIn << everyDayOff() << QStringLiteral("Brak zaplanowanego budzenia");
        QTest::newRow("Monday off") << kBuiltIn << Stored{{"dzien1Działa", "255"}} << tuesday;
        QTest::newRow("Monday's skipped")
            << kBuiltIn << Stored{{"pominiete", "2026-12-07T06:30:00"}} << tuesday;
        QTest::newRow("a skip gone by")
            << kBuiltIn << Stored{{"pominiete", "2026-12-06T06:30:00"}} << monday;
        const Stored snooze{{"drzemka", "2026-12-07T06:29:00"},
                            {"drzemkaplik", "/opt/zegarnik/alarm/01.mp3"},
                            {"drzemkazadanie", "0"},
                            {"drzemkaminuty", "1"}};
        QTest::newRow("a snooze first")
            << kBuiltIn << snooze << QStringLiteral("Najbliższe budzenie: poniedziałek 06:29:00");
        // The snooze rings its own sound.
        QTest::newRow("a snooze, no kind chosen")
            << QString() << snooze << QStringLiteral("Najbliższe budzenie: poniedziałek 06:29:00");
    }
    void theTooltipNamesTheNextAlarm()
    {
        QFETCH(QString, kind);
        QFETCH(Stored, extra);
        QFETCH(QString, line);
        for (const bool area : {true, false}) {
            PlanFixture f(weekWith(kind, extra), area, QTime(6, 25, 0));
            QCOMPARE(f.nextAlarmLine(), line);
        }
    }

    // The tooltip follows what moves the next alarm, and a plain tick leaves it be: a panel is
    // sent every change over D-Bus.
    void theTooltipFollowsChangesAndNotTicks()
    {
        PlanFixture f(weekWith(QString()), true, QTime(6, 25, 0));
        const auto ticks = [&f](const QTime& from, int count) {
            const int changes = int(f.fakes.tray.toolTips.size());
            for (int second = 0; second < count; ++second)
                f.tickAt(from.addSecs(second));
            return int(f.fakes.tray.toolTips.size()) == changes;
        };
        QCOMPARE(f.nextAlarmLine(),
                 QStringLiteral("Budzik nie zadzwoni – nie wybrano rodzaju budzenia"));
        QVERIFY(ticks(QTime(6, 25, 1), 5));

        auto* kind = f.child<QComboBox>("rodzaj");
        kind->setCurrentIndex(kind->findText(kBuiltIn));
        Q_EMIT kind->activated(kind->currentIndex());
        QCOMPARE(f.nextAlarmLine(), QStringLiteral("Najbliższe budzenie: poniedziałek 06:30:00"));

        f.form->setWakeTime(0, QStringLiteral("06:40:00"));
        QCOMPARE(f.nextAlarmLine(), QStringLiteral("Najbliższe budzenie: poniedziałek 06:40:00"));

        f.form->Pomin_Click();
        QCOMPARE(f.nextAlarmLine(), QStringLiteral("Najbliższe budzenie: wtorek 06:30:00"));
        QVERIFY(ticks(QTime(6, 30, 0), 4));
        f.form->Pomin_Click();
        QCOMPARE(f.nextAlarmLine(), QStringLiteral("Najbliższe budzenie: poniedziałek 06:40:00"));

        // The wake time passes as it rings; the snooze comes before the next one, "UCISZ" ends it.
        f.tickAt(QTime(6, 39, 59));
        f.tickAt(QTime(6, 40, 0));
        QVERIFY(f.fakes.player.playing);
        QCOMPARE(f.nextAlarmLine(), QStringLiteral("Najbliższe budzenie: wtorek 06:30:00"));
        f.form->Drzemka_Click();
        QCOMPARE(f.nextAlarmLine(), QStringLiteral("Najbliższe budzenie: poniedziałek 06:50:00"));
        QVERIFY(ticks(QTime(6, 40, 1), 5));
        f.form->Command1_Click();
        QCOMPARE(f.nextAlarmLine(), QStringLiteral("Najbliższe budzenie: wtorek 06:30:00"));
        QVERIFY(ticks(QTime(6, 40, 6), 5));
    }

    // The bold item silences a ring as "UCISZ" does, also with the window hidden; with nothing
    // ringing it changes nothing the user sees.
    void silenceItemSilencesTheRing()
    {
        for (const bool hidden : {false, true}) {
            Fixture f;
            f.fakes.store.write(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"));
            f.form = std::make_unique<Form1>(f.fakes.services());
            QVERIFY(f.form->load());
            f.form->show();
            if (hidden)
                f.form->close();
            auto* silence = f.form->findChild<QPushButton*>(QStringLiteral("Command1"));
            auto* noTask = f.form->findChild<QWidget*>(QStringLiteral("Option1"));

            QVERIFY(f.choose("mnucisz"));
            QVERIFY(!f.fakes.player.playing);
            QVERIFY(noTask->isEnabled());
            QVERIFY(!QApplication::activePopupWidget());

            f.fakes.clock.set(QDateTime(f.fakes.clock.now().date(), QTime(6, 30, 0, 5)));
            f.form->Timer1_Timer();
            QVERIFY(f.fakes.player.playing);
            QVERIFY(!noTask->isEnabled());
            QVERIFY(silence->isDefault());

            QVERIFY(f.choose("mnucisz"));
            QVERIFY(!f.fakes.player.playing);
            QVERIFY(noTask->isEnabled());
            QCOMPARE(f.form->isHidden(), hidden);
            QVERIFY(f.fakes.messages.shown.isEmpty());
        }
    }

    void showHideItemToggles()
    {
        Fixture f;
        QVERIFY(f.choose("showapp"));
        QVERIFY(f.form->isHidden());
        const int adds = f.fakes.tray.adds;
        QVERIFY(f.choose("showapp"));
        QVERIFY(f.form->isVisible());
        QCOMPARE(f.fakes.tray.adds, adds + 1);
    }

    void dayItemOpensTheEditorAlsoWhileHidden()
    {
        Fixture f;
        f.form->close();
        QVERIFY(f.form->isHidden());
        f.form->setWakeTime(2, QStringLiteral("05:04:03"));
        QVERIFY(f.choose("mnud_2"));
        Form3* editor = Fixture::editor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("numerek"))->text(),
                 QStringLiteral("2"));
        QCOMPARE(editor->findChild<QLineEdit*>(QStringLiteral("Text1"))->text(),
                 QStringLiteral("05"));
        QVERIFY(f.form->isHidden());
        QVERIFY(!f.form->isEnabled());
        // The menu keeps working while the editor is open.
        QVERIFY(f.openMenu());
    }

    // The editor, opened and left while the window was in the tray, does not make the next
    // showing activate the window twice.
    void showingAfterTheEditorActivatesOnce()
    {
        Fixture f;
        f.form->close();
        QVERIFY(f.choose("mnud_4"));
        Form3* editor = Fixture::editor();
        QVERIFY(QTest::qWaitForWindowActive(editor));
        QTest::mouseClick(editor->findChild<QPushButton*>(QStringLiteral("Command2")),
                          Qt::LeftButton);
        QVERIFY(f.form->isHidden());
        const int adds = f.fakes.tray.adds;
        f.fakes.tray.send(514);
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        QCOMPARE(f.fakes.tray.adds, adds + 1);
    }

    // Each web item, chosen again and again from the menu opened anew, does its own thing once
    // a choice: a menu wired twice, or a carrier made again at an opening, shows here.
    void webItemsActOncePerChoice_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QUrl>("page");
        QTest::addColumn<QString>("boxTitle");
        QTest::newRow("program page")
            << "mnpomoc" << QUrl(QStringLiteral("https://korvinex.test/index.php?s=prg/zegarnik"))
            << QString();
        QTest::newRow("comment page")
            << "rateme"
            << QUrl(QStringLiteral("https://korvinex.test/index.php?s=komentarze&appid=3"))
            << QString();
        QTest::newRow("about") << "mnabout" << QUrl()
                               << "Zegarnik " ZEGARNIK_VERSION " by KORVINEX";
        QTest::newRow("new version") << "mnnowa" << QUrl() << "Brak połączenia z internetem";
    }
    void webItemsActOncePerChoice()
    {
        QFETCH(QString, item);
        QFETCH(QUrl, page);
        QFETCH(QString, boxTitle);
        Fixture f;
        f.fakes.connectivity.connected = false;
        for (int choice = 1; choice <= 3; ++choice) {
            QVERIFY(f.choose(qPrintable(item)));
            QCOMPARE(f.fakes.shell.opened.size(), page.isEmpty() ? 0 : choice);
            // The update check's box follows the network's answer, from the event loop.
            QTRY_COMPARE(f.fakes.messages.shown.size(), boxTitle.isEmpty() ? 0 : choice);
            if (!page.isEmpty())
                QCOMPARE(f.fakes.shell.opened.last(), page);
            if (!boxTitle.isEmpty())
                QCOMPARE(f.fakes.messages.shown.last().title, boxTitle);
        }
        QVERIFY(f.form->isVisible());
    }

    void webItemsOpenTheirPagesAndBoxesWhileHidden()
    {
        Fixture f;
        f.form->hide();
        f.fakes.connectivity.connected = false;
        QVERIFY(f.choose("mnpomoc"));
        QVERIFY(f.choose("rateme"));
        QCOMPARE(
            f.fakes.shell.opened,
            (QList<QUrl>{
                QUrl(QStringLiteral("https://korvinex.test/index.php?s=prg/zegarnik")),
                QUrl(QStringLiteral("https://korvinex.test/index.php?s=komentarze&appid=3"))}));
        QVERIFY(f.fakes.messages.shown.isEmpty());

        QVERIFY(f.choose("mnabout"));
        QCOMPARE(f.fakes.messages.shown.size(), 1);
        QCOMPARE(f.fakes.messages.shown[0].title,
                 QStringLiteral("Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        QCOMPARE(f.fakes.messages.shown[0].style, 68);

        QVERIFY(f.choose("mnnowa"));
        QTRY_COMPARE(f.fakes.messages.shown.size(), 2);
        QCOMPARE(f.fakes.messages.shown[1].title, QStringLiteral("Brak połączenia z internetem"));
        QCOMPARE(f.fakes.shell.opened.size(), 2);
        QVERIFY(f.form->isHidden());
    }

    void exitItemAsksTheSameQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::newRow("yes") << 6 << true;
        QTest::newRow("no") << 7 << false;
    }
    void exitItemAsksTheSameQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, ends);
        Fixture f;
        f.form->close();
        QSignalSpy ended(f.form.get(), &Form1::ended);
        const int commits = f.fakes.store.commits;
        f.fakes.messages.setNextAnswer(answer);
        QVERIFY(f.choose("exitapp"));
        QCOMPARE(f.fakes.messages.shown.size(), 1);
        QCOMPARE(f.fakes.messages.shown[0].text,
                 QStringLiteral("Czy na pewno chcesz wyłączyć program?"));
        QCOMPARE(f.fakes.messages.shown[0].title,
                 QStringLiteral("Zegarnik " ZEGARNIK_VERSION " by KORVINEX"));
        QCOMPARE(f.fakes.messages.shown[0].style, 36);
        QCOMPARE(f.fakes.store.commits, commits + 1);
        QCOMPARE(ended.size(), ends ? 1 : 0);
        QCOMPARE(f.fakes.tray.present, !ends);
        QCOMPARE(f.fakes.tray.removes, ends ? 1 : 0);
        QVERIFY(f.form->isHidden());
        // After the end the icon's messages reach nothing.
        f.fakes.tray.send(514);
        QCOMPARE(f.form->isVisible(), !ends);
    }

    void iconAddedAtEveryActivationAndNeverRemoved()
    {
        FakeServices fakes;
        Form1 form(fakes.services());
        QVERIFY(form.load());
        QCOMPARE(fakes.tray.adds, 0);
        form.show();
        QCOMPARE(fakes.tray.adds, 1);
        QVERIFY(fakes.tray.present);
        form.close();
        QCOMPARE(fakes.tray.adds, 2);
        for (int i = 0; i < 3; ++i) {
            fakes.tray.send(514);
            QVERIFY(form.isVisible());
            fakes.tray.send(514);
            QVERIFY(form.isHidden());
        }
        QCOMPARE(fakes.tray.adds, 5);
        QCOMPARE(fakes.tray.removes, 0);
        QVERIFY(fakes.tray.present);
    }

    // A D-Bus panel shows the menu by itself: it gets the menu before the icon goes in, and the
    // right click it still reports opens nothing more.
    void aPanelShowingTheMenuGetsItAndNoPopupOpens()
    {
        FakeServices fakes;
        fakes.tray.panelShowsMenu = true;
        Form1 form(fakes.services());
        QVERIFY(form.load());
        form.show();
        QVERIFY(fakes.tray.present);
        QVERIFY(fakes.tray.menu);
        QCOMPARE(fakes.tray.menu->objectName(), QStringLiteral("mnu"));
        QCOMPARE(fakes.tray.menu->actions().first()->text(), QStringLiteral("UCISZ"));
        QCOMPARE(fakes.tray.menu->defaultAction(), fakes.tray.menu->actions().first());
        for (const bool shown : {true, false}) {
            if (!shown)
                form.close();
            fakes.tray.send(516);
            QVERIFY(!QApplication::activePopupWidget());
            QCOMPARE(form.isVisible(), shown);
        }
        // Chosen in the panel, its items act as in the program's own menu.
        auto* showapp = fakes.tray.menu->findChild<QAction*>(QStringLiteral("showapp"));
        QVERIFY(showapp);
        showapp->trigger();
        QVERIFY(form.isVisible());
        // One carrier, however often the icon goes in.
        QPointer<QMenu> menu = fakes.tray.menu;
        form.close();
        fakes.tray.send(514);
        QCOMPARE(fakes.tray.menu, menu);
        QCOMPARE(Fixture::carrier()->menu(), menu.data());
    }

    // A notification area that starts after the program (both start at login) gets the icon at
    // once, and from then on a close hides the window; after the exit nothing comes back.
    void anAreaStartedLaterGetsTheIcon()
    {
        Fixture f;
        f.fakes.tray.setAvailable(false);
        f.fakes.tray.present = false;
        QVERIFY(!f.form->close());
        QVERIFY(f.form->isMinimized());
        f.form->showNormal();
        // Shown again by the user: the earlier close is done with.
        f.fakes.tray.setAvailable(false);
        f.fakes.tray.setAvailable(true);
        QVERIFY(f.form->isVisible());
        f.fakes.tray.setAvailable(false);
        f.fakes.tray.present = false;
        const int adds = f.fakes.tray.adds;
        f.fakes.tray.setAvailable(true);
        QVERIFY(f.fakes.tray.present);
        QCOMPARE(f.fakes.tray.adds, adds + 1);
        QVERIFY(!f.form->close());
        QVERIFY(f.form->isHidden());

        f.fakes.messages.setNextAnswer(6);
        f.form->Command3_Click();
        QVERIFY(f.form->hasEnded());
        const int addsAtEnd = f.fakes.tray.adds;
        f.fakes.tray.setAvailable(false);
        f.fakes.tray.setAvailable(true);
        QVERIFY(!f.fakes.tray.present);
        QCOMPARE(f.fakes.tray.adds, addsAtEnd);
    }

    // A close before the panel has answered minimises; the answer then takes the window to the
    // notification area, as the close asked.
    void aCloseBeforeThePanelAnswersEndsInTheArea()
    {
        Fixture f;
        f.fakes.tray.setAvailable(false);
        f.fakes.tray.present = false;
        QVERIFY(!f.form->close());
        QVERIFY(f.form->isMinimized());
        f.fakes.tray.setAvailable(true);
        QVERIFY(f.fakes.tray.present);
        QVERIFY(f.form->isHidden());
        QVERIFY(!f.form->hasEnded());
    }

    // Without a notification area a hidden window could never come back, and a second copy
    // refuses to start: the close goes to the task bar until an area appears.
    void closeWithoutNotificationAreaMinimises()
    {
        Fixture f;
        f.fakes.tray.available = false;
        f.fakes.tray.present = false;
        QVERIFY(!f.form->close());
        QVERIFY(f.form->isVisible());
        QVERIFY(f.form->isMinimized());
        // Declared minimisable to the window manager, or it would ignore the request.
        QVERIFY(f.form->windowHandle()->flags() & Qt::WindowMinimizeButtonHint);
        QVERIFY(!f.form->hasEnded());

        f.form->showNormal();
        f.fakes.tray.available = true;
        QVERIFY(!f.form->close());
        QVERIFY(f.form->isHidden());
        QVERIFY(f.fakes.tray.present);
    }
};

QTEST_MAIN(TestForm1Tray)
#include "tst_form1_tray.moc"
