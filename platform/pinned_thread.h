#pragma once

namespace PellionVB {

// Runs routine(argument) on a new detached thread. The loaded module that holds `routine` stays loaded while
// the thread runs; the thread lets go of it only once it has left the module's code for good.
// False when no thread was started (routine is then never called).
bool startPinnedThread(void (*routine)(void*), void* argument);

}
