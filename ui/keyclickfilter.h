#pragma once

#include <QObject>

#include <functional>

// Lets the keyboard do what a click does on the widgets it watches, as on a focused push button:
// Space, and Enter while no default button claims that key.
class KeyClickFilter final : public QObject
{
    Q_OBJECT

public:
    // enterClaimed tells whether Enter belongs to a default button at the moment of the press;
    // then the key passes on untouched.
    explicit KeyClickFilter(std::function<bool()> enterClaimed, QObject* parent = nullptr);

Q_SIGNALS:
    void clicked(QObject* watched);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<bool()> m_enterClaimed;
};
