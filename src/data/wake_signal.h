// A signal for threads that wait for work: whoever makes work (a piece to
// count, a text that came) bumps it, and a thread that found none waits
// until it changes, awake for a while and then asleep.  Bumping costs a
// system call only while a thread sleeps.  The sleep is on the count
// itself (a futex), with no lock beside it: a thread woken goes back to
// work at once, where one that had to take a lock first would, on a busy
// machine, often find it held by a thread the system had paused and sleep
// again on it, waiting for a second wake.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>

struct WakeSignal {
    // The count of bumps so far: read it before looking for work, and wait
    // with it when none was found, so that no bump in between is missed.
    uint64_t seen() const { return bumps.load(); }

    // Bumps the signal and wakes every thread asleep, or only one: waking
    // costs the bumping thread about as much for each thread woken, and
    // one is enough where it hands the work on itself.
    void bump(bool wakeAll = true)
    {
        bumps.fetch_add(1);
        if (sleepers.load() == 0) return;
        futex(FUTEX_WAKE_PRIVATE, wakeAll ? INT_MAX : 1);
    }

    // Waits until the signal has been bumped since seen: awake for at most
    // awake, then asleep.  True when it changed while awake.
    bool waitFor(uint64_t seen, std::chrono::microseconds awake)
    {
        const uint32_t was = static_cast<uint32_t>(seen);
        const auto until = std::chrono::steady_clock::now() + awake;
        do {
            for (int i = 0; i < 64; ++i) {
                if (bumps.load(std::memory_order_relaxed) != was) return true;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        } while (std::chrono::steady_clock::now() < until);
        // Counted as asleep before the count is looked at again: a bump
        // after that look sees the sleeper and wakes it, one before it makes
        // the system refuse the sleep.
        sleepers.fetch_add(1);
        while (bumps.load() == was) futex(FUTEX_WAIT_PRIVATE, was);
        sleepers.fetch_sub(1);
        return false;
    }

    // The count wraps around: a waiter compares it only with what it saw.
    std::atomic<uint32_t> bumps{0};     // so far
    std::atomic<unsigned> sleepers{0};  // threads asleep in waitFor, or about to be

private:
    void futex(int op, uint32_t value)
    {
        static_assert(sizeof bumps == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
        ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&bumps), op, value, nullptr, nullptr, 0);
    }
};
