#pragma once

namespace tessary::platform::memory {

// Bounds the number of glibc malloc arenas to `maxArenas` (the main one included). Each arena keeps
// the high-water mark of the threads that used it, and glibc's default allows eight per core, so a
// process whose threads come and go on a thread pool can spread one pass's garbage over dozens of
// them. Only arenas made after the call are bounded: call it first in main(), before anything
// starts a thread. Returns whether the process had a single thread when the bound was applied.
bool boundMallocArenas(int maxArenas);

// How many threads the process runs now, as /proc/self/task lists them; 0 when it cannot be read.
int processThreadCount();

}  // namespace tessary::platform::memory
