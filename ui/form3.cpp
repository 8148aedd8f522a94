#include "ui/form3.h"

#include "core/dayslot.h"
#include "core/waketimefields.h"
#include "ui/digitsonlyfilter.h"
#include "ui/form1.h"
#include "ui/layout.h"
#include "ui/screenreader.h"
#include "ui/selectallonfocus.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

using layout::named;
using layout::place;

// Without a parent: a child window would be disabled together with the main window.
Form3::Form3(Form1& main)
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_main(main)
{
    setObjectName(QStringLiteral("Form3"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ustaw budzenie"));
    setWindowIcon(main.windowIcon());
    buildControls();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

Form3::~Form3() = default;

void Form3::buildControls()
{
    setFixedSize(layout::px(2880), layout::px(1770));
    setFont(layout::dialogFont(8.25));
    setStyleSheet(QStringLiteral("QCheckBox { spacing: 3px; } QLineEdit { padding: 0px; }"));
    auto* digitsOnly = new DigitsOnlyFilter(this);
    auto* selectAll = new SelectAllOnFocus(this);

    Frame1 = named<QGroupBox>(this, QStringLiteral("Frame1"));
    place(Frame1, 120, 0, 1695, 1335);
    const auto caption = [&](const QString& name, const QString& text, int top) {
        auto* label = named<QLabel>(Frame1, name, text);
        place(label, 120, top, 855, 255);
        return label;
    };
    const auto field = [&](const QString& name, int top) {
        auto* box = named<QLineEdit>(Frame1, name);
        box->setAlignment(Qt::AlignCenter);
        box->setMaxLength(2);
        box->installEventFilter(digitsOnly);
        box->installEventFilter(selectAll);
        place(box, 1200, top, 375, 285);
        return box;
    };
    Label1 = caption(QStringLiteral("Label1"), QStringLiteral("Godzina:"), 240);
    Label2 = caption(QStringLiteral("Label2"), QStringLiteral("Minuta:"), 600);
    Label3 = caption(QStringLiteral("Label3"), QStringLiteral("Sekunda:"), 960);
    Text1 = field(QStringLiteral("Text1"), 240);
    Text2 = field(QStringLiteral("Text2"), 600);
    Text3 = field(QStringLiteral("Text3"), 960);

    Check1 = named<QCheckBox>(this, QStringLiteral("Check1"), QStringLiteral("Nie budź tego dnia"));
    QPalette red = Check1->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    Check1->setPalette(red);
    Check1->setToolTip(QStringLiteral("Zaznacz żeby wyłączyć budzenie w tym dniu"));
    place(Check1, 120, 1440, 1695, 255);

    // Neither is the default or the cancel button: Enter and Escape press nothing.
    Command1 = named<QPushButton>(this, QStringLiteral("Command1"), QStringLiteral("OK"));
    Command1->setAutoDefault(false);
    place(Command1, 1920, 120, 855, 375);
    Command2 = named<QPushButton>(this, QStringLiteral("Command2"), QStringLiteral("Anuluj"));
    Command2->setAutoDefault(false);
    place(Command2, 1920, 600, 855, 375);

    // Below the dialog's area: the index of the day being edited.
    numerek = named<QLineEdit>(this, QStringLiteral("numerek"));
    numerek->setReadOnly(true);
    place(numerek, 2280, 1800, 495, 285);
    numerek->hide();

    // Named for screen readers: the fields by their captions, the frame (which has no title) by
    // what it holds, and the day's index, kept out of the user's sight, left out.
    screenreader::leaveOut(numerek);
    Frame1->setAccessibleName(QStringLiteral("Godzina budzenia"));
    const auto tell = [](QLineEdit* box, QLabel* caption, const QString& description) {
        caption->setBuddy(box);
        box->setAccessibleName(caption->text().remove(QLatin1Char(':')));
        box->setAccessibleDescription(description);
    };
    tell(Text1, Label1, QStringLiteral("Godzina budzenia, od 0 do 23"));
    tell(Text2, Label2, QStringLiteral("Minuta, od 0 do 59"));
    tell(Text3, Label3, QStringLiteral("Sekunda, od 0 do 59"));
    Check1->setAccessibleDescription(Check1->toolTip());
    Command1->setAccessibleDescription(
        QStringLiteral("Zapisuje godzinę budzenia i włączenie dnia, zamyka okienko"));
    Command2->setAccessibleDescription(QStringLiteral("Zamyka okienko bez zmian"));

    setTabOrder(Text1, Text2);
    setTabOrder(Text2, Text3);
    setTabOrder(Text3, Check1);
    setTabOrder(Check1, Command1);
    setTabOrder(Command1, Command2);
    // A new editor opens in the hour field.
    Text1->setFocus();

    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form3::Command2_Click);
}

void Form3::open(int index)
{
    numerek->setText(QString::number(index));
    const core::WakeTimeFields fields = core::splitWakeTime(m_main.wakeTime(index));
    Text1->setText(fields.hour);
    Text2->setText(fields.minute);
    Text3->setText(fields.second);
    Check1->setChecked(m_main.daySwitch(index) != core::kSwitchOn);
    // A refill of the open editor keeps the field with the focus ready to be typed over.
    if (auto* box = qobject_cast<QLineEdit*>(focusWidget()))
        SelectAllOnFocus::selectAll(box);
    m_main.editorOpening();
    show();
    activateWindow();
}

void Form3::Command1_Click()
{
    const int index = numerek->text().toInt();
    m_main.setDay(index, {core::editedWakeTime({Text1->text(), Text2->text(), Text3->text()}),
                          Check1->isChecked() ? core::kSwitchOff : core::kSwitchOn});
    m_main.Command2_Click();
    // The focus stays where it is: the next opening starts on the OK button.
    leave();
}

void Form3::Command2_Click()
{
    // So the next opening starts in the hour field.
    Text1->setFocus();
    leave();
}

void Form3::closeEvent(QCloseEvent* event)
{
    leave();
    event->accept();
    Q_EMIT closedForGood();
}

void Form3::leave()
{
    m_main.editorClosed();
    hide();
    // A hidden main window stays hidden: it is not the one to take the focus then.
    if (m_main.isVisible())
        m_main.activateWindow();
}
