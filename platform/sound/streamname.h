#pragma once

// Names the program's sound for the desktop's mixers: "Zegarnik" with its icon and the role
// "alarm", whatever name Qt gives its own connection. Must run before the first audio call.
void nameOurSound();
