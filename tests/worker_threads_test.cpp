// The threads of a load: as many as the processor affinity allows, and a
// failure on any of them reported to the caller only once all have ended.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "data/worker_threads.h"

namespace {

// Restores the calling thread's affinity when the test ends.
class AffinityKept {
public:
    AffinityKept() { sched_getaffinity(0, sizeof saved_, &saved_); }
    ~AffinityKept() { sched_setaffinity(0, sizeof saved_, &saved_); }
    AffinityKept(const AffinityKept&) = delete;
    AffinityKept& operator=(const AffinityKept&) = delete;
    const cpu_set_t& saved() const { return saved_; }

private:
    cpu_set_t saved_;
};

}  // namespace

TEST(WorkerThreads, AsManyAsTheAffinityMaskAllows)
{
    AffinityKept kept;
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &kept.saved())) allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usableProcessors(), allowed.size());

    for (size_t n = 1; n <= std::min<size_t>(allowed.size(), 2); ++n) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &set);
        ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
        EXPECT_EQ(usableProcessors(), n) << "with the affinity of " << n << " processors";
    }
}

TEST(WorkerThreads, EachRunsInASlotOfItsOwnAndAFailureComesBackAfterAll)
{
    // Every slot once, on threads of their own.
    std::vector<std::atomic<int>> runs(6);
    std::vector<std::thread::id> ids(6);
    runOnThreads(6, [&](unsigned slot, const std::atomic<bool>&) {
        ++runs.at(slot);
        ids[slot] = std::this_thread::get_id();
    });
    for (size_t slot = 0; slot < runs.size(); ++slot) EXPECT_EQ(runs[slot], 1) << "slot " << slot;
    EXPECT_EQ(ids[0], std::this_thread::get_id());
    for (size_t slot = 1; slot < ids.size(); ++slot) EXPECT_NE(ids[slot], ids[0]) << "slot " << slot;

    // One throws: the others see stop and return, and only then does the
    // exception reach the caller.
    std::atomic<int> returned{0};
    try {
        runOnThreads(4, [&](unsigned slot, const std::atomic<bool>& stop) {
            if (slot == 2) throw std::runtime_error("slot 2");
            while (!stop) std::this_thread::yield();
            ++returned;
        });
        ADD_FAILURE() << "the exception did not come back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "slot 2");
    }
    EXPECT_EQ(returned, 3);
}

// Of two failures the caller gets the one that came first, not the last
// one to come back.
TEST(WorkerThreads, TheFirstFailureIsTheOneReported)
{
    try {
        runOnThreads(2, [](unsigned slot, const std::atomic<bool>& stop) {
            if (slot == 1) throw std::runtime_error("first");
            while (!stop) std::this_thread::yield();  // until slot 1 has failed
            throw std::runtime_error("second");
        });
        ADD_FAILURE() << "no exception came back";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}
