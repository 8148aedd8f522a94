#pragma once

#include "ui/services.h"

#include <QWidget>
#include <array>

class ClickLabel;
class DayLabel;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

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
    // The alarm check of every clock tick.
    void dzwon();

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

private:
    void buildControls();
    void activate();
    void tick();
    void RestoreSchedule();
    void restoreKindPathView();
    void Check1_Click();
    void rodzaj_Click();
    void ShowSoundControls();
    void browse_Click();
    void fillRecommendations();
    void Label2_Click();
    void AddTrayIcon();
    void RemoveTrayIcon();
    void endAtOnce();
    void switchMinuteFieldsOff();

    Services m_services;
    bool m_ended = false;
    // A user's pick of the kind already handled as a change of the selection.
    bool m_kindChangeHandled = false;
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
};
