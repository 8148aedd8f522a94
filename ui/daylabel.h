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

Q_SIGNALS:
    void doubleClicked();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    qint32 m_colourCode;
};
