/*
 * Runs PulseAudio work on a libpulse threaded main loop that starts when a task is posted, holds a
 * context while any client is busy, retries a lost connection and ends once idle. Any thread
 * queues tasks on the current Run under the Core's mutex and writes the run's eventfd; the loop's
 * thread then takes the whole queue, runs it and settles what the run should do next. Core is
 * shared by the connection and every run, so a run can outlive the connection. While a run is
 * ending, tasks go to the backlog, and the next run starts with them. An ended loop is freed on a
 * detached thread, and finish() waits for the count of such loops to reach zero.
 */
#include "platform/sound/pulseconnection.h"

#include <pulse/pulseaudio.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A loop whose clients fell idle lingers this long, so a stop followed by a start, or the
// plays of a replay, keep one connection.
constexpr int kLingerMs = 1000;
// A lost connection is tried again this often, never more than one attempt at a time.
constexpr int kReconnectMs = 1000;

} // namespace

// One life of the main loop, from its start to its quit; shared so tryEnd can keep it alive after
// the core lets go of it.
struct PulseLoop::Run : std::enable_shared_from_this<PulseLoop::Run>
{
    std::shared_ptr<PulseConnection::Core> core;
    PulseLoop loop;
    pa_threaded_mainloop* mainloop = nullptr;
    int wakeFd = -1;
    pa_io_event* wakeEvent = nullptr;
    // Guarded by the core's mutex.
    std::deque<PulseConnection::Task> tasks;
    // Set once under the core's mutex in tryEnd; from then on, tasks posted through the loop go to
    // the core's backlog.
    bool closing = false;

    // A failed context waiting for dropLost to free it; while it is set, settle leaves
    // reconnecting to dropLost's timer.
    pa_context* lostContext = nullptr;
    LoopTimer reconnect{[this] { connect(); }};
    LoopTimer idle{[this] { tryEnd(); }};

    void wake();
    void settle();
    void connect();
    void contextState(pa_context* context);
    void lose(pa_context* context);
    void dropLost();
    void tryEnd();
    bool anyBusy();
    std::vector<std::shared_ptr<PulseConnection::Client>> clients();
};

struct PulseConnection::Core
{
    std::mutex mutex;
    std::condition_variable gone;
    std::vector<std::shared_ptr<Client>> clients;
    // Removed while a loop ran: kept until it ends, since libpulse may still call them.
    std::vector<std::shared_ptr<Client>> leaving;
    // The run that takes new tasks; null between runs and after a run failed to start.
    std::shared_ptr<PulseLoop::Run> current;
    // Tasks that came while a loop was ending: the next loop starts with them.
    std::deque<Task> backlog;
    // Loops whose thread may still run.
    int alive = 0;
    // finish(): end as soon as idle. The destructor: end now, busy or not.
    std::atomic<bool> ending{false};
    std::atomic<bool> closing{false};

    // With the mutex held.
    void start(std::shared_ptr<Core> self, std::deque<Task> first);
    void post(const std::shared_ptr<Core>& self, Task task, bool startIfNone);
};

// Called with the mutex held. If the eventfd, the main loop or its thread cannot be made, it
// returns with current left null, and the first tasks are dropped with the run.
void PulseConnection::Core::start(std::shared_ptr<Core> self, std::deque<Task> first)
{
    auto run = std::make_shared<PulseLoop::Run>();
    run->core = std::move(self);
    run->loop.m_run = run.get();
    run->tasks = std::move(first);
    run->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (run->wakeFd < 0)
        return;
    run->mainloop = pa_threaded_mainloop_new();
    if (!run->mainloop) {
        ::close(run->wakeFd);
        return;
    }
    pa_threaded_mainloop_set_name(run->mainloop, "zegarnik-sound");
    run->loop.m_api = pa_threaded_mainloop_get_api(run->mainloop);
    // Made before the thread starts, so without its lock. Everything else, the context too
    // (libpulse reads its configuration from disk there), is made on the loop's thread.
    run->wakeEvent = run->loop.m_api->io_new(
        run->loop.m_api, run->wakeFd, PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* data) {
            static_cast<PulseLoop::Run*>(data)->wake();
        },
        run.get());
    // The first tasks are already queued, so the loop runs them as soon as its thread starts.
    eventfd_write(run->wakeFd, 1);
    if (pa_threaded_mainloop_start(run->mainloop) < 0) {
        pa_threaded_mainloop_free(run->mainloop);
        ::close(run->wakeFd);
        return;
    }
    ++alive;
    current = std::move(run);
}

void PulseConnection::Core::post(const std::shared_ptr<Core>& self, Task task, bool startIfNone)
{
    std::lock_guard lock(mutex);
    if (closing)
        return;
    // A closing run takes no more tasks; they wait in the backlog for the run tryEnd starts next,
    // unless the caller only wanted a running loop.
    if (current && current->closing) {
        if (startIfNone)
            backlog.push_back(std::move(task));
        return;
    }
    if (!current) {
        if (startIfNone)
            start(self, std::deque<Task>{std::move(task)});
        return;
    }
    current->tasks.push_back(std::move(task));
    eventfd_write(current->wakeFd, 1);
}

std::vector<std::shared_ptr<PulseConnection::Client>> PulseLoop::Run::clients()
{
    // A copy, so callbacks on the clients run without the mutex held and may add or remove
    // clients.
    std::lock_guard lock(core->mutex);
    return core->clients;
}

bool PulseLoop::Run::anyBusy()
{
    for (const auto& client : clients())
        if (client->busy())
            return true;
    return false;
}

void PulseLoop::Run::wake()
{
    eventfd_t count = 0;
    // Reading resets the eventfd's counter, so many posts made before the loop wakes lead to one
    // wake.
    eventfd_read(wakeFd, &count);
    std::deque<PulseConnection::Task> batch;
    {
        std::lock_guard lock(core->mutex);
        batch.swap(tasks);
    }
    // Run outside the mutex: a task may post again, which takes the mutex.
    for (auto& task : batch)
        task(loop);
    settle();
}

void PulseLoop::Run::settle()
{
    if (closing)
        return;
    // The connection is being destroyed: end now, busy clients or not.
    if (core->closing) {
        tryEnd();
        return;
    }
    if (anyBusy()) {
        idle.stop();
        // Only one connection attempt at a time: none while a context exists, a lost one still
        // awaits dropLost, or the retry timer is armed.
        if (!loop.m_context && !lostContext && !reconnect.active())
            connect();
        return;
    }
    // Idle with finish() asked: end at once instead of lingering.
    if (core->ending)
        tryEnd();
    else if (!idle.active())
        idle.start(loop, kLingerMs);
}

void PulseLoop::Run::connect()
{
    if (loop.m_context || closing)
        return;
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Zegarnik");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "zegarnik");
    loop.m_context = pa_context_new_with_proplist(loop.m_api, "Zegarnik", props);
    pa_proplist_free(props);
    // No context at all: try again after kReconnectMs instead of failing for good.
    if (!loop.m_context) {
        reconnect.start(loop, kReconnectMs);
        return;
    }
    pa_context_set_state_callback(
        loop.m_context,
        [](pa_context* context, void* data) {
            static_cast<PulseLoop::Run*>(data)->contextState(context);
        },
        this);
    // NOFAIL: where a session bus tells of a server that comes, libpulse waits for it itself;
    // elsewhere the attempt fails and the timer tries again.
    pa_context* context = loop.m_context;
    if (pa_context_connect(context, nullptr,
                           pa_context_flags_t(PA_CONTEXT_NOAUTOSPAWN | PA_CONTEXT_NOFAIL),
                           nullptr) < 0)
        lose(context);
}

void PulseLoop::Run::contextState(pa_context* context)
{
    // Callbacks of a context already lost or replaced are ignored.
    if (context != loop.m_context)
        return;
    const pa_context_state_t state = pa_context_get_state(context);
    if (state == PA_CONTEXT_READY) {
        loop.m_ready = true;
        for (const auto& client : clients())
            client->connected(loop);
        settle();
        return;
    }
    if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED)
        lose(context);
}

void PulseLoop::Run::lose(pa_context* context)
{
    if (context != loop.m_context)
        return;
    // Streams on it die with it. The context itself is let go outside its own callback.
    loop.m_ready = false;
    loop.m_context = nullptr;
    // Kept instead of freed: this can run inside the context's own state callback.
    lostContext = context;
    if (loop.m_alarmStream != PA_INVALID_INDEX)
        loop.setAlarmStream(PA_INVALID_INDEX);
    for (const auto& client : clients())
        client->disconnected(loop);
    // Posted as a task, so the context is freed once its callback has returned.
    loop.post([this](PulseLoop&) { dropLost(); });
}

void PulseLoop::Run::dropLost()
{
    if (lostContext) {
        pa_context_set_state_callback(lostContext, nullptr, nullptr);
        pa_context_disconnect(lostContext);
        pa_context_unref(lostContext);
        lostContext = nullptr;
    }
    // The next attempt comes from the timer, one second later, so a server that keeps refusing is
    // not retried in a tight loop.
    if (anyBusy() && !closing && !core->closing)
        reconnect.start(loop, kReconnectMs);
}

void PulseLoop::Run::tryEnd()
{
    if (closing)
        return;
    {
        std::lock_guard lock(core->mutex);
        // Tasks came after the last wake: run them first, by waking the loop again, and decide
        // about ending after them.
        if (!tasks.empty()) {
            eventfd_write(wakeFd, 1);
            return;
        }
        // clients() takes this same mutex, so the busy check reads core->clients directly here.
        if (!core->closing) {
            for (const auto& client : core->clients)
                if (client->busy())
                    return;
        }
        // From here on tasks wait for the next loop.
        closing = true;
    }
    // The core lets go of this run below; the thread that frees it keeps it.
    const std::shared_ptr<Run> self = shared_from_this();
    idle.stop();
    reconnect.stop();
    if (loop.m_context) {
        pa_context* context = loop.m_context;
        loop.m_ready = false;
        loop.m_context = nullptr;
        loop.m_alarmStream = PA_INVALID_INDEX;
        for (const auto& client : clients())
            client->disconnected(loop);
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    for (const auto& client : clients())
        client->released(loop);
    if (lostContext) {
        pa_context_set_state_callback(lostContext, nullptr, nullptr);
        pa_context_unref(lostContext);
        lostContext = nullptr;
    }
    loop.m_api->io_free(wakeEvent);
    wakeEvent = nullptr;
    {
        std::lock_guard lock(core->mutex);
        if (core->current.get() == this)
            core->current.reset();
        for (const auto& client : core->leaving)
            std::erase(core->clients, client);
        core->leaving.clear();
        // Tasks that came during the ending start a fresh run right away, unless the connection
        // itself is going.
        if (!core->backlog.empty() && !core->closing)
            core->start(core, std::exchange(core->backlog, {}));
    }
    // The thread leaves its run once this callback returns; freeing the loop joins it, so that
    // is done by a thread of its own, never by the window's.
    std::thread([self] {
        // Joins the loop's thread, which only returns once this callback has returned and quit has
        // taken effect; done here, that join would never end.
        pa_threaded_mainloop_free(self->mainloop);
        ::close(self->wakeFd);
        const std::shared_ptr<PulseConnection::Core> core = self->core;
        std::lock_guard lock(core->mutex);
        --core->alive;
        core->gone.notify_all();
    }).detach();
    // Ends the loop's run; the detached thread then finishes freeing it.
    loop.m_api->quit(loop.m_api, 0);
}

void PulseLoop::setAlarmStream(uint32_t index)
{
    // Clients hear only of a real change, so setting the same index twice notifies nobody.
    if (m_alarmStream == index)
        return;
    m_alarmStream = index;
    for (const auto& client : m_run->clients())
        client->alarmStreamChanged(*this);
}

void PulseLoop::checkIdle()
{
    m_run->settle();
}

void PulseLoop::post(PulseConnection::Task task)
{
    std::lock_guard lock(m_run->core->mutex);
    // The loop is ending, so the task goes to the backlog and starts the next run.
    if (m_run->closing) {
        m_run->core->backlog.push_back(std::move(task));
        return;
    }
    m_run->tasks.push_back(std::move(task));
    eventfd_write(m_run->wakeFd, 1);
}

void LoopTimer::start(PulseLoop& loop, int ms)
{
    if (m_fd < 0)
        m_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_fd < 0)
        return;
    // A timer bound to an earlier loop's api is unbound before it is armed on this one.
    if (m_event && m_api != loop.api())
        stop();
    if (!m_event) {
        m_api = loop.api();
        m_event = m_api->io_new(
            m_api, m_fd, PA_IO_EVENT_INPUT,
            [](pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void* data) {
                uint64_t expired = 0;
                if (::read(fd, &expired, sizeof expired) < 0)
                    return;
                auto* timer = static_cast<LoopTimer*>(data);
                // Cleared before firing, so the callback may start the timer again.
                timer->m_armed = false;
                timer->m_fire();
            },
            this);
    }
    itimerspec when{};
    when.it_value.tv_sec = ms / 1000;
    // Zero would disarm it.
    when.it_value.tv_nsec = std::max(1L, long(ms % 1000) * 1000000L);
    // One-shot: no interval is set. For ms = 1000: 1 s and 0 ns, raised to 1 ns; for ms = 0: 1 ns,
    // so it fires at once instead of staying off.
    timerfd_settime(m_fd, 0, &when, nullptr);
    m_armed = true;
}

void LoopTimer::stop()
{
    m_armed = false;
    if (!m_event)
        return;
    const itimerspec never{};
    // The fd is kept for the next start; only the loop's watch on it goes.
    timerfd_settime(m_fd, 0, &never, nullptr);
    m_api->io_free(m_event);
    m_event = nullptr;
}

LoopTimer::~LoopTimer()
{
    if (m_fd >= 0 && !m_event)
        ::close(m_fd);
}

PulseConnection::PulseConnection() : m_core(std::make_shared<Core>()) {}

PulseConnection::~PulseConnection()
{
    std::lock_guard lock(m_core->mutex);
    m_core->closing = true;
    // Returns without waiting: the woken run sees closing in settle and ends, and the core lives
    // on in that run until it has.
    m_core->ending = true;
    m_core->backlog.clear();
    if (m_core->current && !m_core->current->closing)
        eventfd_write(m_core->current->wakeFd, 1);
}

void PulseConnection::addClient(std::shared_ptr<Client> client)
{
    std::lock_guard lock(m_core->mutex);
    m_core->clients.push_back(std::move(client));
}

void PulseConnection::removeClient(const std::shared_ptr<Client>& client)
{
    std::lock_guard lock(m_core->mutex);
    // libpulse may still call a client while a loop runs, so it stays in clients until that run
    // ends and tryEnd erases it.
    if (m_core->current)
        m_core->leaving.push_back(client);
    else
        std::erase(m_core->clients, client);
}

void PulseConnection::post(Task task)
{
    m_core->post(m_core, std::move(task), true);
}

void PulseConnection::postIfRunning(Task task)
{
    m_core->post(m_core, std::move(task), false);
}

std::function<void(PulseConnection::Task)> PulseConnection::poster(bool startIfNone) const
{
    // Holds the core weakly: a poster called after the connection and its last run are gone does
    // nothing.
    return [weak = std::weak_ptr<Core>(m_core), startIfNone](Task task) {
        if (const std::shared_ptr<Core> core = weak.lock())
            core->post(core, std::move(task), startIfNone);
    };
}

bool PulseConnection::running() const
{
    std::lock_guard lock(m_core->mutex);
    // Counts loops until their thread is freed, ending ones included.
    return m_core->alive > 0;
}

bool PulseConnection::finish(QDeadlineTimer deadline)
{
    std::unique_lock lock(m_core->mutex);
    m_core->ending = true;
    if (m_core->current && !m_core->current->closing)
        eventfd_write(m_core->current->wakeFd, 1);
    // ending stays set, so loops started after this also end as soon as they are idle.
    return m_core->gone.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(),
                                   [&] { return m_core->alive == 0; });
}
