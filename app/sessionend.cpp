#include "sessionend.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The handler's only outlets: a pipe read on the window's thread, and one the watchdog sleeps on,
// so the end comes in time even when the window's thread does not.
int g_pipe[2] = {-1, -1};
int g_watch[2] = {-1, -1};
std::atomic<int> g_signal{0};

void onSignal(int number)
{
    // A second signal while the first is handled changes nothing.
    int none = 0;
    if (!g_signal.compare_exchange_strong(none, number))
        return;
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(g_pipe[1], &byte, 1);
    written = ::write(g_watch[1], &byte, 1);
}

// Ends the process as the signal itself would have.
[[noreturn]] void endBy(int number)
{
    std::signal(number, SIG_DFL);
    std::raise(number);
    ::_exit(128 + number);
}

} // namespace

SessionEnd::SessionEnd(PutBack putBack, int boundMs, QObject* parent)
    : QObject(parent), m_putBack(std::move(putBack)), m_boundMs(boundMs)
{
}

SessionEnd::~SessionEnd() = default;

bool SessionEnd::install()
{
    if (g_pipe[0] >= 0)
        return false;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (::pipe2(g_watch, O_CLOEXEC) != 0)
        return false;
    // Blocked in read() until a signal comes: no wake-up while the program runs.
    std::thread([ms = m_boundMs] {
        char byte = 0;
        while (::read(g_watch[0], &byte, 1) < 0 && errno == EINTR) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms + 200));
        if (const int number = g_signal.load())
            endBy(number);
    }).detach();
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::arrived);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : kSignals)
        sigaction(number, &action, nullptr);
    return true;
}

void SessionEnd::arrived()
{
    m_notifier->setEnabled(false);
    const int number = g_signal.load();
    if (number == 0)
        return;
    m_putBack(QDeadlineTimer(m_boundMs));
    endBy(number);
}
