/*
 * Tests the wake-time editor (Form3) that the main window opens for one day: its layout, which
 * fields it fills from the stored week, what its OK writes to the main window and the store, and
 * how each way of closing it leaves the main window's enabled state and focus. Fixture, built on
 * FormFixture, starts the main window on a week with every day at one time plus any extra stored
 * keys. Its helpers open the editor with a click on a day's box or through the tray menu, find the
 * editor among the top-level widgets and look up its controls by object name. Each slot builds its
 * own Fixture, and cleanup deletes any editor left over so the next slot starts with none.
 */
#include "support/formfixture.h"
#include "ui/form3.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <memory>

namespace {

// A main window shown on a stored week, and the editor it opens.
struct Fixture : FormFixture
{
    // Every day at time (none: a first run), then the given keys.
    explicit Fixture(const QString& time = QStringLiteral("06:30:00"),
                     const QMap<QString, QString>& stored = {})
        : FormFixture(storedWeek(time, stored))
    {
        // Asks for activation so the main window can hold the focus before a test acts; slots that
        // depend on it still wait with qWaitForWindowActive.
        form->activateWindow();
    }

    // Builds the stored values the fixture starts from; the day keys come from weekAt and the
    // extra keys go on top.
    static QMap<QString, QString> storedWeek(const QString& time,
                                             const QMap<QString, QString>& stored)
    {
        // An empty time stores no day values at all, which is the first-run case the placeholder
        // tests use.
        QMap<QString, QString> values = time.isEmpty() ? QMap<QString, QString>{} : weekAt(time);
        // QMap::insert of a map overwrites equal keys, so a given key such as "dzien6" replaces
        // that day's value from weekAt.
        values.insert(stored);
        return values;
    }

    // The editor that is open (or the last one, hidden), never one destroyed by its close box.
    static Form3* editor()
    {
        // Objects queued by deleteLater are destroyed first, so an editor closed with its close
        // box drops out of the top-level list before the search.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const auto windows = QApplication::topLevelWidgets();
        for (auto* window : windows) {
            // qobject_cast yields null for the main window and other widgets, so the first Form3
            // found is returned, hidden or not.
            if (auto* form3 = qobject_cast<Form3*>(window))
                return form3;
        }
        return nullptr;
    }

    // Looks a control up by object name in the current editor; a missing editor or control stops
    // the whole run with qFatal rather than handing a null pointer to the caller.
    template <typename T> static T* control(const char* name)
    {
        Form3* form3 = editor();
        auto* widget = form3 ? form3->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        if (!widget)
            qFatal("no editor control %s", name);
        return widget;
    }

    static QLineEdit* field(const char* name) { return control<QLineEdit>(name); }

    // The user clicks the day's box in the main window.
    void clickDay(int index)
    {
        // Day boxes are numbered from 0, while store keys count from 1: clickDay(5) edits "dzien6"
        // and clickDay(3) edits "dzien4".
        QTest::mouseClick(form->findChild<QLineEdit*>(QStringLiteral("d1_%1").arg(index)),
                          Qt::LeftButton);
        // The click reaches the window once the box has handled the release.
        QCoreApplication::sendPostedEvents();
    }

    // The user picks the day in the tray menu.
    void pickDayInTray(int index)
    {
        // The fake tray sends its message, and the code then expects the tray menu as the active
        // popup, with one action per day named "mnud_" plus the index.
        fakes.tray.send(516);
        auto* item = QApplication::activePopupWidget()
                         ? QApplication::activePopupWidget()->findChild<QAction*>(
                               QStringLiteral("mnud_%1").arg(index))
                         : nullptr;
        if (!item)
            qFatal("no open tray menu with day %d", index);
        // The menu is closed before the action fires, so the editor opens with no popup left over
        // it.
        QApplication::activePopupWidget()->close();
        item->trigger();
    }

    // Focus, select all, then type, so the text replaces the field's whole content; with an empty
    // text the selection stays and the old digits remain, which is why one test presses Backspace
    // afterwards.
    static void retype(const char* name, const QString& text)
    {
        QLineEdit* box = field(name);
        box->setFocus();
        box->selectAll();
        QTest::keyClicks(box, text);
    }
};

} // namespace

// The wake-time editor: what it shows, what its OK writes and how every way out leaves the
// main window.
class TestForm3Editor final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // OK and Cancel only hide the editor, so it is deleted here; editor() returning null makes
    // this a no-op.
    void cleanup() { delete Fixture::editor(); }

    // Opens Monday's editor and checks its window, captions, fields, buttons and tab order.
    void windowAndControls()
    {
        Fixture f;
        f.clickDay(0);
        Form3* form3 = Fixture::editor();
        QVERIFY(form3);
        QVERIFY(form3->isVisible());
        QCOMPARE(form3->windowTitle(), QStringLiteral("Ustaw budzenie"));
        QCOMPARE(form3->size(), QSize(192, 118));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(form3->minimumSize(), form3->maximumSize());
        QVERIFY(!(form3->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(form3->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(form3->windowFlags() & Qt::WindowCloseButtonHint);
        // Not a child of the main window, which is disabled meanwhile.
        QVERIFY(form3->isEnabled());
        QVERIFY(!f.form->isEnabled());

        const QList<std::pair<const char*, const char*>> captions{
            {"Label1", "Godzina:"}, {"Label2", "Minuta:"}, {"Label3", "Sekunda:"}};
        for (const auto& [name, text] : captions)
            QCOMPARE(Fixture::control<QLabel>(name)->text(), QString::fromUtf8(text));
        for (const char* name : {"Text1", "Text2", "Text3"}) {
            QLineEdit* box = Fixture::field(name);
            QCOMPARE(box->maxLength(), 2);
            QCOMPARE(box->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
            QCOMPARE(box->parentWidget()->objectName(), QStringLiteral("Frame1"));
        }
        auto* check = Fixture::control<QCheckBox>("Check1");
        QCOMPARE(check->text(), QStringLiteral("Nie budź tego dnia"));
        QCOMPARE(check->toolTip(), QStringLiteral("Zaznacz żeby wyłączyć budzenie w tym dniu"));
        QCOMPARE(check->palette().color(QPalette::WindowText), QColor(255, 0, 0));
        auto* ok = Fixture::control<QPushButton>("Command1");
        auto* cancel = Fixture::control<QPushButton>("Command2");
        QCOMPARE(ok->text(), QStringLiteral("OK"));
        QCOMPARE(cancel->text(), QStringLiteral("Anuluj"));
        // Neither button is a default or auto-default button, so Enter in the dialog presses
        // nothing.
        QVERIFY(!ok->isDefault() && !ok->autoDefault());
        QVERIFY(!cancel->isDefault() && !cancel->autoDefault());
        // The hidden read-only "numerek" field carries the index of the day being edited.
        QVERIFY(Fixture::field("numerek")->isHidden());
        QVERIFY(Fixture::field("numerek")->isReadOnly());

        // The tab order of the table: the three fields, the box, OK, Cancel.
        QList<QString> order;
        QWidget* widget = Fixture::field("Text1");
        // Each round records one widget and then steps on; the inner loop skips widgets without
        // tab focus and hidden ones such as "numerek", so six rounds list the six reachable
        // controls.
        for (int i = 0; i < 6; ++i, widget = widget->nextInFocusChain()) {
            while (!(widget->focusPolicy() & Qt::TabFocus) || widget->isHidden())
                widget = widget->nextInFocusChain();
            order << widget->objectName();
        }
        QCOMPARE(order,
                 (QList<QString>{"Text1", "Text2", "Text3", "Check1", "Command1", "Command2"}));
    }

    // Rows store a time and a switch for day index 5 under "dzien6" and "dzien6Działa".
    void opensWithTheDaysFields_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("storedSwitch");
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<bool>("dayOff");
        // Switch texts "255" and "0" both open with the box checked, and "-2147483630" opens it
        // unchecked.
        QTest::newRow("set and on") << "06:30:15"
                                    << "-2147483630" << QStringList{"06", "30", "15"} << false;
        QTest::newRow("off red") << "06:30:15"
                                 << "255" << QStringList{"06", "30", "15"} << true;
        QTest::newRow("off black") << "06:30:15"
                                   << "0" << QStringList{"06", "30", "15"} << true;
        // The fields are expected to hold characters 0–1, 3–4 and 6–7 of the stored text: "7:30"
        // gives "7:", "0" and an empty second.
        QTest::newRow("short form") << "7:30"
                                    << "-2147483630" << QStringList{"7:", "0", ""} << false;
    }
    void opensWithTheDaysFields()
    {
        QFETCH(QString, stored);
        QFETCH(QString, storedSwitch);
        QFETCH(QStringList, fields);
        QFETCH(bool, dayOff);
        // Only day 5 is overridden; the other days keep 06:30:00.
        Fixture f(QStringLiteral("06:30:00"), {{QStringLiteral("dzien6"), stored},
                                               {QStringLiteral("dzien6Działa"), storedSwitch}});
        f.clickDay(5);
        // The editor reports the 0-based day index, not the store key's number.
        QCOMPARE(Fixture::field("numerek")->text(), QStringLiteral("5"));
        QCOMPARE(Fixture::field("Text1")->text(), fields[0]);
        QCOMPARE(Fixture::field("Text2")->text(), fields[1]);
        QCOMPARE(Fixture::field("Text3")->text(), fields[2]);
        QCOMPARE(Fixture::control<QCheckBox>("Check1")->isChecked(), dayOff);
    }

    // On a first run the editor shows the placeholder parts, and confirming them stores midnight
    // with the switch on.
    void placeholderDayBecomesMidnightAndOn()
    {
        // An empty time makes storedWeek start with no day keys, so each day reads as "gg:mm:ss".
        Fixture f{QString()}; // first run: every day "gg:mm:ss"
        f.clickDay(0);
        QCOMPARE(Fixture::field("Text1")->text(), QStringLiteral("gg"));
        QCOMPARE(Fixture::field("Text2")->text(), QStringLiteral("mm"));
        QCOMPARE(Fixture::field("Text3")->text(), QStringLiteral("ss"));
        QVERIFY(!Fixture::control<QCheckBox>("Check1")->isChecked());
        QTest::mouseClick(Fixture::control<QPushButton>("Command1"), Qt::LeftButton);
        QCOMPARE(f.form->wakeTime(0), QStringLiteral("00:00:00"));
        // The switch is compared as qint32; its decimal text is the "-2147483630" other tests
        // store.
        QCOMPARE(f.form->daySwitch(0), qint32(0x80000012));
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien1")), QStringLiteral("00:00:00"));
        // The days nobody confirmed stay unset.
        QCOMPARE(f.form->wakeTime(1), QStringLiteral("gg:mm:ss"));
    }

    // Out-of-range or missing parts store 00:00:00 instead of the typed time.
    void okWritesTheTypedTime_data()
    {
        QTest::addColumn<QString>("hour");
        QTest::addColumn<QString>("minute");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("text");
        // Single digits are padded: 7, 5 and 3 become "07:05:03".
        QTest::newRow("7 5 3") << "7"
                               << "5"
                               << "3"
                               << "07:05:03";
        QTest::newRow("two digits each") << "23"
                                         << "59"
                                         << "58"
                                         << "23:59:58";
        // An hour of 25 or a second of 60 is out of range, and the whole time falls back to
        // "00:00:00".
        QTest::newRow("hour 25") << "25"
                                 << "5"
                                 << "3"
                                 << "00:00:00";
        QTest::newRow("second 60") << "1"
                                   << "2"
                                   << "60"
                                   << "00:00:00";
        QTest::newRow("emptied minute") << "7"
                                        << ""
                                        << "3"
                                        << "00:00:00";
    }
    void okWritesTheTypedTime()
    {
        QFETCH(QString, hour);
        QFETCH(QString, minute);
        QFETCH(QString, second);
        QFETCH(QString, text);
        Fixture f;
        f.clickDay(3);
        Fixture::retype("Text1", hour);
        Fixture::retype("Text2", minute);
        // retype with an empty text leaves "30" selected; Backspace removes the selection, so the
        // minute field ends empty.
        if (minute.isEmpty())
            QTest::keyClick(Fixture::field("Text2"), Qt::Key_Backspace);
        Fixture::retype("Text3", second);
        QTest::mouseClick(Fixture::control<QPushButton>("Command1"), Qt::LeftButton);
        QCOMPARE(f.form->wakeTime(3), text);
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien4")), text);
        // The day before the edited one keeps its stored time, so OK writes only the day it was
        // opened for.
        QCOMPARE(f.form->wakeTime(2), QStringLiteral("06:30:00"));
    }

    // Rows give a stored switch, whether the box is clicked, and the switch OK must write.
    void checkBoxSetsTheSwitch_data()
    {
        QTest::addColumn<QString>("storedSwitch");
        QTest::addColumn<bool>("toggle");
        QTest::addColumn<qint32>("code");
        // "0" opens the box checked, and a checked box is written as 255, so an untouched "0"
        // becomes 255.
        QTest::newRow("black off stays off, turns red") << "0" << false << qint32(255);
        QTest::newRow("on switched off") << "-2147483630" << true << qint32(255);
        QTest::newRow("red off switched on") << "255" << true << qint32(0x80000012);
        QTest::newRow("on stays on") << "-2147483630" << false << qint32(0x80000012);
    }
    void checkBoxSetsTheSwitch()
    {
        QFETCH(QString, storedSwitch);
        QFETCH(bool, toggle);
        QFETCH(qint32, code);
        Fixture f(QStringLiteral("06:30:00"), {{QStringLiteral("dzien3Działa"), storedSwitch}});
        f.clickDay(2);
        if (toggle)
            QTest::mouseClick(Fixture::control<QCheckBox>("Check1"), Qt::LeftButton);
        QTest::mouseClick(Fixture::control<QPushButton>("Command1"), Qt::LeftButton);
        QCOMPARE(f.form->daySwitch(2), code);
        // The store holds QString::number of the qint32, so 0x80000012 is written as
        // "-2147483630".
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien3Działa")), QString::number(code));
    }

    // OK, Cancel and the close box, with the main window shown or hidden in the tray.
    void everyWayOut_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("mainShown");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("nextFocus");
        // Each way out is run once with the main window shown and once with it hidden in the tray.
        for (const bool shown : {true, false}) {
            const char* where = shown ? "main shown" : "main hidden";
            // OK keeps the retyped hour "9", so the day becomes "09:30:00"; Cancel and the close
            // box leave "06:30:00".
            QTest::addRow("ok, %s", where) << "ok" << shown << "09:30:00"
                                           << "Command1";
            QTest::addRow("cancel, %s", where) << "cancel" << shown << "06:30:00"
                                               << "Text1";
            QTest::addRow("close box, %s", where) << "close" << shown << "06:30:00"
                                                  << "Text1";
        }
    }
    void everyWayOut()
    {
        QFETCH(QString, way);
        QFETCH(bool, mainShown);
        QFETCH(QString, written);
        QFETCH(QString, nextFocus);
        Fixture f;
        // Closing the main window hides it to the tray instead of quitting, so the editor can only
        // be reached from the tray menu.
        if (!mainShown)
            f.form->close();
        QCOMPARE(f.form->isVisible(), mainShown);
        if (mainShown)
            f.clickDay(1);
        else
            f.pickDayInTray(1);
        QPointer<Form3> first = Fixture::editor();
        QVERIFY(first && first->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(first));
        QCOMPARE(Fixture::field("numerek")->text(), QStringLiteral("1"));
        // The main window stays disabled while the editor is open, whether shown or hidden.
        QVERIFY(!f.form->isEnabled());
        QCOMPARE(f.form->isVisible(), mainShown);
        // The commit count before editing; only OK may add exactly one.
        const int commits = f.fakes.store.commits;

        Fixture::retype("Text1", QStringLiteral("9"));
        if (way == QLatin1String("ok"))
            QTest::mouseClick(Fixture::control<QPushButton>("Command1"), Qt::LeftButton);
        else if (way == QLatin1String("cancel"))
            QTest::mouseClick(Fixture::control<QPushButton>("Command2"), Qt::LeftButton);
        else
            QVERIFY(first->close());

        QVERIFY(f.form->isEnabled());
        QCOMPARE(f.form->isVisible(), mainShown);
        QCOMPARE(f.form->wakeTime(1), written);
        QCOMPARE(f.fakes.store.commits, commits + (way == QLatin1String("ok") ? 1 : 0));
        // The focus returns through the window system, so QTRY_COMPARE polls until it arrives.
        if (mainShown)
            QTRY_COMPARE(QGuiApplication::focusWindow(), f.form->windowHandle());

        // OK and Cancel keep the dialog for the next opening; the close box destroys it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(first.isNull(), way == QLatin1String("close"));
        if (first)
            QVERIFY(first->isHidden());
        if (mainShown)
            f.clickDay(1);
        else
            f.pickDayInTray(1);
        Form3* second = Fixture::editor();
        QVERIFY(second);
        // A hidden editor is reused for the next opening rather than a new one being created.
        if (first)
            QCOMPARE(second, first.data());
        QVERIFY(QTest::qWaitForWindowActive(second));
        // The reopened editor puts the focus on OK after an OK, and on the hour field after Cancel
        // or the close box.
        QCOMPARE(second->focusWidget()->objectName(), nextFocus);
        // Every opening refills the fields.
        QCOMPARE(Fixture::field("Text1")->text(), written.left(2));
    }

    // Opening another day while the editor is open discards the unconfirmed edits and refills
    // every field for the new day.
    void secondDayRefillsTheOpenEditor()
    {
        Fixture f(QStringLiteral("06:30:00"),
                  {{QStringLiteral("dzien5"), QStringLiteral("05:45:10")},
                   {QStringLiteral("dzien5Działa"), QStringLiteral("255")}});
        f.clickDay(0);
        // These edits to day 0 are never confirmed, and the assertions below show they are
        // dropped.
        Fixture::retype("Text1", QStringLiteral("11"));
        QTest::mouseClick(Fixture::control<QCheckBox>("Check1"), Qt::LeftButton);

        // Day index 4 reads "dzien5", stored as 05:45:10 with switch "255".
        f.pickDayInTray(4);
        QCOMPARE(Fixture::field("numerek")->text(), QStringLiteral("4"));
        QCOMPARE(Fixture::field("Text1")->text(), QStringLiteral("05"));
        QCOMPARE(Fixture::field("Text2")->text(), QStringLiteral("45"));
        QCOMPARE(Fixture::field("Text3")->text(), QStringLiteral("10"));
        QVERIFY(Fixture::control<QCheckBox>("Check1")->isChecked());

        // Only the minute changes, so OK writes "05:07:10" and the still-checked box writes 255.
        Fixture::retype("Text2", QStringLiteral("7"));
        QTest::mouseClick(Fixture::control<QPushButton>("Command1"), Qt::LeftButton);
        QCOMPARE(f.form->wakeTime(4), QStringLiteral("05:07:10"));
        QCOMPARE(f.form->daySwitch(4), qint32(255));
        QCOMPARE(f.form->wakeTime(0), QStringLiteral("06:30:00"));
        QCOMPARE(f.form->daySwitch(0), qint32(0x80000012));
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien1")), QStringLiteral("06:30:00"));
    }

    // Opens Sunday's editor and checks that keys typed into the hour field are filtered and that
    // Return, Enter and Escape close nothing.
    void enterAndEscapePressNothing()
    {
        Fixture f;
        f.clickDay(6);
        Form3* form3 = Fixture::editor();
        QVERIFY(QTest::qWaitForWindowActive(form3));
        const int commits = f.fakes.store.commits;
        QLineEdit* hour = Fixture::field("Text1");
        hour->setFocus();
        hour->selectAll();
        // Letters, blanks and Escape are dropped by the field; digits and backspace work.
        QTest::keyClicks(hour, QStringLiteral("a x"));
        QTest::keyClick(hour, Qt::Key_Escape);
        QTest::keyClicks(hour, QStringLiteral("81"));
        QTest::keyClick(hour, Qt::Key_Backspace);
        QCOMPARE(hour->text(), QStringLiteral("8"));
        // Each of the three targets gets Return, Enter and Escape while focused.
        for (QWidget* target : {static_cast<QWidget*>(hour),
                                static_cast<QWidget*>(Fixture::control<QPushButton>("Command1")),
                                static_cast<QWidget*>(Fixture::control<QPushButton>("Command2"))}) {
            target->setFocus();
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            QTest::keyClick(target, Qt::Key_Escape);
        }
        // Escape sent to the dialog itself does not close it either.
        QTest::keyClick(form3, Qt::Key_Escape);
        QVERIFY(form3->isVisible());
        QVERIFY(!f.form->isEnabled());
        QCOMPARE(f.form->wakeTime(6), QStringLiteral("06:30:00"));
        // No key reached OK, so nothing was committed and day 6 keeps 06:30:00.
        QCOMPARE(f.fakes.store.commits, commits);
    }

    // Opens Wednesday's editor and checks that a field selects its whole text when it takes the
    // focus.
    void fieldSelectsItsTextOnFocus()
    {
        Fixture f;
        f.clickDay(2);
        Form3* form3 = Fixture::editor();
        QVERIFY(QTest::qWaitForWindowActive(form3));
        // The first opening starts in the hour field, ready to be typed over.
        QLineEdit* hour = Fixture::field("Text1");
        QCOMPARE(form3->focusWidget(), hour);
        QCOMPARE(hour->selectedText(), QStringLiteral("06"));
        QLineEdit* second = Fixture::field("Text3");
        // A focus change that is neither Tab nor a mouse click still selects the text: "00" here.
        second->setFocus(Qt::OtherFocusReason);
        QCOMPARE(second->selectedText(), QStringLiteral("00"));
        // The selected "00" is typed over, leaving only "4".
        QTest::keyClicks(second, QStringLiteral("4"));
        QCOMPARE(second->text(), QStringLiteral("4"));
    }

    // A person clicks into each field, wherever in its text, and types: the typed value replaces
    // the field's, also in the hour field that had the focus already when the editor opened.
    void clickIntoEachFieldAndType()
    {
        // First run, so the fields start as "gg", "mm" and "ss".
        Fixture f{QString()};
        f.clickDay(3);
        QVERIFY(QTest::qWaitForWindowActive(Fixture::editor()));
        const QList<std::pair<const char*, QString>> typed = {{"Text1", QStringLiteral("07")},
                                                              {"Text2", QStringLiteral("30")},
                                                              {"Text3", QStringLiteral("15")}};
        for (const auto& [name, digits] : typed) {
            QLineEdit* box = Fixture::field(name);
            // The click lands just right of the middle, inside the text, yet the first click still
            // selects all of it.
            QTest::mouseClick(box, Qt::LeftButton, {},
                              QPoint(box->width() / 2 + 2, box->height() / 2));
            QCOMPARE(box->selectedText(), box->text());
            QTest::keyClicks(box, digits);
            QCOMPARE(box->text(), digits);
        }
        // A second click places the cursor, as in any field.
        QLineEdit* second = Fixture::field("Text3");
        // The field already has the focus, so this click clears the selection and places the
        // cursor.
        QTest::mouseClick(second, Qt::LeftButton, {},
                          QPoint(second->width() / 2, second->height() / 2));
        QVERIFY(!second->hasSelectedText());
        QTest::mouseClick(Fixture::control<QPushButton>("Command1"), Qt::LeftButton);
        // The three typed parts are joined as "07:30:15" for day index 3, stored under "dzien4".
        QCOMPARE(f.form->wakeTime(3), QStringLiteral("07:30:15"));
        QCOMPARE(f.fakes.store.read(QStringLiteral("dzien4")), QStringLiteral("07:30:15"));
    }

    // Keys as X11 delivers them to the field: Delete and Shift+Delete bring the DEL control
    // code, the arrows, Home, End and Shift+Insert no text, the Ctrl shortcuts their control
    // codes. None of them types, so the filter lets all of them do their work.
    void editingKeysPassTheFilter_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("cursor");
        // The field holds "12" with the cursor between the digits, or the "2" selected; the
        // clipboard holds "9".
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        // From "12" with the cursor at 1, Delete removes the "2", leaving "1" with the cursor at
        // 1; Backspace removes the "1", leaving "2" at 0.
        QTest::newRow("Delete") << int(Qt::Key_Delete) << none << "\x7f" << false << "1" << 1;
        QTest::newRow("keypad Delete")
            << int(Qt::Key_Delete) << int(Qt::KeypadModifier) << "\x7f" << false << "1" << 1;
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << "\b" << false << "2" << 0;
        QTest::newRow("Left") << int(Qt::Key_Left) << none << "" << false << "12" << 0;
        QTest::newRow("Right") << int(Qt::Key_Right) << none << "" << false << "12" << 2;
        QTest::newRow("Home") << int(Qt::Key_Home) << none << "" << false << "12" << 0;
        QTest::newRow("End") << int(Qt::Key_End) << none << "" << false << "12" << 2;
        // With the "2" selected and "9" on the clipboard, pasting replaces it: "19", cursor at 2.
        QTest::newRow("Ctrl+V") << int(Qt::Key_V) << ctrl << "\x16" << true << "19" << 2;
        QTest::newRow("Shift+Insert") << int(Qt::Key_Insert) << shift << "" << true << "19" << 2;
        // Cutting the selected "2" leaves "1" and puts "2" on the clipboard, which the test
        // checks.
        QTest::newRow("Ctrl+X") << int(Qt::Key_X) << ctrl << "\x18" << true << "1" << 1;
        QTest::newRow("Shift+Delete") << int(Qt::Key_Delete) << shift << "\x7f" << true << "1" << 1;
        // Select-all leaves the text as it is, with the cursor at the end, 2.
        QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << "\x01" << false << "12" << 2;
        // A digit replaces the selection: "17"; a letter, a space or Escape is dropped and the
        // selection stays, so the cursor reports 2.
        QTest::newRow("a digit") << int(Qt::Key_7) << none << "7" << true << "17" << 2;
        QTest::newRow("a letter") << int(Qt::Key_A) << none << "a" << true << "12" << 2;
        QTest::newRow("a space") << int(Qt::Key_Space) << none << " " << true << "12" << 2;
        QTest::newRow("Escape") << int(Qt::Key_Escape) << none << "\x1b" << true << "12" << 2;
    }
    void editingKeysPassTheFilter()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        QFETCH(bool, selected);
        QFETCH(QString, expected);
        QFETCH(int, cursor);
        // 12:00:00 makes the hour field hold "12".
        Fixture f(QStringLiteral("12:00:00"));
        f.clickDay(0);
        QVERIFY(QTest::qWaitForWindowActive(Fixture::editor()));
        QGuiApplication::clipboard()->setText(QStringLiteral("9"));
        QLineEdit* hour = Fixture::field("Text1");
        // The editor opens with the hour field focused, so key events sent to it act as typed
        // keys.
        QCOMPARE(QApplication::focusWidget(), hour);
        if (selected)
            hour->setSelection(1, 1);
        else
            hour->setCursorPosition(1);
        // Events are built by hand so each key carries exactly the text a row gives, as X11
        // delivers it, instead of the text QTest would add.
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(hour, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), text);
        QApplication::sendEvent(hour, &release);
        QCOMPARE(hour->text(), expected);
        QCOMPARE(hour->cursorPosition(), cursor);
        // Only the two cutting rows change the clipboard, so only they check it.
        if (QTest::currentDataTag() == QLatin1String("Ctrl+X") ||
            QTest::currentDataTag() == QLatin1String("Shift+Delete"))
            QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("2"));
    }

    // The main window's control that had the focus has it again when the editor closes, as the
    // day's box that opened it does for the next key; a ring meanwhile gives it to "UCISZ".
    void focusGoesBackWhereItWas_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("ring");
        QTest::addColumn<QString>("focus");
        // "space" opens the editor with Space in a focused day box, "click" with the mouse, "tray"
        // from the tray menu while the main window's "Check1" has the focus.
        QTest::newRow("Tuesday by Space, OK") << 1 << "space" << "ok" << false << "d1_1";
        QTest::newRow("Friday by Space, Anuluj") << 4 << "space" << "cancel" << false << "d1_4";
        QTest::newRow("Sunday by a click, close box") << 6 << "click" << "close" << false << "d1_6";
        QTest::newRow("the tray menu, OK") << 3 << "tray" << "ok" << false << "Check1";
        // With a ring during the edit, the focus goes to the main window's "Command1", which
        // became its default button.
        QTest::newRow("a ring meanwhile, OK") << 2 << "space" << "ok" << true << "Command1";
        QTest::newRow("a ring meanwhile, close box")
            << 2 << "space" << "close" << true << "Command1";
    }
    void focusGoesBackWhereItWas()
    {
        QFETCH(int, day);
        QFETCH(QString, opener);
        QFETCH(QString, way);
        QFETCH(bool, ring);
        QFETCH(QString, focus);
        // The fake clock stands at 12:00:00; the week rings half a minute later.
        Fixture f(QStringLiteral("12:00:30"),
                  {{QStringLiteral("rodzaj"), QStringLiteral("Dźwięk zegarnika")},
                   {QStringLiteral("widok"), QStringLiteral("1")}});
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        // The day's box is found by its "d1_" name; it must be visible to take the focus.
        auto* box = f.child<QLineEdit>(qPrintable(QStringLiteral("d1_%1").arg(day)));
        QVERIFY(box->isVisible());
        if (opener == QLatin1String("space")) {
            // A Tab focus reason gives the box the focus as keyboard navigation would.
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Space);
            // Posted events are flushed so the editor opened by Space exists before it is looked
            // up.
            QCoreApplication::sendPostedEvents();
        } else if (opener == QLatin1String("click")) {
            f.clickDay(day);
        } else {
            f.child<QCheckBox>("Check1")->setFocus(Qt::TabFocusReason);
            f.pickDayInTray(day);
        }
        QPointer<Form3> form3 = Fixture::editor();
        QVERIFY(form3 && form3->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(form3));
        QCOMPARE(Fixture::field("numerek")->text(), QString::number(day));
        Fixture::retype("Text1", QStringLiteral("9"));
        if (ring) {
            // The clock moves 5 ms past the wake second and one timer tick runs directly, which
            // rings the alarm.
            f.fakes.clock.set(QDateTime(f.fakes.clock.now().date(), QTime(12, 0, 30, 5)));
            f.form->Timer1_Timer();
            QVERIFY(f.child<QPushButton>("Command1")->isDefault());
            // Past the wake second: the main window's activation must not ring it once more.
            f.fakes.clock.set(QDateTime(f.fakes.clock.now().date(), QTime(12, 0, 31, 5)));
        }
        if (way == QLatin1String("ok"))
            QTest::mouseClick(Fixture::control<QPushButton>("Command1"), Qt::LeftButton);
        else if (way == QLatin1String("cancel"))
            QTest::mouseClick(Fixture::control<QPushButton>("Command2"), Qt::LeftButton);
        else
            QVERIFY(form3->close());

        // The focus comes back asynchronously, so the window is awaited before the focused widget
        // is read.
        QTRY_COMPARE(QGuiApplication::focusWindow(), f.form->windowHandle());
        const QWidget* now = QApplication::focusWidget();
        QCOMPARE(now ? now->objectName() : QStringLiteral("<none>"), focus);
    }

    // The main window's activation runs again when the focus comes back from the editor, but not
    // when it comes from another window.
    void focusBackFromEditorActivatesMainWindow()
    {
        // The stored "mp3wav" path is what the main window shows in its "path" field.
        Fixture f(QStringLiteral("06:30:00"),
                  {{QStringLiteral("rodzaj"), QStringLiteral("Plik MP3/WAV/MID")},
                   {QStringLiteral("mp3wav"), QStringLiteral("/a.mp3")}});
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        auto* path = f.form->findChild<QLineEdit*>(QStringLiteral("path"));

        // A second top-level window takes the focus from the main window.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        // The store changes while another window is active; activating the main window from there
        // must neither add the tray icon again nor reload the path.
        f.fakes.store.write(QStringLiteral("mp3wav"), QStringLiteral("/b.mp3"));
        const int adds = f.fakes.tray.adds;
        f.form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.form.get()));
        QCOMPARE(f.fakes.tray.adds, adds);
        QCOMPARE(path->text(), QStringLiteral("/a.mp3"));

        f.clickDay(0);
        QVERIFY(QTest::qWaitForWindowActive(Fixture::editor()));
        QTest::mouseClick(Fixture::control<QPushButton>("Command2"), Qt::LeftButton);
        // After Cancel the main window's activation runs once: the tray icon is added again and
        // the path is read anew.
        QTRY_COMPARE(f.fakes.tray.adds, adds + 1);
        // As the store answers, which comes after the activation.
        QTRY_COMPARE(path->text(), QStringLiteral("/b.mp3"));
        QCOMPARE(QGuiApplication::focusWindow(), f.form->windowHandle());
        // Once only, however long the window keeps the focus.
        QTest::qWait(50);
        QCOMPARE(f.fakes.tray.adds, adds + 1);
    }
};

// QTEST_MAIN creates the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestForm3Editor)
#include "tst_form3_editor.moc"
