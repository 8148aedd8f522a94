#include "platform/system/latencyhint.h"

#include <cerrno>
#include <cstdint>

#include <linux/sched.h>
#include <linux/sched/types.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

void requestShortTimeSlices()
{
    // Far more than a tick needs, far less than the default slice of a busy process.
    constexpr std::uint64_t sliceNs = 1'000'000;
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return;
    sched_attr attr{};
    attr.size = sizeof attr;
    attr.sched_policy = SCHED_NORMAL;
    attr.sched_nice = nice;
    attr.sched_runtime = sliceNs;
    // A refusal leaves the thread as it was, which is fine.
    syscall(SYS_sched_setattr, 0, &attr, 0);
}
