#include "ending.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <unistd.h>

namespace ending {

bool finishAll(std::initializer_list<Part> parts)
{
    std::vector<std::pair<const Part*, QDeadlineTimer>> waits;
    for (const Part& part : parts)
        waits.emplace_back(&part, QDeadlineTimer(part.bound));
    // The shortest bound first: a part that starts its work in finish gets its whole time, and a
    // longer one goes on meanwhile on its own thread.
    std::stable_sort(waits.begin(), waits.end(),
                     [](const auto& a, const auto& b) { return a.first->bound < b.first->bound; });
    bool done = true;
    for (const auto& [part, deadline] : waits)
        done = part->finish(deadline) && done;
    return done;
}

void now(int exitCode)
{
    std::fflush(nullptr);
    ::_exit(exitCode);
}

} // namespace ending
