// The threads of the program's parallel work: how many processors the
// process may use, and a run of one function on several threads at once
// whose failure on any of them comes back to the caller.  The load and the
// viewer's warnings share them.
#pragma once

#include <atomic>
#include <functional>

// The processors this process may run on (its affinity mask, so that
// `taskset -c 0` gives 1); at least 1.
unsigned usableProcessors();

// Runs work on up to threads threads, the calling one among them, and
// returns when every one has returned.  Each gets a slot of its own, from 0
// (the calling thread) to threads - 1.  Where the system gives no further
// thread, fewer run: work must share itself out and not count on a number
// of threads.  When work throws on any thread, stop becomes true for the
// others (they should return soon), and the first exception is thrown again
// here once all have returned, so that no thread runs on behind it.
void runOnThreads(unsigned threads, const std::function<void(unsigned slot, const std::atomic<bool>& stop)>& work);
