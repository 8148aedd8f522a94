#pragma once

#include "alarm/services.h"
#include "alarm/webactions.h"
#include "alarm/weekmodel.h"
#include "core/settingsstore.h"
#include "ui/schedulepanel.h"
#include "ui/singleboxpertext.h"
#include "ui/windowboxes.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>

class AlarmClock;
class ExtraTasks;
class Form2;
class Form3;
class QMenu;
class QPushButton;
class RecommendationsPanel;
class QShortcut;
class QWindow;
class SoundChoice;
class ViewCheckBox;

namespace core {
struct StoredSettings;
} // namespace core

// The main window. It shows the week, the sound and the extra task, and hands the work to its
// parts: the alarm, the stored settings and the panels.
class Form1 final : public QWidget
{
    Q_OBJECT

public:
    explicit Form1(const Services& services, QWidget* parent = nullptr);
    ~Form1() override;

    // Runs the start-up steps before the first show. False when another copy already runs:
    // the caller then ends the program without showing anything.
    bool load();

    // Writes every setting from the controls and makes the store durable.
    void SaveSettings();
    // Silences the alarm and returns the option group to idle.
    void Command1_Click();
    // Applies the schedule: normalises and saves it; the frames follow the view box.
    void Command2_Click();
    // Exit with confirmation.
    void Command3_Click();
    // "Drzemka": silences a ring as "UCISZ" does, and it rings again a few minutes later.
    void Drzemka_Click();
    // Skips the next wake time once, or brings a skipped one back.
    void Pomin_Click();
    // Opens the wake-time editor for day index 0 (Monday) .. 6 (Sunday).
    void d1_Click(int index);
    // The file choice through the file dialog.
    void browse_Click();
    // The clock tick: the title shows the time, then the alarm check runs.
    void Timer1_Timer();
    // The alarm check of the current second, also when a tick already made it; the title
    // follows.
    void dzwon();
    // A ring holds the silence and the repeat option until "UCISZ"; the alarm counts them.
    void opcjauciszenia();
    void opcjaupowtarzania();
    // Hides the window when it is visible, shows it otherwise.
    void toggleVisibility();

    // True once the program has ended: no handler acts any more.
    bool hasEnded() const { return m_ended; }

    // The wake-time editor opens over the window, which is disabled until the editor closes. The
    // control that had the focus then gets it back, or "UCISZ" when a ring started meanwhile.
    void editorOpening();
    void editorClosed();

    // One day of the schedule, as the wake-time editor reads and writes it.
    QString wakeTime(int index) const { return m_week->week().at(size_t(index)).wakeTime; }
    void setWakeTime(int index, const QString& text);
    qint32 daySwitch(int index) const { return m_week->week().at(size_t(index)).switchCode; }
    void setDaySwitch(int index, qint32 code);
    // Both at once: the alarm hears of the day once.
    void setDay(int index, const core::DaySlot& day) { m_week->setDay(index, day); }

Q_SIGNALS:
    // The program must end now; nothing more is written or shown.
    void ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void buildControls();
    void connectParts();
    void activate();
    core::StoredSettings settings() const;
    void restore(const core::StoredSettings& stored);
    // Asks the store without waiting; apply gets the values when they come, unless the window
    // has ended or saved since: that save holds newer values than the answer.
    using Values = core::SettingsStore::Values;
    void readStored(const QStringList& keys, std::function<void(const Values&)> apply);
    void ringStarted();
    void silenced();
    void tellRingOutOfSight();
    // The icon's tooltip: the title and the next alarm.
    void showNextAlarm();
    // Where no notification area holds the icon's menu, the form's right click opens these items.
    QMenu& formMenu();
    // A preview's file could not be played: told, then the built-in sound plays.
    void previewFailed();
    void Check1_Click();
    // The schedule or the recommendations, as the view box says.
    void showFrames();
    void trayMouseMessage(int code);
    void trayAvailabilityChanged();
    void toggleDay(int index);
    void followActiveWindow(QWindow* window);
    Form2& form2();
    void endAtOnce();
    // What screen readers say of the controls, and what they leave out.
    void nameForScreenReaders();
    // Tab past the hidden focus target; the day boxes open their editor by keys too.
    void useWithoutMouse();

    // Every box of the program goes through it, so none is stacked on an open twin.
    SingleBoxPerText m_boxes;
    Services m_services;
    // The tray menu's web items, their boxes over this window.
    WindowBoxes m_webBoxes;
    WebActions m_web;
    // Decided in endAtOnce alone; consulted only by the public steps other windows call.
    bool m_ended = false;
    // Saves so far: an answer of the store asked for before the last save is out of date.
    quint64 m_saves = 0;
    // The context of every connection from the controls and the outside into the window; the end
    // deletes it, so nothing reaches the window afterwards.
    QObject* m_live = nullptr;
    // The last close went to the task bar because no notification area was there.
    bool m_minimisedForLackOfTray = false;
    // The wake-time editor was the program's last active window.
    bool m_editorWasActive = false;
    // Where the focus was when the editor opened, and whether a ring began while it was open.
    QPointer<QWidget> m_focusBeforeEditor;
    bool m_ringWhileEditing = false;
    // The menu's carrier, made at the first right click; the editor, made at the first opening
    // and gone again when its close box destroys it.
    std::unique_ptr<Form2> m_form2;
    QPointer<Form3> m_form3;

    // The week, the sound and the task, held once; the alarm and the panels read it.
    WeekModel* m_week = nullptr;
    AlarmClock* m_alarm = nullptr;
    // Controls and panels; each control carries its name as objectName, so tests and other
    // windows find it.
    SoundChoice* m_sound = nullptr;
    ExtraTasks* m_tasks = nullptr;
    SchedulePanel* m_schedule = nullptr;
    RecommendationsPanel* m_recommendations = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command3 = nullptr;
    ViewCheckBox* Check1 = nullptr;
    QPushButton* foka = nullptr;
    QPushButton* Command2 = nullptr;
    // D during a ring; off otherwise, so the letter does nothing else.
    QShortcut* m_snoozeKey = nullptr;
    QMenu* m_formMenu = nullptr;
};
