// The processors the process may use, and work run on several threads.
#include "data/worker_threads.h"

#include <sched.h>

#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        return n > 0 ? static_cast<unsigned>(n) : 1;
    }
    // More processors than a cpu_set_t holds: ask with a set of that size.
    for (int size = 2 * CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* large = CPU_ALLOC(size);
        if (large == nullptr) break;
        const size_t setBytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(setBytes, large);
        const int got = sched_getaffinity(0, setBytes, large);
        const int n = got == 0 ? CPU_COUNT_S(setBytes, large) : 0;
        CPU_FREE(large);
        if (got == 0) return n > 0 ? static_cast<unsigned>(n) : 1;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void runOnThreads(unsigned threads, const std::function<void(unsigned slot, const std::atomic<bool>& stop)>& work)
{
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto guarded = [&](unsigned slot) {
        try {
            work(slot, stop);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            // Only the first failure is kept; the lock makes the test and the assignment one step.
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> others;
    try {
        others.reserve(threads > 1 ? threads - 1 : 0);
        for (unsigned slot = 1; slot < threads; ++slot) others.emplace_back(guarded, slot);
    } catch (const std::system_error&) {
        // No more threads (a limit on threads or on memory): the ones there
        // are do the work.
    } catch (const std::bad_alloc&) {
    }
    // What work throws is caught inside guarded, so the joins below are reached; destroying a
    // thread not yet joined would end the process.
    guarded(0);
    for (std::thread& t : others) t.join();
    if (failure) std::rethrow_exception(failure);
}
