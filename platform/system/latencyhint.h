#pragma once

// Asks the kernel to run the calling thread in short time slices. The clock's tick is a short
// burst of work that must come on time; with a short slice the scheduler puts the waking thread
// ahead of busy ones (Linux 6.12 and later). Older kernels ignore the hint; nothing else changes.
void requestShortTimeSlices();
