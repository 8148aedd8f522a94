#include "ui/form1.h"

#include "core/appinfo.h"
#include "core/dayslot.h"
#include "core/notices.h"
#include "core/recommendations.h"
#include "core/settingskeys.h"
#include "core/soundkind.h"
#include "core/traymessage.h"
#include "core/webaddresses.h"
#include "platform/clock.h"
#include "platform/filedialog.h"
#include "platform/filesystem.h"
#include "platform/mediaplayer.h"
#include "platform/messagebox.h"
#include "platform/notifier.h"
#include "platform/random.h"
#include "platform/settingsstore.h"
#include "platform/singleinstance.h"
#include "platform/trayicon.h"
#include "platform/windowtitle.h"
#include "ui/clickfilter.h"
#include "ui/clicklabel.h"
#include "ui/daylabel.h"
#include "ui/digitsonlyfilter.h"
#include "ui/form2.h"
#include "ui/form3.h"
#include "ui/keyclickfilter.h"
#include "ui/layout.h"
#include "ui/screenreader.h"
#include "ui/selectallonfocus.h"
#include "ui/shelltools.h"
#include "ui/webactions.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

using layout::named;
using layout::place;

// The wall-clock time of every timer tick, for measuring its accuracy; off unless enabled by
// QT_LOGGING_RULES="zegarnik.tick.debug=true".
Q_LOGGING_CATEGORY(lcTick, "zegarnik.tick", QtWarningMsg)

namespace {

// The notifier's slots: a ring's notification, replaced by the next ring's; a missed wake time's.
const QString kRingSlot = QStringLiteral("ring");
const QString kMissedSlot = QStringLiteral("missed");
const QString kSilenceAction = QStringLiteral("ucisz");

QString timeText(const QDateTime& when)
{
    return when.time().toString(QStringLiteral("HH:mm:ss"));
}

const std::array<QString, core::kDaysPerWeek> kDayCaptions = {
    QStringLiteral("Poniedziałek:"), QStringLiteral("Wtorek:"), QStringLiteral("Środa:"),
    QStringLiteral("Czwartek:"),     QStringLiteral("Piątek:"), QStringLiteral("Sobota:"),
    QStringLiteral("Niedziela:"),
};

// The view box: a user's click toggles between checked and unchecked, also from the grayed
// state that only a stored value can bring.
class ViewCheckBox final : public QCheckBox
{
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override
    {
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        setTristate(false);
    }
};

// A field painted with the background of a disabled (button face) or active (window) box.
void paintField(QLineEdit* field, bool active)
{
    QPalette pal = field->palette();
    const QPalette base;
    const QColor colour = active ? base.color(QPalette::Active, QPalette::Base)
                                 : base.color(QPalette::Active, QPalette::Button);
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::Base, colour);
    field->setPalette(pal);
}

// The stored view counts 0 unchecked, 1 checked, 2 grayed.
int viewValue(Qt::CheckState state)
{
    switch (state) {
    case Qt::Checked:
        return 1;
    case Qt::PartiallyChecked:
        return 2;
    default:
        return 0;
    }
}

Services withMessages(Services services, platform::MessageBox* messages)
{
    services.messages = messages;
    return services;
}

Qt::CheckState checkStateOfView(int view)
{
    return view == 1 ? Qt::Checked : view == 2 ? Qt::PartiallyChecked : Qt::Unchecked;
}

// Our sans fonts run wider than the classic dialog font: a box too narrow for its text gets a
// slightly smaller font instead of a cut text.
void fitFont(QLineEdit* box, const QString& sample)
{
    QFont font = box->font();
    const int room = box->width() - 8;
    while (font.pointSizeF() > 6 && QFontMetrics(font).horizontalAdvance(sample) > room)
        font.setPointSizeF(font.pointSizeF() - 0.25);
    box->setFont(font);
}

} // namespace

Form1::Form1(const Services& services, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint),
      m_boxes(services.messages), m_services(withMessages(services, &m_boxes)),
      m_web(m_services, this)
{
    setObjectName(QStringLiteral("Form1"));
    buildControls();

    // One tick a second, each re-armed from the wall clock to fire just after its next full
    // second: drift, a slewed or stepped clock or a late tick then never skip a second nor put
    // two ticks into one.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setSingleShot(true);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Form1::Timer1_Timer);
    // Enabled from creation; nothing is handled before the event loop runs, after the load.
    scheduleNextTick();

    uciszpo = new QTimer(this);
    uciszpo->setObjectName(QStringLiteral("uciszpo"));
    uciszpo->setInterval(15000);
    connect(uciszpo, &QTimer::timeout, this, &Form1::uciszpo_Timer);
    powtorzza = new QTimer(this);
    powtorzza->setObjectName(QStringLiteral("powtorzza"));
    powtorzza->setInterval(15000);
    connect(powtorzza, &QTimer::timeout, this, &Form1::powtorzza_Timer);
    ringLimit = new QTimer(this);
    ringLimit->setObjectName(QStringLiteral("ringLimit"));
    ringLimit->setSingleShot(true);
    ringLimit->setTimerType(Qt::VeryCoarseTimer);
    ringLimit->setInterval(core::kLoneRingMinutes * 60 * 1000);
    connect(ringLimit, &QTimer::timeout, this, [this] {
        if (!m_ended)
            m_services.player->StopPlayer();
    });

    connect(m_services.player, &platform::MediaPlayer::playbackFailed, this,
            &Form1::playbackFailed);
    connect(m_services.player, &platform::MediaPlayer::soundUnavailable, this,
            &Form1::soundUnavailable);
    connect(m_services.notifier, &platform::Notifier::actionInvoked, this,
            &Form1::notificationAction);

    connect(m_services.tray, &platform::TrayIcon::mouseMessage, this, &Form1::trayMouseMessage);
    connect(m_services.tray, &platform::TrayIcon::menuWanted, this, [this] {
        if (!m_form2)
            createForm2();
        m_services.tray->setMenu(m_form2->menu());
    });
    // A panel started after the program (both come up at login) gets the icon at once.
    connect(m_services.tray, &platform::TrayIcon::availabilityChanged, this, [this] {
        if (m_ended || !m_services.tray->isAvailable())
            return;
        AddTrayIcon();
        // A close that found no area yet (a panel answers the program's first question a moment
        // after the window shows) meant "to the notification area": it goes there now.
        if (m_minimisedForLackOfTray && isMinimized())
            hide();
        m_minimisedForLackOfTray = false;
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, &Form1::followActiveWindow);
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
    auto* digitsOnly = new DigitsOnlyFilter(this);
    auto* selectAll = new SelectAllOnFocus(this);
    auto* dayClicks = new ClickFilter(this);

    Frame3 =
        named<QGroupBox>(this, QStringLiteral("Frame3"), QStringLiteral("Wybierz rodzaj budzenia"));
    place(Frame3, 120, 15, 3975, 960);
    rodzaj = named<QComboBox>(Frame3, QStringLiteral("rodzaj"));
    rodzaj->addItems({core::kKindFile, core::kKindBuiltIn});
    rodzaj->setCurrentIndex(-1);
    place(rodzaj, 120, 240, 3735, 315);
    path = named<QLineEdit>(Frame3, QStringLiteral("path"));
    path->setReadOnly(true);
    paintField(path, false);
    place(path, 120, 600, 3015, 285);
    browse = named<QPushButton>(Frame3, QStringLiteral("browse"), QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Przeglądaj"));
    place(browse, 3210, 600, 285, 285);
    hearit = named<QPushButton>(Frame3, QStringLiteral("hearit"), QStringLiteral(">"));
    hearit->setToolTip(QStringLiteral("Odtwórz"));
    place(hearit, 3560, 600, 285, 285);

    Label7 = named<QLabel>(this, QStringLiteral("Label7"), QStringLiteral("Dodatkowe zadania:"));
    Label7->setFont(layout::dialogFont(8.25, true));
    Label7->move(layout::px(120), layout::px(1035));
    Label7->adjustSize();

    const auto minuteField = [&](const QString& name, int top) {
        auto* field = named<QLineEdit>(this, name, QStringLiteral("1"));
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(2);
        field->installEventFilter(digitsOnly);
        field->installEventFilter(selectAll);
        place(field, 1320, top, 375, 285);
        connect(field, &QLineEdit::textChanged, this, [this, field] { minutesChanged(field); });
        return field;
    };
    const auto minutesLabel = [&](const QString& name, int top) {
        auto* label = named<QLabel>(this, name, QStringLiteral("min."));
        place(label, 1800, top, 375, 255);
        return label;
    };
    cbpowtorz =
        named<QRadioButton>(this, QStringLiteral("cbpowtorz"), QStringLiteral("Powtórz po"));
    place(cbpowtorz, 120, 1320, 1095, 255);
    Text2 = minuteField(QStringLiteral("Text2"), 1320);
    Label6 = minutesLabel(QStringLiteral("Label6"), 1320);
    cbucisz = named<QRadioButton>(this, QStringLiteral("cbucisz"), QStringLiteral("Ucisz po"));
    place(cbucisz, 120, 1635, 1095, 255);
    Text1 = minuteField(QStringLiteral("Text1"), 1635);
    Label5 = minutesLabel(QStringLiteral("Label5"), 1635);
    Option1 = named<QRadioButton>(this, QStringLiteral("Option1"),
                                  QStringLiteral("Brak dodatkowych zadań"));
    place(Option1, 120, 1950, 2120, 255);
    Option1->setChecked(true);

    Command1 = named<QPushButton>(this, QStringLiteral("Command1"), QStringLiteral("UCISZ"));
    Command1->setFont(layout::dialogFont(8.25, true));
    place(Command1, 2400, 1080, 1695, 615);
    Command3 =
        named<QPushButton>(this, QStringLiteral("Command3"), QStringLiteral("Wyłącz zegarnik"));
    place(Command3, 2400, 1800, 1695, 375);

    Check1 = new ViewCheckBox(QStringLiteral("Pokaż/Ukryj zaplanowane budzenie"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    place(Check1, 120, 2280, 3975, 255);

    Frame1 =
        named<QGroupBox>(this, QStringLiteral("Frame1"), QStringLiteral("Zaplanowane budzenie"));
    place(Frame1, 120, 2640, 3975, 1455);
    const QFont dayFont = layout::dialogFont(6.75);
    for (int i = 0; i < core::kDaysPerWeek; ++i) {
        const int left = 120 + (i % 4) * 960;
        const int top = i < 4 ? 240 : 840;
        auto* label = new DayLabel(kDayCaptions[size_t(i)], Frame1);
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        label->setFont(dayFont);
        place(label, left, top, 855, 255);
        connect(label, &DayLabel::doubleClicked, this, [this, i] {
            if (m_ended)
                return;
            Label1[size_t(i)]->setColourCode(core::toggledSwitch(Label1[size_t(i)]->colourCode()));
            // Saved at once: a switch shown but not stored would be lost at the next restore.
            SaveSettings();
        });
        Label1[size_t(i)] = label;

        auto* box =
            named<QLineEdit>(Frame1, QStringLiteral("d1_%1").arg(i), core::kWakeTimePlaceholder);
        box->setAlignment(Qt::AlignCenter);
        box->setMaxLength(core::kWakeTimeMaxLength);
        box->setReadOnly(true);
        box->setTextMargins(0, 0, 0, 0);
        box->setToolTip(QStringLiteral("Kliknij aby otworzyć okienko edycji"));
        box->installEventFilter(digitsOnly);
        box->installEventFilter(dayClicks);
        place(box, left, top + 180, 855, 285);
        fitFont(box, core::kWakeTimePlaceholder);
        d1[size_t(i)] = box;
    }
    Label1[0]->adjustSize();

    Frame2 = named<QGroupBox>(this, QStringLiteral("Frame2"), QStringLiteral("Polecamy"));
    place(Frame2, 120, 2640, 3975, 1455);
    // Opaque, so the recommendations cover the schedule while both frames are shown.
    Frame2->setAutoFillBackground(true);
    Frame2->raise();
    opis = named<QLabel>(Frame2, QStringLiteral("opis"));
    // Set here: a group box passes the theme's group-box font to its children, not the form's.
    opis->setFont(layout::dialogFont(8.25));
    opis->setWordWrap(true);
    opis->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    place(opis, 120, 240, 3735, 975);
    Label2 = named<ClickLabel>(Frame2, QStringLiteral("Label2"),
                               QStringLiteral("odwiedź stronę programu i dowiedz się więcej"));
    Label2->setFont(layout::dialogFont(8.25, false, true));
    Label2->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    Label2->setToolTip(QStringLiteral("Otwiera stronę w domyślnej przeglądarce internetowej"));
    place(Label2, 600, 1200, 3255, 255);
    // Wider fonts than the classic one: the link grows leftwards rather than being cut.
    const int linkWidth = Label2->fontMetrics().horizontalAdvance(Label2->text()) + 2;
    if (linkWidth > Label2->width()) {
        const int right = Frame2->width() - layout::px(120);
        Label2->setGeometry(std::max(layout::px(120), right - linkWidth), Label2->y(),
                            std::min(linkWidth, right - layout::px(120)), Label2->height());
    }

    // Out of sight below the client area: a focus target, and the apply button nobody presses.
    foka = named<QPushButton>(this, QStringLiteral("foka"));
    place(foka, 2040, 5400, 375, 375);
    Command2 = named<QPushButton>(this, QStringLiteral("Command2"), QStringLiteral("OK"));
    place(Command2, 1080, 6000, 495, 360);
    Command2->hide();

    setTabOrder(Command1, Command3);
    setTabOrder(Command3, rodzaj);
    // Enter presses the button that has the focus, as on any desktop dialog.
    for (auto* button : {Command1, Command3, browse, hearit})
        button->setAutoDefault(true);

    for (auto* option : {cbpowtorz, cbucisz, Option1}) {
        connect(option, &QRadioButton::toggled, this, [this, option](bool checked) {
            if (checked)
                optionSelected(option);
        });
    }
    connect(browse, &QPushButton::clicked, this, &Form1::browse_Click);
    connect(hearit, &QPushButton::clicked, this, &Form1::hearit_Click);

    // Queued: the box finishes its mouse release before the editor disables this window.
    connect(
        dayClicks, &ClickFilter::clicked, this,
        [this](QObject* box) {
            const auto found = std::find(d1.begin(), d1.end(), box);
            if (found != d1.end())
                d1_Click(int(found - d1.begin()));
        },
        Qt::QueuedConnection);
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
    connect(Check1, &QCheckBox::stateChanged, this, &Form1::Check1_Click);
    connect(Label2, &ClickLabel::clicked, this, &Form1::Label2_Click);
    connect(path, &QLineEdit::textChanged, path, &QLineEdit::setToolTip);
    // A user's pick is a kind change even when it picks the selected entry again (it reopens
    // the dialog); a selection set by code is one when it changes the entry.
    connect(rodzaj, &QComboBox::activated, this, &Form1::rodzaj_Click);
    connect(rodzaj, &QComboBox::currentIndexChanged, this, [this] {
        if (m_selectingKindFromCode)
            rodzaj_Click();
    });
}

QString Form1::wakeTime(int index) const
{
    return d1.at(size_t(index))->text();
}

void Form1::setWakeTime(int index, const QString& text)
{
    d1.at(size_t(index))->setText(text);
}

qint32 Form1::daySwitch(int index) const
{
    return Label1.at(size_t(index))->colourCode();
}

void Form1::setDaySwitch(int index, qint32 code)
{
    Label1.at(size_t(index))->setColourCode(code);
}

bool Form1::load()
{
    if (!m_services.instance->claim())
        return false;

    fillRecommendations();

    if (!m_services.store->read(core::keys::wakeTime(1)).isEmpty()) {
        RestoreSchedule();
        restoreKindPathView();
    } else {
        ShowSoundControls();
    }

    SaveSettings();

    m_services.player->SetPlayerFile(path->text());
    m_services.player->ClearPlayerFlag();
    m_services.player->StopPlayer();

    switchMinuteFieldsOff();

    Command1->setFocus();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    return true;
}

void Form1::SaveSettings()
{
    auto* store = m_services.store;
    for (int day = 1; day <= core::kDaysPerWeek; ++day) {
        const size_t i = size_t(day - 1);
        store->write(core::keys::wakeTime(day), d1[i]->text());
        store->write(core::keys::daySwitch(day), QString::number(Label1[i]->colourCode()));
    }
    store->write(core::keys::kKind, rodzaj->currentText());
    store->write(core::keys::kSoundFile, path->text());
    store->write(core::keys::kView, QString::number(viewValue(Check1->checkState())));
    store->commit();
}

void Form1::RestoreSchedule()
{
    auto* store = m_services.store;
    bool wroteDefault = false;
    for (int day = 1; day <= core::kDaysPerWeek; ++day) {
        const size_t i = size_t(day - 1);
        const QString switchKey = core::keys::daySwitch(day);
        if (store->read(switchKey).isEmpty()) {
            store->write(switchKey, QString::number(core::kSwitchOn));
            wroteDefault = true;
        }
        Label1[i]->setColourCode(core::parseSwitchCode(store->read(switchKey)));
        d1[i]->setText(store->read(core::keys::wakeTime(day)));
        d1[i]->setText(core::normalisedWakeTime(d1[i]->text()));
    }
    if (wroteDefault)
        store->commit();
}

void Form1::restoreKindPathView()
{
    auto* store = m_services.store;
    const QString kind = store->read(core::keys::kKind);
    if (!kind.isEmpty()) {
        // A kind that is no entry of the list leaves the list without a kind.
        const int index = rodzaj->findText(kind, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            selectKind(index);
    }
    const QString file = store->read(core::keys::kSoundFile);
    if (!file.isEmpty())
        path->setText(file);
    if (const auto view = core::keys::parseView(store->read(core::keys::kView)))
        Check1->setCheckState(checkStateOfView(*view));
}

void Form1::fillRecommendations()
{
    m_recommendation = core::recommendationRow(m_services.random->next());
    opis->setText(core::recommendation(m_recommendation).description);
}

void Form1::Label2_Click()
{
    if (m_ended || m_recommendation == 0)
        return;
    ShellTools::OpenPage(*m_services.shell, m_services.web->recommendationPage(
                                                core::recommendation(m_recommendation).pageWord));
}

void Form1::Check1_Click()
{
    if (m_ended)
        return;
    if (Check1->checkState() == Qt::Checked) {
        Frame1->show();
        Frame2->hide();
    }
    if (Check1->checkState() == Qt::Unchecked) {
        Frame1->hide();
        Frame2->show();
    }
    RestoreSchedule();
}

void Form1::Command2_Click()
{
    if (m_ended)
        return;
    for (auto* box : d1)
        box->setText(core::normalisedWakeTime(box->text()));
    SaveSettings();
    Check1_Click();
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
        RemoveTrayIcon();
        endAtOnce();
    }
}

void Form1::selectKind(int index)
{
    const bool nested = m_selectingKindFromCode;
    m_selectingKindFromCode = true;
    rodzaj->setCurrentIndex(index);
    m_selectingKindFromCode = nested;
}

void Form1::rodzaj_Click()
{
    if (m_ended)
        return;
    m_services.player->StopPlayer();
    if (rodzaj->currentText() == core::kKindFile) {
        browse->show();
        path->show();
        hearit->show();
        browse_Click();
    }
    if (rodzaj->currentText() == core::kKindBuiltIn) {
        browse->hide();
        path->hide();
        path->setText(QString());
        m_services.player->SetPlayerFile(QString());
    }
}

void Form1::ShowSoundControls()
{
    const QString kind = rodzaj->currentText();
    if (kind == core::kKindFile) {
        path->setText(m_services.store->read(core::keys::kSoundFile));
        path->show();
        browse->show();
        hearit->show();
    } else if (kind == core::kKindBuiltIn) {
        path->setText(QString());
        path->hide();
        browse->hide();
    }
}

void Form1::switchMinuteFieldsOff()
{
    Text1->setEnabled(false);
    Text2->setEnabled(false);
    paintField(Text1, false);
    paintField(Text2, false);
}

void Form1::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && Command1->isDefault() && !m_ended) {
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
    tick(true);
    ShowSoundControls();
    AddTrayIcon();
}

void Form1::Timer1_Timer()
{
    // Armed first: a message box the tick shows must not stop the clock while it is open.
    scheduleNextTick();
    tick(false);
}

void Form1::scheduleNextTick()
{
    if (!m_ended)
        Timer1->start(core::msUntilNextTick(m_services.clock->now().time()));
}

void Form1::tick(bool recheckSameSecond)
{
    if (m_ended)
        return;
    const QDateTime now = m_services.clock->now();
    if (!recheckSameSecond)
        qCDebug(lcTick, "%lld", now.toMSecsSinceEpoch());
    m_services.title->set(*this,
                          now.time().toString(QStringLiteral("HH:mm:ss")) + core::kTitleSuffix);
    const QDateTime previousCheck = m_lastAlarmCheck;
    m_checkWindow = core::checkWindow(m_lastAlarmCheck, now, recheckSameSecond);
    m_lastAlarmCheck = m_checkWindow.last.isValid() ? m_checkWindow.last : m_lastAlarmCheck;
    tellMissed(previousCheck, now);
    dzwon();
    m_checkWindow = {};
    // Building a player takes a few hundred milliseconds: done ahead, the ring starts at once,
    // while the rest of the day no player exists.
    constexpr int prepareSeconds = 3;
    const QString kind = rodzaj->currentText();
    if (!recheckSameSecond && (kind == core::kKindBuiltIn || kind == core::kKindFile) &&
        core::wakeTimeAhead(week(), now, prepareSeconds))
        m_services.player->prepareStart();
}

core::Week Form1::week() const
{
    core::Week days;
    for (size_t i = 0; i < days.size(); ++i)
        days[i] = {d1[i]->text(), Label1[i]->colourCode()};
    return days;
}

QString Form1::builtInSound() const
{
    return m_services.files->programDirectory() + core::kBuiltInSoundRelative;
}

void Form1::dzwon()
{
    if (m_ended)
        return;
    const auto matches = [this] { return core::wakeTimeInWindow(week(), m_checkWindow); };
    const core::CheckWindow window = m_checkWindow;
    tellNoKind();

    if (rodzaj->currentText() == core::kKindBuiltIn && matches()) {
        const QString sound = builtInSound();
        if (m_services.files->soundFileExists(sound)) {
            StartRinging(sound);
        } else {
            m_services.messages->show(this,
                                      QStringLiteral("Nie znaleziono pliku dźwięku zegarnika!"),
                                      QStringLiteral("Błąd"), platform::MessageBox::ErrorOk);
        }
    }
    // Later ticks may have run under the message above; this branch still judges this tick's
    // window.
    m_checkWindow = window;
    if (rodzaj->currentText() == core::kKindFile && matches()) {
        const QString chosen = path->text();
        if (m_services.files->soundFileExists(chosen)) {
            StartRinging(chosen);
        } else {
            // Never a silent alarm because of its file: the built-in sound rings, started before
            // the message so it does not wait for the user.
            if (m_services.files->soundFileExists(builtInSound()))
                StartRinging(builtInSound());
            m_services.messages->show(
                this,
                QStringLiteral("Nie znaleziono pliku mp3/wav/mid wybranego jako dźwięk zegarnika!"),
                QStringLiteral("Błąd"), platform::MessageBox::ErrorOk);
        }
    }
}

void Form1::StartRinging(const QString& soundFile)
{
    const QDateTime wake = core::wakeTimeIn(week(), m_checkWindow);
    m_ringWakeTime = timeText(wake.isValid() ? wake : m_services.clock->now());
    m_ringing = true;
    m_soundUnavailable = false;
    auto* player = m_services.player;
    player->SetPlayerFile(soundFile);
    player->ClearPlayerFlag();
    player->StopPlayer();
    // A single play of a short file wakes nobody: the sound goes on until it is silenced, save
    // with the repeat option, which plays it once every N minutes.
    player->setLooping(!cbpowtorz->isChecked());
    player->StartPlayer();
    if (Option1->isChecked())
        ringLimit->start();
    Option1->setEnabled(false);
    opcjauciszenia();
    opcjaupowtarzania();
    Command1->setDefault(true);
    // For good: as an auto-default button it would stay default only while it has the focus.
    Command1->setAutoDefault(false);
    // A hidden window stays hidden; a window disabled by the open editor cannot take the focus.
    if (isVisible() && isEnabled())
        Command1->setFocus();
    // Out of sight, the ring is told on the desktop, with a button that silences it.
    if (!isVisible() || isMinimized())
        notifyRing();
}

void Form1::notifyRing()
{
    const core::NoticeText text = core::ringNotice(m_ringWakeTime, m_soundUnavailable);
    m_services.notifier->show(kRingSlot, {text.summary,
                                          text.body,
                                          {{kSilenceAction, QStringLiteral("UCISZ")}},
                                          platform::Notifier::Urgency::Critical});
}

void Form1::soundUnavailable()
{
    if (m_ended || !m_ringing || m_soundUnavailable)
        return;
    // A ring nobody can hear must not pass unnoticed: told, whether the window shows or not.
    m_soundUnavailable = true;
    notifyRing();
}

void Form1::notificationAction(const QString& slot, const QString& action)
{
    if (slot == kRingSlot && action == kSilenceAction)
        Command1_Click();
}

void Form1::tellMissed(const QDateTime& previousRun, const QDateTime& now)
{
    // Every tick comes here: only a gap is worth a look at the week.
    if (!previousRun.isValid() || previousRun.secsTo(now) <= core::kCatchUpSeconds)
        return;
    const QDateTime missed = core::missedWakeTime(week(), previousRun, now);
    if (!missed.isValid())
        return;
    const core::NoticeText text = core::missedNotice(timeText(missed), core::MissedBecause::Asleep);
    m_services.notifier->show(kMissedSlot, {text.summary, text.body, {}, {}});
}

void Form1::tellNoKind()
{
    const QString kind = rodzaj->currentText();
    if (kind == core::kKindBuiltIn || kind == core::kKindFile)
        return;
    // Nothing rings without a kind of sound; the wake time is told instead, once.
    const QDateTime wake = core::wakeTimeIn(week(), m_checkWindow);
    if (!wake.isValid() || wake == m_toldNoKind)
        return;
    m_toldNoKind = wake;
    const core::NoticeText text = core::missedNotice(timeText(wake), core::MissedBecause::NoKind);
    m_services.notifier->show(kMissedSlot, {text.summary, text.body, {}, {}});
}

void Form1::playbackFailed(const QString& file)
{
    if (m_ended)
        return;
    // A file that exists but cannot be played gives way to the built-in sound, so the ring (or
    // the preview) goes on.
    const QString sound = builtInSound();
    if (file != sound && m_services.files->soundFileExists(sound)) {
        m_services.player->SetPlayerFile(sound);
        m_services.player->StartPlayer();
    }
}

void Form1::opcjauciszenia()
{
    cbucisz->setEnabled(false);
    Text1->setEnabled(false);
    if (cbucisz->isChecked()) {
        m_silenceElapsed = 0;
        uciszpo->start();
    }
}

void Form1::opcjaupowtarzania()
{
    cbpowtorz->setEnabled(false);
    Text2->setEnabled(false);
    if (cbpowtorz->isChecked()) {
        m_repeatElapsed = 0;
        powtorzza->start();
    }
}

void Form1::uciszpo_Timer()
{
    if (m_ended)
        return;
    m_silenceElapsed += core::kQuarterMinute;
    if (!core::minutesReached(m_silenceElapsed, Text1->text()))
        return;
    Command1_Click();
    uciszpo->stop();
}

void Form1::powtorzza_Timer()
{
    if (m_ended)
        return;
    m_repeatElapsed += core::kQuarterMinute;
    if (!core::minutesReached(m_repeatElapsed, Text2->text()))
        return;
    m_services.player->StopPlayer();
    m_services.player->RewindPlayer();
    m_services.player->StartPlayer();
    m_repeatElapsed = 0;
}

void Form1::Command1_Click()
{
    if (m_ended)
        return;
    SaveSettings();
    m_services.player->StopPlayer();
    m_ringing = false;
    m_services.notifier->close(kRingSlot);
    cbucisz->setEnabled(true);
    cbpowtorz->setEnabled(true);
    if (cbucisz->isChecked())
        Text1->setEnabled(true);
    if (cbpowtorz->isChecked())
        Text2->setEnabled(true);
    m_silenceElapsed = 0;
    m_repeatElapsed = 0;
    uciszpo->stop();
    powtorzza->stop();
    ringLimit->stop();
    Option1->setEnabled(true);
}

void Form1::optionSelected(QRadioButton* option)
{
    const bool repeat = option == cbpowtorz;
    const bool silence = option == cbucisz;
    Text2->setEnabled(repeat);
    Text1->setEnabled(silence);
    paintField(Text2, repeat);
    paintField(Text1, silence);
}

void Form1::minutesChanged(QLineEdit* field)
{
    // Empty, zero or a pasted text that is no whole number 1..99 all become "1".
    const QString sane = core::sanitisedMinutes(field->text());
    if (sane != field->text())
        field->setText(sane);
}

void Form1::browse_Click()
{
    if (m_ended)
        return;
    // The focus cannot move to a window not shown yet (the start-up restore) or disabled (the
    // editor is open): the choice then ends here, quietly, before the dialog and the save.
    if (!isVisible() || !isEnabled())
        return;
    foka->setFocus();
    const QString chosen = m_services.fileDialog->openFile(
        this, {QStringLiteral("Plik MP3 (*.mp3)"), QStringLiteral("Plik WAV (*.wav)"),
               QStringLiteral("Plik MID (*.mid)")});
    if (!chosen.isEmpty()) {
        m_services.player->SetPlayerFile(chosen);
        m_services.player->ClearPlayerFlag();
        m_services.player->StopPlayer();
        path->setText(chosen);
    } else {
        selectKind(1);
    }
    SaveSettings();
}

void Form1::hearit_Click()
{
    if (m_ended)
        return;
    foka->setFocus();
    auto* player = m_services.player;
    // A preview plays once.
    player->setLooping(false);
    if (rodzaj->currentText() == core::kKindFile) {
        player->SetPlayerFile(path->text());
        player->StopPlayer();
        player->RewindPlayer();
        player->StartPlayer();
    }
    if (rodzaj->currentText() == core::kKindBuiltIn) {
        player->SetPlayerFile(builtInSound());
        player->StopPlayer();
        player->RewindPlayer();
        player->StartPlayer();
    }
    SaveSettings();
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
    AddTrayIcon();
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

void Form1::AddTrayIcon()
{
    m_services.tray->add();
}

void Form1::RemoveTrayIcon()
{
    m_services.tray->remove();
}

// The icon's mouse messages.
void Form1::trayMouseMessage(int code)
{
    if (m_ended)
        return;
    switch (core::decodeTrayMessage(code)) {
    case core::TrayAction::ToggleMainWindow:
        toggleVisibility();
        break;
    case core::TrayAction::PopupMenu:
        // A panel that shows the menu by itself still reports the right click.
        if (m_services.tray->showsMenu())
            break;
        if (!m_form2)
            createForm2();
        m_form2->popupMenu(QCursor::pos());
        break;
    case core::TrayAction::None:
        break;
    }
}

void Form1::createForm2()
{
    m_form2 = std::make_unique<Form2>(*this);
    connect(m_form2.get(), &Form2::aboutRequested, this, [this] { m_web.showAbout(); });
    connect(m_form2.get(), &Form2::programPageRequested, this, [this] { m_web.openProgramPage(); });
    connect(m_form2.get(), &Form2::commentPageRequested, this, [this] { m_web.openCommentPage(); });
    connect(m_form2.get(), &Form2::updateCheckRequested, this,
            [this] { m_web.checkForNewVersion(); });
}

void Form1::endAtOnce()
{
    m_ended = true;
    Timer1->stop();
    uciszpo->stop();
    powtorzza->stop();
    ringLimit->stop();
    m_services.player->StopPlayer();
    // No button is left that silences a program gone.
    m_services.notifier->close(kRingSlot);
    Q_EMIT ended();
}

// A box without a name of its own is told by the title of its frame, which says nothing of it.
void Form1::nameForScreenReaders()
{
    // First: naming tells screen readers about the window, which must already leave it out.
    screenreader::leaveOut(foka);
    const auto tell = [](QWidget* control, const QString& name, const QString& description) {
        control->setAccessibleName(name);
        control->setAccessibleDescription(description);
    };
    // The title ticks with the time: the window's name stays put.
    tell(this, QStringLiteral("Zegarnik"),
         QStringLiteral("Budzik tygodniowy: jedna godzina budzenia na każdy dzień tygodnia"));
    tell(rodzaj, QStringLiteral("Rodzaj budzenia"),
         QStringLiteral("Dźwięk zegarnika albo własny plik MP3, WAV lub MID"));
    tell(path, QStringLiteral("Plik dźwięku budzenia"),
         QStringLiteral("Ścieżka wybranego pliku MP3, WAV lub MID"));
    tell(browse, QStringLiteral("Wybierz plik dźwięku"),
         QStringLiteral("Otwiera okno wyboru pliku MP3, WAV lub MID"));
    tell(hearit, QStringLiteral("Odtwórz dźwięk na próbę"),
         QStringLiteral("Odtwarza wybrany dźwięk raz"));
    tell(cbpowtorz, cbpowtorz->text(),
         QStringLiteral("Dźwięk gra raz, potem znowu co tyle minut, ile podano w polu obok"));
    tell(Text2, QStringLiteral("Powtórz po – minuty"),
         QStringLiteral("Co ile minut, od 1 do 99, dźwięk budzika zagra znowu"));
    tell(cbucisz, cbucisz->text(),
         QStringLiteral("Budzik ucisza się sam po tylu minutach, ile podano w polu obok"));
    tell(Text1, QStringLiteral("Ucisz po – minuty"),
         QStringLiteral("Po ilu minutach, od 1 do 99, budzik ucisza się sam"));
    for (QLabel* unit : {Label5, Label6})
        tell(unit, QStringLiteral("minut"), QString());
    tell(Option1, Option1->text(),
         QStringLiteral("Dźwięk gra, aż go wyciszysz, najdłużej 30 minut"));
    tell(Command1, Command1->text(),
         QStringLiteral("Wycisza dzwoniący budzik; po dzwonieniu naciska go też Enter"));
    tell(Command3, Command3->text(),
         QStringLiteral("Kończy program po potwierdzeniu; wyłączony zegarnik nie dzwoni"));
    tell(Check1, Check1->text(),
         QStringLiteral("Pokazuje godzinę budzenia na każdy dzień tygodnia zamiast polecanego "
                        "programu"));
    for (size_t i = 0; i < d1.size(); ++i)
        Label1[i]->setTimeBox(d1[i]);
}

void Form1::useWithoutMouse()
{
    // Out of sight, it would take the focus out of the window; the program still moves the focus
    // there itself.
    foka->setFocusPolicy(Qt::NoFocus);
    // Enter belongs to "UCISZ" once a ring has made it the default button.
    auto* dayKeys = new KeyClickFilter([this] { return Command1->isDefault(); }, this);
    for (auto* box : d1)
        box->installEventFilter(dayKeys);
    // Queued, as the click: the box finishes its key before the editor disables this window.
    connect(
        dayKeys, &KeyClickFilter::clicked, this,
        [this](QObject* box) {
            const auto found = std::find(d1.begin(), d1.end(), box);
            if (found != d1.end())
                d1_Click(int(found - d1.begin()));
        },
        Qt::QueuedConnection);
}
