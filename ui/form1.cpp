#include "ui/form1.h"

#include "alarm/alarmclock.h"
#include "core/appinfo.h"
#include "core/plans.h"
#include "core/settingskeys.h"
#include "core/soundkind.h"
#include "core/storedsettings.h"
#include "core/traymessage.h"
#include "platform/filedialog.h"
#include "platform/messagebox.h"
#include "platform/random.h"
#include "platform/singleinstance.h"
#include "platform/trayicon.h"
#include "platform/windowtitle.h"
#include "ui/checkstate.h"
#include "ui/extratasks.h"
#include "ui/form2.h"
#include "ui/form3.h"
#include "ui/layout.h"
#include "ui/planitems.h"
#include "ui/recommendationspanel.h"
#include "ui/schedulepanel.h"
#include "ui/screenreader.h"
#include "ui/soundchoice.h"
#include "ui/viewcheckbox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

using core::StoredSettings;
using layout::named;
using layout::place;

namespace {

Services withMessages(Services services, platform::MessageBox* messages)
{
    services.messages = messages;
    return services;
}

} // namespace

Form1::Form1(const Services& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_boxes(services.messages), m_services(withMessages(services, &m_boxes)),
      m_webBoxes(m_boxes, this), m_web(m_services, m_webBoxes, this), m_live(new QObject(this))
{
    setObjectName(QStringLiteral("Form1"));
    m_week = new WeekModel(this);
    // Ticking from creation; nothing is handled before the event loop runs, after the load.
    m_alarm = new AlarmClock(m_services, *m_week, this);
    buildControls();
    connectParts();
    nameForScreenReaders();
    useWithoutMouse();
}

Form1::~Form1()
{
    delete m_form3;
}

void Form1::buildControls()
{
    setFixedSize(layout::px(4200), layout::px(4170));
    setFont(layout::dialogFont(8.25));
    // The classic layout leaves a caption a few pixels beside its indicator, and a text box
    // little room around its text.
    setStyleSheet(
        QStringLiteral("QRadioButton, QCheckBox { spacing: 3px; } QLineEdit { padding: 0px; }"));

    m_sound = new SoundChoice(*m_alarm, *m_services.fileDialog, this);
    m_tasks = new ExtraTasks(this);

    Command1 = named<QPushButton>(this, QStringLiteral("Command1"), QStringLiteral("UCISZ"));
    Command1->setFont(layout::dialogFont(8.25, true));
    place(Command1, 2400, 1080, 1695, 615);
    Command3 =
        named<QPushButton>(this, QStringLiteral("Command3"), QStringLiteral("Wyłącz zegarnik"));
    place(Command3, 2400, 1800, 1695, 375);

    Check1 = new ViewCheckBox(QStringLiteral("Pokaż/Ukryj zaplanowane budzenie"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    screenreader::tell(Check1, Check1->text(),
                       QStringLiteral("Pokazuje godzinę budzenia na każdy dzień tygodnia "
                                      "zamiast polecanego programu"));
    place(Check1, 120, 2280, 3975, 255);

    m_schedule = new SchedulePanel(*m_week, this);

    m_recommendations = new RecommendationsPanel(*m_services.shell, *m_services.web, this);
    m_recommendations->raise();

    // Out of sight below the client area: a focus target, and the apply button nobody presses.
    foka = named<QPushButton>(this, QStringLiteral("foka"));
    place(foka, 2040, 5400, 375, 375);
    m_sound->setFocusSink(foka);
    Command2 = named<QPushButton>(this, QStringLiteral("Command2"), QStringLiteral("OK"));
    place(Command2, 1080, 6000, 495, 360);
    Command2->hide();

    setTabOrder(Command1, Command3);
    setTabOrder(Command3, m_sound->findChild<QWidget*>(QStringLiteral("rodzaj")));
    // Enter presses the button that has the focus, as on any desktop dialog.
    Command1->setAutoDefault(true);
    Command3->setAutoDefault(true);
}

// Everything that reaches the window goes through m_live, which the end deletes.
void Form1::connectParts()
{
    QObject* live = m_live;
    connect(m_sound, &SoundChoice::kindPicked, live, [this] { m_sound->applyKind(); });
    connect(m_sound, &SoundChoice::browseClicked, live, [this] { browse_Click(); });
    connect(m_sound, &SoundChoice::previewClicked, live, [this] { m_sound->preview(); });
    connect(m_sound, &SoundChoice::choiceMade, live, [this] { SaveSettings(); });
    connect(m_schedule, &SchedulePanel::dayClicked, live, [this](int i) { d1_Click(i); });
    connect(m_schedule, &SchedulePanel::dayDoubleClicked, live, [this](int i) { toggleDay(i); });
    connect(Command1, &QPushButton::clicked, live, [this] { Command1_Click(); });
    connect(Command2, &QPushButton::clicked, live, [this] { Command2_Click(); });
    connect(Command3, &QPushButton::clicked, live, [this] { Command3_Click(); });
    connectCheckState(Check1, live, [this] { Check1_Click(); });
    connect(m_recommendations, &RecommendationsPanel::linkClicked, live,
            [this] { m_recommendations->openPage(); });

    // The user's choices of sound and task go into the model, where the alarm reads them.
    const auto feedSound = [this] { m_week->setSound(m_sound->kind(), m_sound->file()); };
    const auto feedTask = [this] { m_week->setExtraTask(m_tasks->task(), m_tasks->minutes()); };
    connect(m_sound, &SoundChoice::changed, live, feedSound);
    connect(m_tasks, &ExtraTasks::changed, live, feedTask);
    feedSound();
    feedTask();

    connect(m_alarm, &AlarmClock::ticked, live, [this](const QDateTime& now) {
        m_services.title->set(*this, core::timeText(now.time()) + core::kTitleSuffix);
    });
    connect(m_alarm, &AlarmClock::ringStarted, live, [this] { ringStarted(); });
    connect(m_alarm, &AlarmClock::silenced, live, [this] { silenced(); });
    connect(m_alarm, &AlarmClock::plansChanged, live, [this] { SaveSettings(); });
    connect(m_alarm, &AlarmClock::nextAlarmChanged, live, [this] { showNextAlarm(); });
    connect(m_alarm, &AlarmClock::soundMissing, live, [this](AlarmClock::Missing what) {
        m_services.messages->show(
            this,
            what == AlarmClock::Missing::BuiltInSound
                ? QStringLiteral("Nie znaleziono pliku dźwięku zegarnika!")
                : QStringLiteral("Nie znaleziono pliku mp3/wav/mid wybranego jako dźwięk "
                                 "zegarnika!"),
            QStringLiteral("Błąd"), platform::MessageBox::ErrorOk);
    });

    connect(m_alarm, &AlarmClock::previewFailed, live, [this] { previewFailed(); });

    connect(m_services.tray, &platform::TrayIcon::mouseMessage, live,
            [this](int code) { trayMouseMessage(code); });
    connect(m_services.tray, &platform::TrayIcon::menuWanted, live,
            [this] { m_services.tray->setMenu(form2().menu()); });
    connect(m_services.tray, &platform::TrayIcon::availabilityChanged, live,
            [this] { trayAvailabilityChanged(); });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, live,
            [this](QWindow* window) { followActiveWindow(window); });
}

bool Form1::load()
{
    if (!m_services.instance->claim())
        return false;

    m_recommendations->draw(m_services.random->next());
    restore(StoredSettings::load(*m_services.store));
    SaveSettings();
    showNextAlarm();

    // Only a file that would ring: with the built-in kind the stored file stays unopened.
    m_alarm->prepare(m_week->kind() == core::kKindFile ? m_week->file() : QString());

    m_tasks->switchFieldsOff();

    Command1->setFocus();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    return true;
}

// Each setter runs the control's own change handling: the kind change, the view's frames.
void Form1::restore(const StoredSettings& stored)
{
    // The plans first: the wake helper is then never armed for a wake time skipped.
    m_alarm->restorePlans(stored.snooze, stored.skipped, stored.soundFile);
    m_week->setWeek(stored.week);
    m_sound->restore(stored.kind, stored.soundFile);
    Check1->setView(stored.view);
}

StoredSettings Form1::settings() const
{
    return {m_week->week(), m_week->kind(),     m_week->file(),
            Check1->view(), m_alarm->snoozed(), m_alarm->skippedWakeTime()};
}

void Form1::SaveSettings()
{
    ++m_saves;
    settings().save(*m_services.store);
}

void Form1::readStored(const QStringList& keys, std::function<void(const Values&)> apply)
{
    if (m_ended)
        return;
    const quint64 saves = m_saves;
    m_services.store->readLater(keys, m_live,
                                [this, saves, apply = std::move(apply)](const Values& values) {
                                    if (!m_ended && m_saves == saves)
                                        apply(values);
                                });
}

void Form1::previewFailed()
{
    // A person who hears the beep must not think it the file.
    m_services.messages->show(this,
                              QStringLiteral("Nie można odtworzyć wybranego pliku. Zamiast niego "
                                             "zagra wbudowany dźwięk zegarnika."),
                              QStringLiteral("Błąd"), platform::MessageBox::ErrorOk);
    // The program may have ended under the box, or a ring begun that keeps its own sound.
    if (!m_ended && !m_alarm->isRinging())
        m_sound->previewBuiltIn();
}

void Form1::Check1_Click()
{
    showFrames();
    // Read from the file rather than taken from the day boxes: the view box shows the week as
    // stored, so a hand edit of the settings file made while the program runs shows here, and a
    // day whose switch is missing from the file is written back as on.
    readStored(StoredSettings::weekKeys(), [this](const Values& values) {
        m_week->setWeek(StoredSettings::weekFrom(values, *m_services.store));
    });
}

void Form1::showFrames()
{
    if (Check1->checkState() == Qt::Checked) {
        m_schedule->show();
        m_recommendations->hide();
    }
    if (Check1->checkState() == Qt::Unchecked) {
        m_schedule->hide();
        m_recommendations->show();
    }
}

void Form1::setWakeTime(int index, const QString& text)
{
    setDay(index, {text, daySwitch(index)});
}

void Form1::setDaySwitch(int index, qint32 code)
{
    setDay(index, {wakeTime(index), code});
}

void Form1::toggleDay(int index)
{
    setDaySwitch(index, core::toggledSwitch(daySwitch(index)));
    // Saved at once: a switch shown but not stored would be lost at the next restore.
    SaveSettings();
}

void Form1::Command2_Click()
{
    if (m_ended)
        return;
    m_week->normaliseWakeTimes();
    SaveSettings();
    // The week just saved is the one shown: read back, it would come out the same.
    showFrames();
}

void Form1::Command3_Click()
{
    if (m_ended)
        return;
    const int answer =
        m_services.messages->show(this, QStringLiteral("Czy na pewno chcesz wyłączyć program?"),
                                  core::kTitle, platform::MessageBox::QuestionYesNo);
    SaveSettings();
    if (answer == platform::MessageBox::Yes) {
        m_services.tray->remove();
        endAtOnce();
    }
}

void Form1::Drzemka_Click()
{
    if (!m_ended)
        m_alarm->snooze();
}

void Form1::Pomin_Click()
{
    if (!m_ended)
        m_alarm->toggleSkip();
}

void Form1::showNextAlarm()
{
    // A snooze rings its own sound, whatever the list shows now.
    const bool kindChosen = m_week->kind() == core::kKindBuiltIn ||
                            m_week->kind() == core::kKindFile || m_alarm->snoozed().isValid();
    m_services.tray->setToolTip(core::kTitle + u'\n' +
                                core::nextAlarmLine(m_alarm->nextWakeTime(), kindChosen));
}

void Form1::contextMenuEvent(QContextMenuEvent* event)
{
    // With a notification area the icon's menu holds these items; a control with a menu of its
    // own never passes its right click here.
    if (m_ended || m_services.tray->isAvailable()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    formMenu().popup(event->globalPos());
}

QMenu& Form1::formMenu()
{
    if (!m_formMenu) {
        m_formMenu = new QMenu(this);
        m_formMenu->setObjectName(QStringLiteral("formMenu"));
        m_formMenu->setAccessibleName(QStringLiteral("Zegarnik"));
        const PlanItems items = addPlanItems(m_formMenu, *m_alarm, QStringLiteral("formdrzemka"),
                                             QStringLiteral("formpomin"));
        connect(items.snooze, &QAction::triggered, m_live, [this] { Drzemka_Click(); });
        connect(items.skip, &QAction::triggered, m_live, [this] { Pomin_Click(); });
    }
    return *m_formMenu;
}

void Form1::browse_Click()
{
    if (!m_ended)
        m_sound->browse();
}

void Form1::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && Command1->isDefault()) {
        Command1->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        activate();
        // Already activated for this showing; the focus that follows must not do it again.
        m_editorWasActive = false;
    }
}

// The window is activated again when the focus comes back to it from the wake-time editor, but
// not when the user comes back from another program, nor from a message box or the tray menu.
void Form1::followActiveWindow(QWindow* window)
{
    // No window (the moment between two programs) and popups say nothing about which of the
    // program's windows was active last.
    if (!window || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
        return;
    const bool fromEditor = m_editorWasActive;
    m_editorWasActive = m_form3 && window == m_form3->windowHandle();
    // A click on the disabled window while the editor is open is no return from it.
    if (fromEditor && window == windowHandle() && isEnabled())
        activate();
}

void Form1::activate()
{
    if (m_ended)
        return;
    // A re-run within the same second rings again, as the check is meant to.
    m_alarm->recheck();
    // The path as stored rather than as shown: an activation shows the file the settings file
    // holds, also after a hand edit of it while the program runs.
    readStored({core::keys::kSoundFile}, [this](const Values& values) {
        m_sound->showControls(values.value(core::keys::kSoundFile));
    });
    m_services.tray->add();
}

void Form1::Timer1_Timer()
{
    if (!m_ended)
        m_alarm->tick();
}

void Form1::dzwon()
{
    if (!m_ended)
        m_alarm->recheck();
}

void Form1::ringStarted()
{
    if (!isEnabled())
        m_ringWhileEditing = true;
    // The whole group is held, option by option: the ring took its task at its start, and a
    // choice changed meanwhile would show a task that does not run. The two tasks keep their own
    // public steps, which hold their option and minute field; the option without a task has
    // neither a field nor a step.
    m_tasks->lock(core::ExtraTask::None);
    opcjauciszenia();
    opcjaupowtarzania();
    Command1->setDefault(true);
    // For good: as an auto-default button it would stay default only while it has the focus.
    Command1->setAutoDefault(false);
    // A hidden window stays hidden; a window disabled by the open editor cannot take the focus.
    if (isVisible() && isEnabled())
        Command1->setFocus();
    m_snoozeKey->setEnabled(true);
    tellRingOutOfSight();
}

// Out of sight, the ring is told on the desktop with a button that silences it. Only the
// activation says so for sure: a desktop may minimise the window, move it to another workspace or
// lock the screen without a word to it (Wayland has no minimised state to report). The notice
// stays while the ring lasts, also with the window in front again, so that switching windows does
// not bring it up anew each time.
void Form1::tellRingOutOfSight()
{
    if (!m_ended && m_alarm->isRinging() && (!isVisible() || isMinimized() || !isActiveWindow()))
        m_alarm->notifyRing();
}

void Form1::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    tellRingOutOfSight();
}

void Form1::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange)
        tellRingOutOfSight();
}

void Form1::opcjauciszenia()
{
    m_tasks->lock(core::ExtraTask::SilenceAfter);
}

void Form1::opcjaupowtarzania()
{
    m_tasks->lock(core::ExtraTask::RepeatEvery);
}

void Form1::Command1_Click()
{
    if (!m_ended)
        m_alarm->silence();
}

void Form1::silenced()
{
    SaveSettings();
    m_tasks->unlock();
    m_snoozeKey->setEnabled(false);
}

void Form1::closeEvent(QCloseEvent* event)
{
    if (m_ended) {
        event->accept();
        return;
    }
    // Only the user closes this window (title bar or window menu); the program never does, and a
    // shutting-down desktop ends the process without asking. So a close always means "to the
    // notification area": the program keeps running and its alarm keeps ringing.
    m_services.tray->add();
    event->ignore();
    // A desktop without a notification area would leave a hidden window unreachable, while a
    // second copy refuses to start: there the window goes to the task bar instead.
    if (m_services.tray->isAvailable()) {
        hide();
        return;
    }
    m_minimisedForLackOfTray = true;
    // Window managers refuse to minimise a window that declares no minimise function, so from
    // now on it declares one.
    if (QWindow* window = windowHandle())
        window->setFlags(window->flags() | Qt::WindowMinimizeButtonHint);
    showMinimized();
}

void Form1::toggleVisibility()
{
    if (m_ended)
        return;
    if (isVisible()) {
        hide();
        return;
    }
    show();
    activateWindow();
}

void Form1::d1_Click(int index)
{
    if (m_ended)
        return;
    if (!m_form3) {
        m_form3 = new Form3(*this);
        connect(m_form3, &Form3::closedForGood, this, [this] { m_form3 = nullptr; });
    }
    m_form3->open(index);
}

void Form1::editorOpening()
{
    // A refill of the open editor leaves the first opening's focus be.
    if (isEnabled()) {
        m_focusBeforeEditor = focusWidget();
        m_ringWhileEditing = false;
    }
    setEnabled(false);
}

void Form1::editorClosed()
{
    setEnabled(true);
    // Disabling the window took the focus off its control, and the window's activation would
    // hand it to the first control that takes it, far from where the user was.
    if (m_ringWhileEditing)
        Command1->setFocus();
    else if (m_focusBeforeEditor)
        m_focusBeforeEditor->setFocus();
    m_ringWhileEditing = false;
    m_focusBeforeEditor = nullptr;
}

// A panel started after the program (both come up at login) gets the icon at once.
void Form1::trayAvailabilityChanged()
{
    if (!m_services.tray->isAvailable())
        return;
    m_services.tray->add();
    // A close that found no area yet (a panel answers the program's first question a moment
    // after the window shows) meant "to the notification area": it goes there now.
    if (m_minimisedForLackOfTray && isMinimized())
        hide();
    m_minimisedForLackOfTray = false;
}

// The icon's mouse messages.
void Form1::trayMouseMessage(int code)
{
    switch (core::decodeTrayMessage(code)) {
    case core::TrayAction::ToggleMainWindow:
        toggleVisibility();
        break;
    case core::TrayAction::PopupMenu:
        // A panel that shows the menu by itself still reports the right click.
        if (!m_services.tray->showsMenu())
            form2().popupMenu(QCursor::pos());
        break;
    case core::TrayAction::None:
        break;
    }
}

Form2& Form1::form2()
{
    if (!m_form2) {
        m_form2 = std::make_unique<Form2>(*this, *m_alarm);
        Form2* menu = m_form2.get();
        connect(menu, &Form2::aboutRequested, m_live, [this] { m_web.showAbout(); });
        connect(menu, &Form2::programPageRequested, m_live, [this] { m_web.openProgramPage(); });
        connect(menu, &Form2::commentPageRequested, m_live, [this] { m_web.openCommentPage(); });
        connect(menu, &Form2::updateCheckRequested, m_live, [this] { m_web.checkForNewVersion(); });
    }
    return *m_form2;
}

void Form1::endAtOnce()
{
    m_ended = true;
    // Safe inside a handler that came through it: Qt keeps a running slot alive.
    delete m_live;
    m_live = nullptr;
    m_alarm->stop();
    Q_EMIT ended();
}

void Form1::nameForScreenReaders()
{
    // First: naming tells screen readers about the window, which must already leave it out.
    screenreader::leaveOut(foka);
    // The title ticks with the time: the window's name stays put.
    screenreader::tell(
        this, QStringLiteral("Zegarnik"),
        QStringLiteral("Budzik tygodniowy: jedna godzina budzenia na każdy dzień tygodnia"));
    screenreader::tell(Command1, Command1->text(),
                       QStringLiteral("Wycisza dzwoniący budzik; po dzwonieniu naciska go też "
                                      "Enter. Klawisz D w czasie dzwonienia włącza drzemkę: "
                                      "budzik zadzwoni znowu za %1 minut")
                           .arg(core::kSnoozeMinutes));
    screenreader::tell(
        Command3, Command3->text(),
        QStringLiteral("Kończy program po potwierdzeniu; wyłączony zegarnik nie dzwoni"));
}

void Form1::useWithoutMouse()
{
    // Out of sight, it would take the focus out of the window; the program still moves the focus
    // there itself.
    foka->setFocusPolicy(Qt::NoFocus);
    // Enter belongs to "UCISZ" once a ring has made it the default button.
    m_schedule->setEnterClaimed([this] { return Command1->isDefault(); });
    m_snoozeKey = new QShortcut(QKeySequence(Qt::Key_D), this);
    m_snoozeKey->setObjectName(QStringLiteral("snoozeKey"));
    m_snoozeKey->setContext(Qt::WindowShortcut);
    m_snoozeKey->setEnabled(false);
    connect(m_snoozeKey, &QShortcut::activated, m_live, [this] { Drzemka_Click(); });
}
