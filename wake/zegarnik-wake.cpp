// Wakes the computer from suspend at the moment its standard input names.
//
// The program runs it as a child and talks to it over pipes: each line in is a moment, seconds
// since the epoch in decimal digits; each line out answers one line in. It holds at most
// CAP_WAKE_ALARM, so it stays on libc and reads nothing but its standard input, and it takes no
// request from a system account.

#include "wake/accountrule.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kMaxLine = 32;
constexpr std::size_t kMaxDigits = 19;
constexpr std::int64_t kMaxAhead = 8 * 86400;

// Leaves the process with nothing it was handed but its standard streams, and with no privilege
// but CAP_WAKE_ALARM, and that only if it was given. False if a privilege might remain.
bool dropEverythingElse()
{
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        rlimit limit{};
        const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                                ? limit.rlim_cur
                                : 65536;
        for (rlim_t fd = 3; fd < last; ++fd)
            close(static_cast<int>(fd));
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1L, 0L, 0L, 0L) != 0)
        return false;
    // EINVAL: a kernel without ambient capabilities, so there are none to clear.
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0L, 0L, 0L) != 0 && errno != EINVAL)
        return false;
    // Needs CAP_SETPCAP; without it (the usual case, a file capability) the bounding set stays,
    // and the empty inheritable set below keeps anything from coming back through it.
    for (long cap = 0; prctl(PR_CAPBSET_READ, cap, 0L, 0L, 0L) >= 0; ++cap) {
        if (cap != CAP_WAKE_ALARM && prctl(PR_CAPBSET_DROP, cap, 0L, 0L, 0L) != 0 && errno != EPERM)
            return false;
    }
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    const unsigned index = CAP_TO_INDEX(CAP_WAKE_ALARM);
    const std::uint32_t wake = data[index].permitted & CAP_TO_MASK(CAP_WAKE_ALARM);
    std::memset(data, 0, sizeof data);
    data[index].permitted = wake;
    data[index].effective = wake;
    return syscall(SYS_capset, &header, data) == 0;
}

const char* reasonFor(int error, char* buffer, std::size_t size)
{
    switch (error) {
    case EPERM:
        return "no-permission";
    case EINVAL:
    case ENODEV:
    case EOPNOTSUPP:
    case 524: // ENOTSUPP, the kernel's own, which leaks out of some drivers
        return "no-kernel-support";
    default:
        std::snprintf(buffer, size, "error-%d", error);
        return buffer;
    }
}

// The program reads one line per request; a failed write means it is gone, and so are we.
void say(const char* text, const char* detail = nullptr)
{
    char line[64];
    const int length = std::snprintf(line, sizeof line, detail ? "%s %s\n" : "%s\n", text, detail);
    for (int done = 0; done < length;) {
        const ssize_t n =
            write(STDOUT_FILENO, line + done, static_cast<std::size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            _exit(0);
        done += static_cast<int>(n);
    }
}

bool parseMoment(const char* text, std::size_t length, std::int64_t& moment)
{
    if (length == 0 || length > kMaxDigits)
        return false;
    std::uint64_t value = 0; // 19 digits always fit
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (value > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    moment = static_cast<std::int64_t>(value);
    return true;
}

std::int64_t nowSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

bool arm(int timer, std::int64_t moment)
{
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(moment);
    return timerfd_settime(timer, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr) == 0;
}

struct State
{
    int timer = -1;
    const char* refused = nullptr;     // why no request is taken at all
    const char* unavailable = nullptr; // why there is no timer
    bool armed = false;
    std::int64_t moment = 0;
};

// A refused request changes nothing: whatever moment was armed before stays armed, so a garbled
// line cannot silently take away the next wake-up.
void answer(State& state, const char* line, std::size_t length, bool tooLong)
{
    if (state.refused)
        return say("refused", state.refused);
    if (state.unavailable)
        return say("unavailable", state.unavailable);
    if (tooLong)
        return say("refused too-long");
    std::int64_t moment = 0;
    if (!parseMoment(line, length, moment))
        return say("refused not-a-number");
    // Whole seconds: a moment equal to the current second has already begun.
    const std::int64_t now = nowSeconds();
    if (moment <= now)
        return say("refused past");
    if (moment - now > kMaxAhead)
        return say("refused too-far");
    if (!arm(state.timer, moment)) {
        char buffer[32];
        return say("unavailable", reasonFor(errno, buffer, sizeof buffer));
    }
    state.armed = true;
    state.moment = moment;
    char digits[24];
    std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(moment));
    say("armed", digits);
}

// Expired: nothing to do but take the expiry off the descriptor. Cancelled: the wall clock was
// set, and the moment, still meant as wall time, is armed again while it lies ahead.
void timerEvent(State& state)
{
    std::uint64_t expirations = 0;
    if (read(state.timer, &expirations, sizeof expirations) == sizeof expirations) {
        state.armed = false;
    } else if (errno == ECANCELED && state.armed) {
        state.armed = state.moment > nowSeconds() && arm(state.timer, state.moment);
    }
}

} // namespace

int main()
{
    // Without all three standard streams a descriptor opened below could take one's place.
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) < 0)
            return 1;
    }
    if (!dropEverythingElse())
        return 1;
    std::signal(SIGPIPE, SIG_IGN);

    State state;
    char reasonBuffer[32];
    // The real uid: the account that started it, whatever privilege the file carries.
    if (wake::isSystemAccount(getuid())) {
        state.refused = "system-account";
    } else {
        state.timer = timerfd_create(CLOCK_REALTIME_ALARM, TFD_CLOEXEC | TFD_NONBLOCK);
        if (state.timer < 0)
            state.unavailable = reasonFor(errno, reasonBuffer, sizeof reasonBuffer);
    }

    char line[kMaxLine];
    std::size_t length = 0;
    bool tooLong = false;
    // No timeout: between requests and the moment itself the process never wakes.
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {state.timer, POLLIN, 0}};
    for (;;) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        if (watched[1].revents & POLLIN)
            timerEvent(state);
        if (watched[0].revents == 0)
            continue;
        char chunk[4096];
        const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return 0; // the program closed its end, or is gone
        for (ssize_t i = 0; i < n; ++i) {
            if (chunk[i] == '\n') {
                answer(state, line, length, tooLong);
                length = 0;
                tooLong = false;
            } else if (length < kMaxLine) {
                line[length++] = chunk[i];
            } else {
                tooLong = true; // the rest of the line is only counted out, never kept
            }
        }
    }
}
