#pragma once

#include <QGroupBox>

class AlarmClock;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace platform {
class FileDialog;
} // namespace platform

// "Wybierz rodzaj budzenia": the kind list, the chosen file with "..." to choose another, and
// ">" to hear the sound. What a user does here is reported, and the window carries it out
// through the public steps, so that nothing acts once the program has ended. What sounds is the
// alarm's to play.
class SoundChoice final : public QGroupBox
{
    Q_OBJECT

public:
    SoundChoice(AlarmClock& alarm, platform::FileDialog& dialog, QWidget* parent);
    // The control that takes the focus before the dialog and the preview.
    void setFocusSink(QWidget* sink) { m_focusSink = sink; }

    // The kind as the list shows it (empty: none chosen) and the chosen file.
    QString kind() const;
    QString file() const;

    // Puts back a stored choice: a kind that is a list entry is selected, and its change runs;
    // a file that is not empty is shown.
    void restore(const QString& kind, const QString& file);
    // Shows the controls the kind needs; the file kind shows the stored file.
    void showControls(const QString& storedFile);

    // The kind change: for the file kind the dialog opens at once.
    void applyKind();
    // The file dialog. A window not shown yet or disabled ends it here, quietly and unsaved.
    void browse();
    // Plays the sound once.
    void preview();
    // Plays the built-in sound once, in place of a file the preview could not play.
    void previewBuiltIn();

Q_SIGNALS:
    void kindPicked();
    void browseClicked();
    void previewClicked();
    // A file choice or a preview is done: the window saves.
    void choiceMade();
    // The kind or the file changed.
    void changed();

private:
    void selectKind(int index);

    AlarmClock& m_alarm;
    platform::FileDialog& m_dialog;
    QWidget* m_focusSink = nullptr;
    // Set while code selects the kind, whose change then runs the kind change.
    bool m_selectingKindFromCode = false;

    QComboBox* rodzaj = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* browseButton = nullptr;
    QPushButton* hearit = nullptr;
};
