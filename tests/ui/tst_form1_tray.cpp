#include "core/appversion.h"
#include "support/formfixture.h"
#include "ui/form2.h"
#include "ui/form3.h"

#include <QApplication>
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
        const auto actions = menu->actions();
        for (const QAction* action : actions) {
            items.append({action->objectName(),
                          action->isSeparator() ? QStringLiteral("-") : action->text()});
            QVERIFY(action->isEnabled() && action->isVisible());
            QVERIFY(action->shortcut().isEmpty());
        }
        const QList<QPair<QString, QString>> expected{
            {"mnucisz", "UCISZ"},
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
        QCOMPARE(menu->defaultAction(), actions.first());

        QMenu* days = actions[2]->menu();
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
            QCOMPARE(f.fakes.messages.shown.size(), boxTitle.isEmpty() ? 0 : choice);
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
        QCOMPARE(f.fakes.messages.shown.size(), 2);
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
