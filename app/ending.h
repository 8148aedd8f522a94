#pragma once

#include <QDeadlineTimer>

#include <chrono>
#include <functional>
#include <initializer_list>

namespace ending {

// A part the program's end waits for: its finish, and how long after the end began it may take.
struct Part
{
    std::function<bool(QDeadlineTimer)> finish;
    std::chrono::milliseconds bound;
};

// Lets each part finish within its bound, every bound counted from this call, so the parts' own
// threads work side by side and the whole takes at most the longest bound. False when a part is
// still busy: its threads may be stuck, so no destructor may run, and the process ends with now.
bool finishAll(std::initializer_list<Part> parts);

// Ends the process at once, without destructors: one of them would wait for a stuck thread, or
// destroy it while it runs, which aborts.
[[noreturn]] void now(int exitCode);

} // namespace ending
