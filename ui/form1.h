#pragma once

#include "ui/services.h"
#include "ui/singleboxpertext.h"
#include "ui/webactions.h"

#include "core/alarm.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <array>
#include <memory>

class ClickLabel;
class DayLabel;
class Form2;
class Form3;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QWindow;

// The main window. It holds all of the program's state in its controls.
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
    // Applies the schedule: normalises, saves and reads it back.
    void Command2_Click();
    // Exit with confirmation.
    void Command3_Click();
    // Opens the wake-time editor for day index 0 (Monday) .. 6 (Sunday).
    void d1_Click(int index);
    // The file choice through the file dialog.
    void browse_Click();
    // The clock tick: the title shows the time, then the alarm check runs.
    void Timer1_Timer();
    // The alarm check: rings when a wake time of today was reached since the last check.
    void dzwon();
    // Arm the silence and the repeat option at a ring start.
    void opcjauciszenia();
    void opcjaupowtarzania();
    // Hides the window when it is visible, shows it otherwise.
    void toggleVisibility();

    // True once the program has ended: no handler acts any more.
    bool hasEnded() const { return m_ended; }

    // One day of the schedule, as the wake-time editor reads and writes it.
    QString wakeTime(int index) const;
    void setWakeTime(int index, const QString& text);
    qint32 daySwitch(int index) const;
    void setDaySwitch(int index, qint32 code);

Q_SIGNALS:
    // The program must end now; nothing more is written or shown.
    void ended();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    void activate();
    void tick(bool recheckSameSecond);
    void scheduleNextTick();
    core::Week week() const;
    void runAlarmBranches();
    void StartRinging(const QString& soundFile);
    QString builtInSound() const;
    void playbackFailed(const QString& file);
    void soundUnavailable();
    void notifyRing();
    void tellMissed(const QDateTime& previousRun, const QDateTime& now);
    void tellNoKind();
    void notificationAction(const QString& slot, const QString& action);
    void hearit_Click();
    void optionSelected(QRadioButton* option);
    void uciszpo_Timer();
    void powtorzza_Timer();
    void minutesChanged(QLineEdit* field);
    void RestoreSchedule();
    void restoreKindPathView();
    void Check1_Click();
    void rodzaj_Click();
    void selectKind(int index);
    void ShowSoundControls();
    void fillRecommendations();
    void Label2_Click();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void trayMouseMessage(int code);
    void followActiveWindow(QWindow* window);
    void createForm2();
    void endAtOnce();
    void switchMinuteFieldsOff();
    // What screen readers say of the controls, and what they leave out.
    void nameForScreenReaders();
    // Tab past the hidden focus target; the day boxes open their editor by keys too.
    void useWithoutMouse();

    // Every box of the program goes through it, so none is stacked on an open twin.
    SingleBoxPerText m_boxes;
    Services m_services;
    // The tray menu's web items.
    WebActions m_web;
    bool m_ended = false;
    // The last close went to the task bar because no notification area was there.
    bool m_minimisedForLackOfTray = false;
    // Set while code selects the kind, whose change then runs the kind change.
    bool m_selectingKindFromCode = false;
    // The second of the previous alarm check; invalid before the first.
    QDateTime m_lastAlarmCheck;
    // The check's window, while the two branches of one check run.
    core::CheckWindow m_checkWindow;
    // From a ring start until "UCISZ"; the wake time text it rang for, and whether its sound could
    // not be played at all.
    bool m_ringing = false;
    QString m_ringWakeTime;
    bool m_soundUnavailable = false;
    // The last wake time told as passing with no kind of sound chosen, so it is told once.
    QDateTime m_toldNoKind;
    // Minutes since the silence / repeat option was armed or last replayed, in quarter minutes.
    float m_silenceElapsed = 0;
    float m_repeatElapsed = 0;
    // The wake-time editor was the program's last active window.
    bool m_editorWasActive = false;
    // The menu's carrier, made at the first right click; the editor, made at the first opening
    // and gone again when its close box destroys it.
    std::unique_ptr<Form2> m_form2;
    QPointer<Form3> m_form3;
    // The recommendation shown, row 1 .. 8; drawn once at load, 0 before.
    int m_recommendation = 0;

    // Controls; each carries its name as objectName, so tests and other windows find it.
    QGroupBox* Frame3 = nullptr;
    QComboBox* rodzaj = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* browse = nullptr;
    QPushButton* hearit = nullptr;
    QLabel* Label7 = nullptr;
    QRadioButton* cbpowtorz = nullptr;
    QLineEdit* Text2 = nullptr;
    QLabel* Label6 = nullptr;
    QRadioButton* cbucisz = nullptr;
    QLineEdit* Text1 = nullptr;
    QLabel* Label5 = nullptr;
    QRadioButton* Option1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command3 = nullptr;
    QCheckBox* Check1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLabel* opis = nullptr;
    ClickLabel* Label2 = nullptr;
    std::array<DayLabel*, 7> Label1{};
    std::array<QLineEdit*, 7> d1{};
    QPushButton* foka = nullptr;
    QPushButton* Command2 = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* uciszpo = nullptr;
    QTimer* powtorzza = nullptr;
    // Ends the sound of a ring left alone with no extra task.
    QTimer* ringLimit = nullptr;
};
