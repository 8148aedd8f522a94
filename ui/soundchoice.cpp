#include "ui/soundchoice.h"

#include "alarm/alarmclock.h"
#include "core/soundkind.h"
#include "platform/filedialog.h"
#include "ui/layout.h"
#include "ui/screenreader.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

using layout::named;
using layout::place;

SoundChoice::SoundChoice(AlarmClock& alarm, platform::FileDialog& dialog, QWidget* parent)
    : QGroupBox(QStringLiteral("Wybierz rodzaj budzenia"), parent), m_alarm(alarm), m_dialog(dialog)
{
    setObjectName(QStringLiteral("Frame3"));
    place(this, 120, 15, 3975, 960);
    rodzaj = named<QComboBox>(this, QStringLiteral("rodzaj"));
    rodzaj->addItems({core::kKindFile, core::kKindBuiltIn});
    rodzaj->setCurrentIndex(-1);
    place(rodzaj, 120, 240, 3735, 315);
    path = named<QLineEdit>(this, QStringLiteral("path"));
    path->setReadOnly(true);
    layout::paintField(path, false);
    place(path, 120, 600, 3015, 285);
    browseButton = named<QPushButton>(this, QStringLiteral("browse"), QStringLiteral("..."));
    browseButton->setToolTip(QStringLiteral("Przeglądaj"));
    place(browseButton, 3210, 600, 285, 285);
    hearit = named<QPushButton>(this, QStringLiteral("hearit"), QStringLiteral(">"));
    hearit->setToolTip(QStringLiteral("Odtwórz"));
    place(hearit, 3560, 600, 285, 285);
    screenreader::tell(rodzaj, QStringLiteral("Rodzaj budzenia"),
                       QStringLiteral("Dźwięk zegarnika albo własny plik MP3, WAV lub MID"));
    // Without a name of its own the box would be told by the frame's title.
    screenreader::tell(path, QStringLiteral("Plik dźwięku budzenia"),
                       QStringLiteral("Ścieżka wybranego pliku MP3, WAV lub MID"));
    screenreader::tell(browseButton, QStringLiteral("Wybierz plik dźwięku"),
                       QStringLiteral("Otwiera okno wyboru pliku MP3, WAV lub MID"));
    screenreader::tell(hearit, QStringLiteral("Odtwórz dźwięk na próbę"),
                       QStringLiteral("Odtwarza wybrany dźwięk raz"));
    // Enter presses the button that has the focus, as on any desktop dialog.
    browseButton->setAutoDefault(true);
    hearit->setAutoDefault(true);

    connect(browseButton, &QPushButton::clicked, this, &SoundChoice::browseClicked);
    connect(hearit, &QPushButton::clicked, this, &SoundChoice::previewClicked);
    connect(path, &QLineEdit::textChanged, path, &QLineEdit::setToolTip);
    connect(path, &QLineEdit::textChanged, this, &SoundChoice::changed);
    // A user's pick is a kind change even when it picks the selected entry again (it reopens
    // the dialog); a selection set by code is one when it changes the entry.
    connect(rodzaj, &QComboBox::activated, this, &SoundChoice::kindPicked);
    connect(rodzaj, &QComboBox::currentIndexChanged, this, [this] {
        Q_EMIT changed();
        if (m_selectingKindFromCode)
            applyKind();
    });
}

QString SoundChoice::kind() const
{
    return rodzaj->currentText();
}

QString SoundChoice::file() const
{
    return path->text();
}

void SoundChoice::restore(const QString& kind, const QString& file)
{
    if (!kind.isEmpty()) {
        const int index = rodzaj->findText(kind, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (index >= 0)
            selectKind(index);
    }
    if (!file.isEmpty())
        path->setText(file);
}

void SoundChoice::selectKind(int index)
{
    const bool nested = m_selectingKindFromCode;
    m_selectingKindFromCode = true;
    rodzaj->setCurrentIndex(index);
    m_selectingKindFromCode = nested;
}

void SoundChoice::applyKind()
{
    m_alarm.stopSound();
    if (kind() == core::kKindFile) {
        browseButton->show();
        path->show();
        hearit->show();
        browse();
    }
    // Read anew: the dialog's cancel has chosen the built-in sound.
    if (kind() == core::kKindBuiltIn) {
        browseButton->hide();
        path->hide();
        path->setText(QString());
        m_alarm.prepare(QString());
    }
}

void SoundChoice::showControls(const QString& storedFile)
{
    if (kind() == core::kKindFile) {
        path->setText(storedFile);
        path->show();
        browseButton->show();
        hearit->show();
    } else if (kind() == core::kKindBuiltIn) {
        path->setText(QString());
        path->hide();
        browseButton->hide();
    }
}

void SoundChoice::browse()
{
    // The focus cannot move to a window not shown yet (the start-up restore) or disabled (the
    // editor is open): the choice then ends here, quietly, before the dialog and the save.
    if (!window()->isVisible() || !window()->isEnabled())
        return;
    m_focusSink->setFocus();
    const QString chosen = m_dialog.openFile(window(), {QStringLiteral("Plik MP3 (*.mp3)"),
                                                        QStringLiteral("Plik WAV (*.wav)"),
                                                        QStringLiteral("Plik MID (*.mid)")});
    if (!chosen.isEmpty()) {
        m_alarm.prepare(chosen);
        path->setText(chosen);
    } else {
        selectKind(1);
    }
    Q_EMIT choiceMade();
}

void SoundChoice::preview()
{
    m_focusSink->setFocus();
    const bool chosenFile = kind() == core::kKindFile;
    if (chosenFile || kind() == core::kKindBuiltIn)
        m_alarm.preview(chosenFile ? file() : m_alarm.builtInSound());
    Q_EMIT choiceMade();
}

void SoundChoice::previewBuiltIn()
{
    m_alarm.preview(m_alarm.builtInSound());
}
