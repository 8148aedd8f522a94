#pragma once

#include <QLabel>

// A day's name; its text colour code is the day's on/off switch.
class DayLabel final : public QLabel
{
    Q_OBJECT

public:
    explicit DayLabel(const QString& caption, QWidget* parent = nullptr);

    qint32 colourCode() const { return m_colourCode; }
    void setColourCode(qint32 code);

    // The day's wake-time box. The colour that tells a day switched off reaches no screen reader:
    // the label and the box say it in words, and the box is named after its day.
    void setTimeBox(QWidget* box);

Q_SIGNALS:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void describeSwitch();

    qint32 m_colourCode;
};
