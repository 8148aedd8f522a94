/*
 * Checks, through Qt's accessibility interface, what a screen reader would be told about the main
 * window, the day editor and the tray menu, and how the day boxes answer keys. Each test builds a
 * fresh Fixture on FakeServices, which loads and shows Form1. It then either finds a control by
 * object name and compares its accessible name, role and description with a data row, or walks the
 * accessible tree with reachable() and unnamed(). The editor is opened the way the tray menu opens
 * it, through d1_Click, and found among the top-level widgets. Each test that opens it deletes it.
 */
#include "fakes/services.h"
#include "ui/form1.h"
#include "ui/form3.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The main window on a stored week with the schedule shown and Saturday switched off, a few
// seconds before a wake time; its tray menu handed to a panel that shows it.
struct Fixture
{
    // Must be declared before form. Members are built in order and form is given fakes.services();
    // they are destroyed in reverse, so form goes first.
    FakeServices fakes;
    std::unique_ptr<Form1> form;

    // kind is stored under rodzaj before load. An empty kind leaves the list with no entry chosen,
    // which noShownControlIsNameless relies on.
    explicit Fixture(const QString& kind = QStringLiteral("Dźwięk zegarnika"))
    {
        // Every day gets 06:30:00, so the next wake is ten seconds after the fake clock's
        // 06:29:50.
        for (int day = 1; day <= 7; ++day)
            fakes.store.write(QStringLiteral("dzien%1").arg(day), QStringLiteral("06:30:00"));
        // The value that aDaySwitchedOffIsSaidInWords also reads as off, for the day at index 5.
        fakes.store.write(QStringLiteral("dzien6Działa"), QStringLiteral("255"));
        fakes.store.write(QStringLiteral("widok"), QStringLiteral("1"));
        fakes.store.write(QStringLiteral("rodzaj"), kind);
        fakes.clock.set(QDateTime(QDate(2026, 12, 7), QTime(6, 29, 50)));
        // trayMenuItems reads the menu from fakes.tray.menu and fails when it is null.
        fakes.tray.panelShowsMenu = true;
        form = std::make_unique<Form1>(fakes.services());
        if (!form->load())
            qFatal("load failed");
        form->show();
        // Tests that press keys still wait for the window to become active before they do.
        form->activateWindow();
    }

    // The editor of a day, opened as the tray menu opens it.
    Form3* openEditor(int index)
    {
        // index counts from 0. The first Form3 among the top-level widgets is returned, or null
        // when none was made.
        form->d1_Click(index);
        const auto windows = QApplication::topLevelWidgets();
        for (auto* window : windows) {
            if (auto* editor = qobject_cast<Form3*>(window))
                return editor;
        }
        return nullptr;
    }
};

// A null object gives null, which the callers' QVERIFY then catches.
QAccessibleInterface* told(QObject* object)
{
    return object ? QAccessible::queryAccessibleInterface(object) : nullptr;
}

// What a screen reader is told, walking down from a window: the objects it reaches.
QList<QObject*> reachable(QAccessibleInterface* root)
{
    // Depth-first and pre-order. A child without an interface is skipped along with its subtree.
    // Unlike unnamed(), invisible children are included.
    QList<QObject*> found;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child)
            continue;
        found.append(child->object());
        found.append(reachable(child));
    }
    return found;
}

// Every shown control under root that a screen reader would announce without a name.
QStringList unnamed(QAccessibleInterface* root)
{
    // An invisible child is skipped together with its whole subtree, and an interface without an
    // object is listed as "?". The result holds object names, so a failing QCOMPARE prints which
    // controls lack a name.
    QStringList found;
    for (int i = 0; i < root->childCount(); ++i) {
        QAccessibleInterface* child = root->child(i);
        if (!child || child->state().invisible)
            continue;
        if (child->text(QAccessible::Name).trimmed().isEmpty())
            found.append(child->object() ? child->object()->objectName() : QStringLiteral("?"));
        found.append(unnamed(child));
    }
    return found;
}

// The columns shared by the three control tables.
void addColumns()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    // A part of what it says besides its name; empty: it needs no more.
    QTest::addColumn<QString>("describes");
}

void row(const QString& object, const QString& name, QAccessible::Role role,
         const QString& describes = {})
{
    // The object name is also the row's tag, so a failing row is named by its control.
    QTest::newRow(qPrintable(object)) << object << name << int(role) << describes;
}

// Name and role must match exactly, while the description only has to contain describes. An empty
// describes is contained in any text, so such a row checks no description.
void verifyTold(QObject* object, const QString& name, int role, const QString& describes)
{
    QAccessibleInterface* iface = told(object);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(iface->role(), QAccessible::Role(role));
    const QString description = iface->text(QAccessible::Description);
    QVERIFY2(description.contains(describes), qPrintable(description));
}

// Indexed 0 to 6 in the order of the d1_, Label1_ and mnud_ objects.
const QString kDayNames[] = {
    QStringLiteral("Poniedziałek"), QStringLiteral("Wtorek"), QStringLiteral("Środa"),
    QStringLiteral("Czwartek"),     QStringLiteral("Piątek"), QStringLiteral("Sobota"),
    QStringLiteral("Niedziela"),
};

} // namespace

// What a screen reader says of every control of the three windows and of the tray menu, read
// through Qt's accessibility interface, the one the desktop's bridge (AT-SPI) reads.
class TestAccessibleNames final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void mainWindowControls_data()
    {
        addColumns();
        // The window's description must contain "Budzik".
        row(QStringLiteral("Form1"), QStringLiteral("Zegarnik"), QAccessible::Client,
            QStringLiteral("Budzik"));
        row(QStringLiteral("Frame3"), QStringLiteral("Wybierz rodzaj budzenia"),
            QAccessible::Grouping);
        // On Linux a list is named by its chosen entry, and labelled by its frame.
        row(QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika"), QAccessible::ComboBox,
            QStringLiteral("MP3"));
        row(QStringLiteral("path"), QStringLiteral("Plik dźwięku budzenia"),
            QAccessible::EditableText, QStringLiteral("Ścieżka"));
        row(QStringLiteral("browse"), QStringLiteral("Wybierz plik dźwięku"), QAccessible::Button,
            QStringLiteral("okno wyboru pliku"));
        row(QStringLiteral("hearit"), QStringLiteral("Odtwórz dźwięk na próbę"),
            QAccessible::Button, QStringLiteral("raz"));
        row(QStringLiteral("cbpowtorz"), QStringLiteral("Powtórz po"), QAccessible::RadioButton,
            QStringLiteral("co tyle minut"));
        row(QStringLiteral("Text2"), QStringLiteral("Powtórz po – minuty"),
            QAccessible::EditableText, QStringLiteral("od 1 do 99"));
        row(QStringLiteral("Label6"), QStringLiteral("minut"), QAccessible::StaticText);
        row(QStringLiteral("cbucisz"), QStringLiteral("Ucisz po"), QAccessible::RadioButton,
            QStringLiteral("po tylu minutach"));
        row(QStringLiteral("Text1"), QStringLiteral("Ucisz po – minuty"), QAccessible::EditableText,
            QStringLiteral("od 1 do 99"));
        row(QStringLiteral("Label5"), QStringLiteral("minut"), QAccessible::StaticText);
        row(QStringLiteral("Option1"), QStringLiteral("Brak dodatkowych zadań"),
            QAccessible::RadioButton, QStringLiteral("30 minut"));
        row(QStringLiteral("Command1"), QStringLiteral("UCISZ"), QAccessible::Button,
            QStringLiteral("Wycisza dzwoniący budzik; po dzwonieniu naciska go też Enter. Klawisz "
                           "D w czasie dzwonienia włącza drzemkę: budzik zadzwoni znowu za 10 "
                           "minut"));
        row(QStringLiteral("Command3"), QStringLiteral("Wyłącz zegarnik"), QAccessible::Button,
            QStringLiteral("potwierdzeniu"));
        row(QStringLiteral("Check1"), QStringLiteral("Pokaż/Ukryj zaplanowane budzenie"),
            QAccessible::CheckBox, QStringLiteral("każdy dzień"));
        row(QStringLiteral("Frame1"), QStringLiteral("Zaplanowane budzenie"),
            QAccessible::Grouping);
        // Index 5 is the day the fixture switched off: its label gains the switched-off suffix and
        // its box says it won't ring.
        for (int i = 0; i < 7; ++i) {
            const bool off = i == 5;
            row(QStringLiteral("Label1_%1").arg(i),
                kDayNames[i] + (off ? QStringLiteral(" – budzenie wyłączone") : QString()),
                QAccessible::StaticText, QStringLiteral("Dwukrotne kliknięcie"));
            row(QStringLiteral("d1_%1").arg(i),
                kDayNames[i] + QStringLiteral(" – godzina budzenia"), QAccessible::EditableText,
                off ? QStringLiteral("W tym dniu budzik nie dzwoni. Spacja")
                    : QStringLiteral("Spacja albo kliknięcie otwiera okienko „Ustaw budzenie”"));
        }
        row(QStringLiteral("Frame2"), QStringLiteral("Polecamy"), QAccessible::Grouping);
        row(QStringLiteral("Label2"),
            QStringLiteral("odwiedź stronę programu i dowiedz się więcej"), QAccessible::StaticText,
            QStringLiteral("przeglądarce"));
    }
    // "Form1" stands for the window itself; any other name is looked up among its descendants.
    void mainWindowControls()
    {
        QFETCH(QString, object);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, describes);
        Fixture f;
        QObject* found =
            object == QLatin1String("Form1") ? f.form.get() : f.form->findChild<QObject*>(object);
        QVERIFY2(found, qPrintable(object));
        // A failed check inside verifyTold returns only from verifyTold, but QTest still marks the
        // row as failed.
        verifyTold(found, name, role, describes);
        // Reached from the window, as a screen reader walks it.
        if (found != f.form.get())
            QVERIFY(reachable(told(f.form.get())).contains(found));
    }

    void editorControls_data()
    {
        addColumns();
        row(QStringLiteral("Form3"), QStringLiteral("Ustaw budzenie"), QAccessible::Client);
        row(QStringLiteral("Frame1"), QStringLiteral("Godzina budzenia"), QAccessible::Grouping);
        row(QStringLiteral("Text1"), QStringLiteral("Godzina"), QAccessible::EditableText,
            QStringLiteral("od 0 do 23"));
        row(QStringLiteral("Text2"), QStringLiteral("Minuta"), QAccessible::EditableText,
            QStringLiteral("od 0 do 59"));
        row(QStringLiteral("Text3"), QStringLiteral("Sekunda"), QAccessible::EditableText,
            QStringLiteral("od 0 do 59"));
        row(QStringLiteral("Check1"), QStringLiteral("Nie budź tego dnia"), QAccessible::CheckBox,
            QStringLiteral("wyłączyć budzenie"));
        row(QStringLiteral("Command1"), QStringLiteral("OK"), QAccessible::Button,
            QStringLiteral("Zapisuje"));
        row(QStringLiteral("Command2"), QStringLiteral("Anuluj"), QAccessible::Button,
            QStringLiteral("bez zmian"));
    }
    void editorControls()
    {
        QFETCH(QString, object);
        QFETCH(QString, name);
        QFETCH(int, role);
        QFETCH(QString, describes);
        Fixture f;
        // Opened for the day at index 2, and deleted at the end so no editor outlives the fixture.
        Form3* editor = f.openEditor(2);
        QVERIFY(editor);
        QObject* found =
            object == QLatin1String("Form3") ? editor : editor->findChild<QObject*>(object);
        QVERIFY2(found, qPrintable(object));
        verifyTold(found, name, role, describes);
        if (found != editor)
            QVERIFY(reachable(told(editor)).contains(found));
        delete editor;
    }

    void trayMenuItems_data()
    {
        addColumns();
        // In a "menu " row the rest names the menu object; "mnu" alone stands for the tray's top
        // menu.
        row(QStringLiteral("menu mnu"), QStringLiteral("Zegarnik"), QAccessible::PopupMenu);
        row(QStringLiteral("menu mnuzmiana"), QStringLiteral("Ustaw budzenie"),
            QAccessible::PopupMenu);
        row(QStringLiteral("mnucisz"), QStringLiteral("UCISZ"), QAccessible::MenuItem);
        row(QStringLiteral("mnudrzemka"), QStringLiteral("Drzemka"), QAccessible::MenuItem);
        row(QStringLiteral("mnupomin"), QStringLiteral("Pomiń najbliższe budzenie (pn 06:30:00)"),
            QAccessible::MenuItem);
        row(QStringLiteral("showapp"), QStringLiteral("Pokaż/Ukryj zegarnik"),
            QAccessible::MenuItem);
        row(QStringLiteral("mnuzmiana"), QStringLiteral("Ustaw budzenie"), QAccessible::MenuItem);
        for (int i = 0; i < 7; ++i)
            row(QStringLiteral("mnud_%1").arg(i), kDayNames[i], QAccessible::MenuItem);
        // Separators are expected to have an empty name.
        row(QStringLiteral("see"), QString(), QAccessible::Separator);
        row(QStringLiteral("mnabout"), QStringLiteral("O programie..."), QAccessible::MenuItem);
        row(QStringLiteral("mnpomoc"), QStringLiteral("Strona programu"), QAccessible::MenuItem);
        row(QStringLiteral("rateme"), QStringLiteral("Wystaw komentarz"), QAccessible::MenuItem);
        row(QStringLiteral("mnnowa"), QStringLiteral("Nowa wersja?"), QAccessible::MenuItem);
        row(QStringLiteral("sep"), QString(), QAccessible::Separator);
        row(QStringLiteral("exitapp"), QStringLiteral("Wyłącz zegarnik"), QAccessible::MenuItem);
    }
    // The describes column is not fetched: menu items are checked for name and role only.
    void trayMenuItems()
    {
        QFETCH(QString, object);
        QFETCH(QString, name);
        QFETCH(int, role);
        Fixture f;
        // The fixture set panelShowsMenu, so the fake tray is expected to hold the menu by now.
        QMenu* menu = f.fakes.tray.menu;
        QVERIFY2(menu, "the panel got no menu");
        // mid(5) drops the "menu " prefix; "menu mnuzmiana", for example, looks up the QMenu named
        // mnuzmiana.
        if (object.startsWith(QLatin1String("menu "))) {
            QMenu* shown =
                object == QLatin1String("menu mnu") ? menu : menu->findChild<QMenu*>(object.mid(5));
            QAccessibleInterface* iface = told(shown);
            QVERIFY(iface);
            QCOMPARE(iface->text(QAccessible::Name), name);
            QCOMPARE(iface->role(), QAccessible::Role(role));
            return;
        }
        // An item is told as its menu's child: found by walking the menu and its submenu.
        QAccessibleInterface* item = nullptr;
        // Breadth-first over the accessible tree: every child that has children is queued, so
        // submenus at any depth are searched. Within one menu the last matching child wins, and
        // the search ends after the menu where a match turned up.
        QList<QAccessibleInterface*> menus{told(menu)};
        while (!menus.isEmpty() && !item) {
            QAccessibleInterface* current = menus.takeFirst();
            for (int i = 0; i < current->childCount(); ++i) {
                QAccessibleInterface* child = current->child(i);
                if (child && child->object() && child->object()->objectName() == object)
                    item = child;
                if (child && child->childCount() > 0)
                    menus.append(child);
            }
        }
        QVERIFY2(item, qPrintable(object));
        QCOMPARE(item->text(QAccessible::Name), name);
        QCOMPARE(item->role(), QAccessible::Role(role));
    }

    // A control added later without a name shows up here, in any of the windows.
    void noShownControlIsNameless_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("built-in sound") << QStringLiteral("Dźwięk zegarnika");
        // The list without an entry, the file's box and buttons shown.
        QTest::newRow("no kind chosen") << QString();
    }
    // Checked three times: the main window as loaded, again after Check1 switches the view, and
    // the first day's editor.
    void noShownControlIsNameless()
    {
        QFETCH(QString, kind);
        Fixture f(kind);
        QCOMPARE(unnamed(told(f.form.get())), QStringList());
        // Also with the recommendation shown instead of the week.
        f.form->findChild<QCheckBox*>(QStringLiteral("Check1"))->click();
        QCOMPARE(unnamed(told(f.form.get())), QStringList());
        Form3* editor = f.openEditor(0);
        QVERIFY(editor);
        QCOMPARE(unnamed(told(editor)), QStringList());
        delete editor;
    }

    // The focus target below the window is nothing a person meets: no screen reader hears of it
    // and Tab passes it by, while the program still moves the focus there.
    void fokaIsLeftOutOfTheTreeAndTheTabChain()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        auto* foka = f.form->findChild<QPushButton*>(QStringLiteral("foka"));
        QVERIFY(foka);
        QAccessibleInterface* window = told(f.form.get());
        QVERIFY(!reachable(window).contains(foka));
        // Also not a direct child, so the window has no index for it.
        QCOMPARE(window->indexOfChild(told(foka)), -1);
        // The other hidden controls of the window are still told (as not shown).
        QVERIFY(reachable(window).contains(f.form->findChild<QObject*>(QStringLiteral("d1_0"))));

        // Tab from the start round the whole chain: never on foka, every day's box on the way.
        QSet<QWidget*> visited;
        // The start is wherever the focus sits once the window is active.
        QWidget* start = QApplication::focusWidget();
        QVERIFY(start);
        // 40 presses is a cap. The loop ends when focus comes back to start; if it never does, the
        // QCOMPARE below fails.
        for (int press = 0; press < 40; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QVERIFY2(focus != foka, qPrintable(QStringLiteral("Tab %1 went to foka").arg(press)));
            if (focus == start)
                break;
            visited.insert(focus);
        }
        QCOMPARE(QApplication::focusWidget(), start);
        for (int i = 0; i < 7; ++i)
            QVERIFY(visited.contains(f.form->findChild<QWidget*>(QStringLiteral("d1_%1").arg(i))));

        // Code can still focus foka; only Tab skips it.
        foka->setFocus();
        QCOMPARE(QApplication::focusWidget(), foka);
        // Focus is on foka, yet the accessible window reports no focused child, since foka is not
        // in its tree.
        QCOMPARE(window->focusChild(), nullptr);
    }

    // Space on a day's box opens its editor as a click does; so does Enter, until a ring has made
    // "UCISZ" the window's default button: from then on Enter presses that.
    void keysOnADayBox_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<bool>("afterRing");
        QTest::addColumn<bool>("opens");
        // Columns: key, modifiers, whether a ring came first, whether the editor opens.
        QTest::newRow("Space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << false << true;
        QTest::newRow("Enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << false << true;
        QTest::newRow("keypad Enter")
            << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << false << true;
        QTest::newRow("Space after a ring")
            << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true << true;
        QTest::newRow("Enter after a ring")
            << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true << false;
        QTest::newRow("Ctrl+Space")
            << int(Qt::Key_Space) << Qt::KeyboardModifiers(Qt::ControlModifier) << false << false;
        QTest::newRow("a letter") << int(Qt::Key_A) << Qt::KeyboardModifiers() << false << false;
    }
    void keysOnADayBox()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(bool, afterRing);
        QFETCH(bool, opens);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        auto* ucisz = f.form->findChild<QPushButton*>(QStringLiteral("Command1"));
        auto* box = f.form->findChild<QLineEdit*>(QStringLiteral("d1_3"));
        QVERIFY(ucisz && box);
        QSignalSpy pressed(ucisz, &QPushButton::clicked);
        if (afterRing) {
            // Five ms after the 06:30:00 wake. Calling Timer1_Timer directly runs one tick, which
            // must leave UCISZ as the default button.
            f.fakes.clock.set(QDateTime(QDate(2026, 12, 7), QTime(6, 30, 0, 5)));
            f.form->Timer1_Timer();
            QVERIFY(ucisz->isDefault());
        }
        // TabFocusReason gives the box focus as if it were reached by keyboard.
        box->setFocus(Qt::TabFocusReason);
        QTest::keyClick(box, Qt::Key(key), modifiers);
        // Runs posted events, so whatever the key press queued has taken effect before the windows
        // are searched.
        QCoreApplication::sendPostedEvents();
        Form3* editor = nullptr;
        const auto windows = QApplication::topLevelWidgets();
        for (auto* window : windows) {
            // Only a visible Form3 counts; when there are several, the last one found is used.
            if (auto* shown = qobject_cast<Form3*>(window); shown && shown->isVisible())
                editor = shown;
        }
        QCOMPARE(editor != nullptr, opens);
        if (editor) {
            // Thursday's: its day index is what the editor writes back on OK.
            auto* hour = editor->findChild<QLineEdit*>(QStringLiteral("Text1"));
            QVERIFY(hour);
            // Hour 05 with the minute and second kept gives 05:30:00 in d1_3 after OK.
            hour->setText(QStringLiteral("05"));
            auto* ok = editor->findChild<QPushButton*>(QStringLiteral("Command1"));
            QVERIFY(ok);
            ok->click();
            QCOMPARE(box->text(), QStringLiteral("05:30:00"));
            delete editor;
        }
        // Exactly one press, and only from Enter after a ring; every other row leaves UCISZ
        // unclicked.
        QCOMPARE(pressed.count(), afterRing && key == Qt::Key_Return ? 1 : 0);
        // A row that opened the editor changed the time to 05:30:00 above; any other row leaves
        // the loaded 06:30:00.
        QCOMPARE(box->text() == QLatin1String("06:30:00"), !opens);
    }

    // The switch a red name shows is said in words, and follows the switch.
    void aDaySwitchedOffIsSaidInWords()
    {
        Fixture f;
        auto* label = f.form->findChild<QObject*>(QStringLiteral("Label1_0"));
        auto* box = f.form->findChild<QObject*>(QStringLiteral("d1_0"));
        QVERIFY(label && box);
        // setDaySwitch takes a day index and a value. Per the checks below, 255 and 0 read as off
        // and -2147483630 as on.
        f.form->setDaySwitch(0, 255);
        QCOMPARE(told(label)->text(QAccessible::Name),
                 QStringLiteral("Poniedziałek – budzenie wyłączone"));
        QVERIFY(told(box)->text(QAccessible::Description).contains(QStringLiteral("nie dzwoni")));
        // Any colour but the one of "on" means off.
        f.form->setDaySwitch(0, 0);
        QVERIFY(told(box)->text(QAccessible::Description).contains(QStringLiteral("nie dzwoni")));
        f.form->setDaySwitch(0, -2147483630);
        // With the on value, the suffix is gone from the label's name and the box's description no
        // longer mentions not ringing.
        QCOMPARE(told(label)->text(QAccessible::Name), QStringLiteral("Poniedziałek"));
        QVERIFY(!told(box)->text(QAccessible::Description).contains(QStringLiteral("nie dzwoni")));
        QCOMPARE(told(box)->text(QAccessible::Name),
                 QStringLiteral("Poniedziałek – godzina budzenia"));
    }
};

// QTEST_MAIN creates the QApplication the widgets need. Unlike ZEGARNIK_X_DISPLAY_TEST_MAIN, it
// starts no private display.
QTEST_MAIN(TestAccessibleNames)
#include "tst_accessible_names.moc"
