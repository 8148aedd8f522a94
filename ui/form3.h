#pragma once

#include <QWidget>

class Form1;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

// "Ustaw budzenie": the modeless editor of one day's wake time and switch. It writes the day
// straight into the main window, which stays disabled while the editor is open. The close box
// destroys it; OK and "Anuluj" only hide it.
class Form3 final : public QWidget
{
    Q_OBJECT

public:
    explicit Form3(Form1& main);
    ~Form3() override;

    // Fills every field from day index (0 Monday .. 6 Sunday) of the main window, disables the
    // main window and shows the editor with the focus. Refills an editor that is open already.
    void open(int index);

Q_SIGNALS:
    // The close box closed the editor; the window is destroyed once control returns to the
    // event loop, and the next opening needs a new one.
    void closedForGood();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void Command1_Click();
    void Command2_Click();
    void leave();

    Form1& m_main;

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text1 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLineEdit* Text3 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command1 = nullptr;
    QPushButton* Command2 = nullptr;
    QLineEdit* numerek = nullptr;
};
