/*
 * Shows a day's name whose text colour carries the day's on/off switch, and keeps the spoken names
 * and descriptions of the label and its buddy time box in step with that switch. Each change of
 * colour code or buddy reruns describeSwitch, and a left double click emits doubleClicked for the
 * owner to act on.
 */
#include "ui/daylabel.h"

#include "core/dayslot.h"

#include <QMouseEvent>

DayLabel::DayLabel(const QString& caption, QWidget* parent)
    : QLabel(caption, parent), m_colourCode(core::kSwitchOn)
{
    setAccessibleDescription(
        QStringLiteral("Dwukrotne kliknięcie wyłącza albo włącza budzenie w tym dniu"));
    describeSwitch();
}

void DayLabel::setTimeBox(QWidget* box)
{
    setBuddy(box);
    describeSwitch();
}

void DayLabel::describeSwitch()
{
    QString day = text();
    // The caption's colon is dropped so the spoken name is the bare day.
    day.remove(QLatin1Char(':'));
    const bool on = m_colourCode == core::kSwitchOn;
    setAccessibleName(on ? day : day + QStringLiteral(" – budzenie wyłączone"));
    if (QWidget* box = buddy()) {
        box->setAccessibleName(day + QStringLiteral(" – godzina budzenia"));
        const QString opening =
            QStringLiteral("Spacja albo kliknięcie otwiera okienko „Ustaw budzenie”.");
        box->setAccessibleDescription(
            on ? opening : QStringLiteral("W tym dniu budzik nie dzwoni. ") + opening);
    }
}

void DayLabel::setColourCode(qint32 code)
{
    m_colourCode = code;
    QPalette pal = palette();
    const auto raw = quint32(code);
    // Bit 31 set marks a system colour; otherwise the low three bytes are red, green and blue, so
    // 0x0000FF00 gives red 0, green 255, blue 0.
    if (raw & 0x80000000u) {
        // A system colour: the theme's text colour, as every other label has.
        pal.setColor(QPalette::WindowText, QPalette().color(QPalette::WindowText));
    } else {
        // 0x00BBGGRR
        pal.setColor(QPalette::WindowText,
                     QColor(int(raw & 0xff), int((raw >> 8) & 0xff), int((raw >> 16) & 0xff)));
    }
    setPalette(pal);
    describeSwitch();
}

void DayLabel::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT doubleClicked();
    QLabel::mouseDoubleClickEvent(event);
}
