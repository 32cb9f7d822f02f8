// The signal the loading threads wait on: a bump made while they sleep
// wakes them (all, or one when one is asked for), one made before they
// look is never missed, and the count it gives is the one a waiter waits
// with.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "data/wake_signal.h"

namespace {

using std::chrono::microseconds;

// Waits, without a verdict on speed, until cond holds or a minute has
// passed; true when it held.
template <typename Cond>
bool awaited(Cond cond)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

TEST(WakeSignal, ABumpWakesTheThreadsAsleepOnIt)
{
    struct Case {
        const char* name;
        unsigned sleepers;
        bool wakeAll;
        unsigned wokenAtLeast;  // by the one bump
    };
    const Case cases[] = {
        {"one asleep, all woken", 1, true, 1},
        {"many asleep, all woken", 6, true, 6},
        {"many asleep, one asked for", 6, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WakeSignal signal;
        std::atomic<unsigned> woken{0};
        std::atomic<unsigned> awake{0};  // waits that ended while awake: none may
        const uint64_t seen = signal.seen();
        std::vector<std::thread> threads;
        for (unsigned i = 0; i < c.sleepers; ++i)
            threads.emplace_back([&] {
                if (signal.waitFor(seen, microseconds(0))) ++awake;
                ++woken;
            });
        ASSERT_TRUE(awaited([&] { return signal.sleepers.load() == c.sleepers; }))
            << "expected " << c.sleepers << " asleep, observed " << signal.sleepers.load();
        EXPECT_EQ(woken.load(), 0u) << "a thread woke with no bump";
        signal.bump(c.wakeAll);
        EXPECT_TRUE(awaited([&] { return woken.load() >= c.wokenAtLeast; }))
            << "expected at least " << c.wokenAtLeast << " woken, observed " << woken.load();
        // The rest, woken by bumps of their own (or already by the one).
        while (woken.load() < c.sleepers) {
            signal.bump(false);
            std::this_thread::yield();
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(awake.load(), 0u) << "a wait that had to sleep told of a change while awake";
        EXPECT_EQ(signal.sleepers.load(), 0u);
    }
}

TEST(WakeSignal, ABumpBeforeTheWaitIsNotMissed)
{
    // A thread reads the count, finds no work, and another bumps before
    // the first waits: the wait ends at once, awake, however the count
    // has wrapped around.
    for (const uint32_t start : {0u, 41u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(start);
        WakeSignal signal;
        signal.bumps = start;
        const uint64_t seen = signal.seen();
        signal.bump();
        EXPECT_NE(signal.seen(), seen);
        EXPECT_TRUE(signal.waitFor(seen, microseconds(0)));
        EXPECT_EQ(signal.sleepers.load(), 0u);
    }
}

TEST(WakeSignal, ManyBumpsAndWaitsOnSeveralThreadsLoseNoWake)
{
    // Each waiter waits until the count reaches the last bump; a lost wake
    // would leave one asleep for good (and the test to its time limit).
    constexpr unsigned WAITERS = 4;
    constexpr uint32_t BUMPS = 2000;
    WakeSignal signal;
    std::atomic<unsigned> done{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < WAITERS; ++i)
        threads.emplace_back([&, i] {
            uint64_t seen = signal.seen();
            while (static_cast<uint32_t>(seen) != BUMPS) {
                signal.waitFor(seen, microseconds(i % 2 == 0 ? 0 : 5));
                seen = signal.seen();
            }
            ++done;
        });
    for (uint32_t b = 0; b < BUMPS; ++b) {
        if (b % 64 == 0) std::this_thread::yield();
        // The last wakes every thread asleep, as a load's end does; those
        // before wake one now and then.
        signal.bump(b + 1 == BUMPS || b % 3 != 0);
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(done.load(), WAITERS);
    EXPECT_EQ(signal.sleepers.load(), 0u);
}
