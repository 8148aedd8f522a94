#pragma once

#include <QDeadlineTimer>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>

struct pa_context;
struct pa_mainloop_api;
struct pa_io_event;
class PulseLoop;

// The program's one connection to the sound server, shared by the player and the output floor:
// a libpulse threaded main loop and one context on it. It exists only while a user of it is busy
// (a sound prepared or playing, a device raised or still to be put back); while all is silent
// there is no thread, socket or timer. A lost connection comes back by itself, one attempt a
// second, for as long as a user is busy.
//
// The window's thread never takes the loop's lock: it hands tasks over through a queue and an
// eventfd, and the loop ends by itself, so pa_threaded_mainloop_stop only ever meets a loop
// that has already left its run.
class PulseConnection final
{
public:
    // A user's side that lives on the loop's thread. Every call comes on that thread.
    class Client
    {
    public:
        virtual ~Client() = default;
        // A context is ready: the first one or one after a loss.
        virtual void connected(PulseLoop& loop) = 0;
        // The context is gone, and with it every stream and operation on it.
        virtual void disconnected(PulseLoop& loop) = 0;
        // The loop ends: whatever the client made on it (timers) must go now.
        virtual void released(PulseLoop& loop) = 0;
        // While any client is busy the connection stays, and comes back when lost.
        virtual bool busy() const = 0;
        // The ring's stream changed (PulseLoop::alarmStream()).
        virtual void alarmStreamChanged(PulseLoop&) {}
    };
    using Task = std::function<void(PulseLoop&)>;

    PulseConnection();
    // Never waits: a loop still running ends by itself, out of reach of this object.
    ~PulseConnection();
    Q_DISABLE_COPY_MOVE(PulseConnection)

    void addClient(std::shared_ptr<Client> client);
    void removeClient(const std::shared_ptr<Client>& client);

    // Runs task on the loop's thread, starting a loop (and from it a connection) where none
    // runs. From any thread; returns at once.
    void post(Task task);
    // As post(), but where no loop runs the task is dropped.
    void postIfRunning(Task task);
    // post() (or, without startIfNone, postIfRunning()) for threads that may outlive this
    // object: after it, a call does nothing.
    std::function<void(Task)> poster(bool startIfNone = false) const;

    // True while a loop's thread lives.
    bool running() const;
    // The loop ends as soon as no client is busy; waits for its thread to be gone until the
    // deadline. False when it still runs then (stuck, or a client still busy).
    bool finish(QDeadlineTimer deadline);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

// One run of the loop, as its clients see it. Only on the loop's thread.
class PulseLoop
{
public:
    pa_mainloop_api* api() const { return m_api; }
    // Null unless a context is ready.
    pa_context* context() const { return m_ready ? m_context : nullptr; }
    // The stream index the player's ring plays on; PA_INVALID_INDEX when none.
    uint32_t alarmStream() const { return m_alarmStream; }
    void setAlarmStream(uint32_t index);
    // A client's busy() may have changed: the loop ends, or connects, accordingly.
    void checkIdle();
    // Runs task again on this loop's thread after the current callback.
    void post(PulseConnection::Task task);

    struct Run;

private:
    friend struct Run;
    friend struct PulseConnection::Core;
    PulseLoop() = default;

    pa_mainloop_api* m_api = nullptr;
    pa_context* m_context = nullptr;
    bool m_ready = false;
    uint32_t m_alarmStream = UINT32_MAX;
    Run* m_run = nullptr;
};

// A one-shot timer on a loop's thread, on the monotonic clock (a timerfd), so a step of the
// wall clock never holds it up. stop() it before its loop ends (Client::released).
class LoopTimer final
{
public:
    explicit LoopTimer(std::function<void()> fire) : m_fire(std::move(fire)) {}
    // Leaves the event alone: by then its loop has ended (or is stuck, and not to be touched).
    ~LoopTimer();
    Q_DISABLE_COPY_MOVE(LoopTimer)

    // Fires once after ms; a running timer starts again.
    void start(PulseLoop& loop, int ms);
    void stop();
    bool active() const { return m_armed; }

private:
    std::function<void()> m_fire;
    int m_fd = -1;
    bool m_armed = false;
    pa_mainloop_api* m_api = nullptr;
    pa_io_event* m_event = nullptr;
};
