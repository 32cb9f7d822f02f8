// A signal for threads that wait for work: whoever makes work (a piece to
// count, a text that came) bumps it, and a thread that found none waits
// until it changes, awake for a while and then asleep.  Bumping costs a
// system call only while a thread sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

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
        // Under the lock, so that a thread about to sleep sees the bump or
        // is woken by it.
        const std::lock_guard<std::mutex> hold(lock);
        if (wakeAll) changed.notify_all();
        else changed.notify_one();
    }

    // Waits until the signal has been bumped since seen: awake for at most
    // awake, then asleep.  True when it changed while awake.
    bool waitFor(uint64_t seen, std::chrono::microseconds awake)
    {
        const auto until = std::chrono::steady_clock::now() + awake;
        do {
            for (int i = 0; i < 64; ++i) {
                if (bumps.load(std::memory_order_relaxed) != seen) return true;
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        } while (std::chrono::steady_clock::now() < until);
        sleepers.fetch_add(1);
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return bumps.load() != seen; });
        }
        sleepers.fetch_sub(1);
        return false;
    }

    std::atomic<uint64_t> bumps{0};     // so far
    std::atomic<unsigned> sleepers{0};  // threads asleep in waitFor
    std::mutex lock;                    // for changed
    std::condition_variable changed;
};
