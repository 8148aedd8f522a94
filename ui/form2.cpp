/*
 * Builds the notification-area menu that Form2 carries. Each item is an action with an object
 * name, and triggering it either calls a public procedure of the main window or emits one of
 * Form2's signals for the web items. Drzemka and the skip item come from addPlanItems, which keeps
 * their state following the alarm. The "Ustaw budzenie" submenu opens the wake-time editor for day
 * 0..6. popupMenu only shows the menu built in the constructor.
 */
#include "ui/form2.h"

#include "core/dayslot.h"
#include "ui/form1.h"
#include "ui/layout.h"
#include "ui/planitems.h"

#include <QMenu>

namespace {

QAction* namedAction(QMenu* menu, const QString& name, const QString& caption)
{
    // addAction makes the menu the action's parent, so the action lives as long as the menu.
    auto* action = menu->addAction(caption);
    action->setObjectName(name);
    return action;
}

QAction* namedSeparator(QMenu* menu, const QString& name)
{
    auto* action = menu->addSeparator();
    action->setObjectName(name);
    return action;
}

} // namespace

Form2::Form2(Form1& main, const AlarmClock& alarm)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), m_main(main)
{
    setObjectName(QStringLiteral("Form2"));
    // The numbers are twips turned into pixels by layout::px: for example 120 gives (120 + 7) / 15
    // = 8 and 795 gives 53.
    setGeometry(layout::px(120), layout::px(405), layout::px(795), layout::px(195));

    // Parented to Form2, so the menu and all its actions go when Form2 is destroyed.
    mnu = new QMenu(QStringLiteral("menu"), this);
    mnu->setObjectName(QStringLiteral("mnu"));
    // Its title is never shown; a screen reader would say it.
    mnu->setAccessibleName(QStringLiteral("Zegarnik"));
    mnucisz = namedAction(mnu, QStringLiteral("mnucisz"), QStringLiteral("UCISZ"));
    // Drawn bold. A person woken by the alarm reaches for the icon as often as for the window:
    // it silences as the window's "UCISZ" does.
    mnu->setDefaultAction(mnucisz);
    connect(mnucisz, &QAction::triggered, this, [this] { m_main.Command1_Click(); });
    // addPlanItems ties both items to the alarm's signals with the skip item as context, so their
    // text and enabled state follow rings, silences and plan changes.
    const PlanItems plans =
        addPlanItems(mnu, alarm, QStringLiteral("mnudrzemka"), QStringLiteral("mnupomin"));
    mnudrzemka = plans.snooze;
    mnupomin = plans.skip;
    connect(mnudrzemka, &QAction::triggered, this, [this] { m_main.Drzemka_Click(); });
    connect(mnupomin, &QAction::triggered, this, [this] { m_main.Pomin_Click(); });
    showapp = namedAction(mnu, QStringLiteral("showapp"), QStringLiteral("Pokaż/Ukryj zegarnik"));
    mnuzmiana = new QMenu(QStringLiteral("Ustaw budzenie"), mnu);
    mnuzmiana->setObjectName(QStringLiteral("mnuzmiana"));
    mnuzmiana->setAccessibleName(mnuzmiana->title());
    // The submenu's item in the parent menu carries the same name as the submenu, so a search by
    // name finds it too.
    mnuzmiana->menuAction()->setObjectName(QStringLiteral("mnuzmiana"));
    mnu->addMenu(mnuzmiana);
    for (int i = 0; i < core::kDaysPerWeek; ++i) {
        mnud[size_t(i)] =
            namedAction(mnuzmiana, QStringLiteral("mnud_%1").arg(i), core::dayName(i));
        // i is captured by value: each day item calls d1_Click with its own index.
        connect(mnud[size_t(i)], &QAction::triggered, this, [this, i] { m_main.d1_Click(i); });
    }
    see = namedSeparator(mnu, QStringLiteral("see"));
    mnabout = namedAction(mnu, QStringLiteral("mnabout"), QStringLiteral("O programie..."));
    mnpomoc = namedAction(mnu, QStringLiteral("mnpomoc"), QStringLiteral("Strona programu"));
    rateme = namedAction(mnu, QStringLiteral("rateme"), QStringLiteral("Wystaw komentarz"));
    mnnowa = namedAction(mnu, QStringLiteral("mnnowa"), QStringLiteral("Nowa wersja?"));
    sep = namedSeparator(mnu, QStringLiteral("sep"));
    exitapp = namedAction(mnu, QStringLiteral("exitapp"), QStringLiteral("Wyłącz zegarnik"));

    connect(showapp, &QAction::triggered, this, [this] { m_main.toggleVisibility(); });
    // These four items do no work here; whoever connects Form2's signals decides what happens.
    connect(mnabout, &QAction::triggered, this, &Form2::aboutRequested);
    connect(mnpomoc, &QAction::triggered, this, &Form2::programPageRequested);
    connect(rateme, &QAction::triggered, this, &Form2::commentPageRequested);
    connect(mnnowa, &QAction::triggered, this, &Form2::updateCheckRequested);
    connect(exitapp, &QAction::triggered, this, [this] { m_main.Command3_Click(); });
}

Form2::~Form2() = default;

void Form2::popupMenu(const QPoint& pos)
{
    // popup returns at once; the chosen item acts later through its connection.
    mnu->popup(pos);
}
