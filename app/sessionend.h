#pragma once

#include <QDeadlineTimer>
#include <QObject>

#include <functional>

class QSocketNotifier;

// The session ends the program: SIGTERM (a logout, a shutdown), SIGHUP (its terminal went) and
// SIGINT (Ctrl+C) end it at once, as the window system's close does: nothing is saved and no box
// shows. First putBack runs on this thread with its deadline, so a device a ring raised is the
// person's again. Should this thread not get to it in time, the signal ends the process anyway.
class SessionEnd final : public QObject
{
    Q_OBJECT

public:
    using PutBack = std::function<void(QDeadlineTimer)>;

    SessionEnd(PutBack putBack, int boundMs, QObject* parent = nullptr);
    ~SessionEnd() override;
    Q_DISABLE_COPY_MOVE(SessionEnd)

    // Takes the three signals over; false when it could not, and they keep ending the program
    // as before.
    bool install();

private:
    void arrived();

    PutBack m_putBack;
    int m_boundMs;
    QSocketNotifier* m_notifier = nullptr;
};
