#pragma once

#include <QObject>

namespace platform {

// Whether this computer has a working network connection, asked without waiting for the answer.
class Connectivity : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Connectivity() override = default;

    // Starts a question and returns its number, never 0. answered reports it exactly once, later,
    // from the event loop: never inside this call.
    virtual quint64 askConnected() = 0;

Q_SIGNALS:
    // connected: the computer is connected to the internet as far as the system can tell, or the
    // system did not tell in time.
    void answered(quint64 question, bool connected);
};

} // namespace platform
