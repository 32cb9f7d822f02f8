#include "render/tracer_array_cache.h"

#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "data/frame_store.h"
#include "state/presentation.h"

namespace {

// Which arrays: a frame as it was (its point count grows when the file
// grows) and the colour scale, the scale's ends as bits.
struct ArraysKey {
    int frame = -1;
    std::size_t count = 0;
    uint64_t low = 0, high = 0;
    bool operator==(const ArraysKey&) const = default;
};

ArraysKey keyOf(int frame)
{
    return {frame, frameStreakNo[frame].size(), std::bit_cast<uint64_t>(colourScaleLow()),
            std::bit_cast<uint64_t>(colourScaleHigh())};
}

FramePoints pointsOf(int frame)
{
    return {frameStreakNo[frame].data(), frameX[frame].data(), frameY[frame].data(), frameZ[frame].data(),
            frameValue[frame].data(), frameStreakNo[frame].size()};
}

bool build(const FramePoints& points, const ArraysKey& key, TracerArrays* arrays, bool (*keepGoing)(const void*))
{
    return buildTracerArrays(points, std::bit_cast<double>(key.low), std::bit_cast<double>(key.high), arrays,
                             keepGoing);
}

// The drawing thread's own: the arrays last drawn.
TracerArrays shown;
ArraysKey shownKey;
bool shownMade = false;  // shown holds the arrays of shownKey
TracerArrayCounts counts;

// Shared with the builder thread, under builderMutex.  The spare arrays
// are the builder's while it builds them, else the drawing thread's.
enum class Spare { empty, building, ready };
std::mutex builderMutex;
std::condition_variable builderWake;  // a job waits, or the builder is to end
std::condition_variable buildEnded;   // a build is done or given up
TracerArrays spare;
ArraysKey spareKey;
Spare spareState = Spare::empty;
bool jobWaiting = false;  // the builder is to make jobKey's arrays next
ArraysKey jobKey;
FramePoints jobPoints;
bool builderEnding = false;
uint64_t buildsBegun = 0;  // by the builder, for tracerArrayCounts
std::atomic<bool> giveUpBuild{false};  // the build running is no longer wanted
std::thread builder;

bool buildStillWanted(const void*)
{
    return !giveUpBuild.load(std::memory_order_relaxed);
}

void buildAhead()
{
    std::unique_lock lock(builderMutex);
    for (;;) {
        builderWake.wait(lock, [] { return builderEnding || jobWaiting; });
        if (builderEnding) return;
        const ArraysKey key = jobKey;
        const FramePoints points = jobPoints;
        jobWaiting = false;
        spareKey = key;
        spareState = Spare::building;
        giveUpBuild = false;
        ++buildsBegun;
        lock.unlock();
        bool made = false;
        try {
            made = build(points, key, &spare, buildStillWanted);
        } catch (const std::bad_alloc&) {
            spare = TracerArrays();
        }
        lock.lock();
        spareState = made ? Spare::ready : Spare::empty;
        buildEnded.notify_all();
    }
}

// At exit, before the store goes: the builder may be reading it.
void endBuilder()
{
    {
        std::lock_guard lock(builderMutex);
        builderEnding = true;
        giveUpBuild = true;
    }
    builderWake.notify_one();
    if (builder.joinable()) builder.join();
}

// False when no thread can be had; the drawing thread then makes every
// frame's arrays itself.
bool startBuilder()
{
    static bool started = false, failed = false;
    if (started || failed) return started;
    // Registered first: a thread still joinable when the statics go would
    // end the process.
    if (std::atexit(endBuilder) != 0) return !(failed = true);
    try {
        builder = std::thread(buildAhead);
    } catch (const std::system_error&) {
        return !(failed = true);
    }
    return started = true;
}

// Called under builderMutex.
void takeSpare(const ArraysKey& key)
{
    std::swap(shown, spare);
    spareState = Spare::empty;
    shownKey = key;
    shownMade = true;
}

}  // namespace

const TracerArrays* tracerArraysFor(int frame)
{
    const ArraysKey key = keyOf(frame);
    if (key.count > MOST_TRACER_POINTS) return nullptr;
    if (shownMade && shownKey == key) {
        ++counts.kept;
        return &shown;
    }
    {
        std::unique_lock lock(builderMutex);
        const auto buildingIt = [&] { return spareState == Spare::building && spareKey == key && !jobWaiting; };
        if (buildingIt()) {
            ++counts.awaited;
            buildEnded.wait(lock, [&] { return !buildingIt(); });
        }
        if (spareState == Spare::ready && spareKey == key) {
            takeSpare(key);
            ++counts.prepared;
            return &shown;
        }
        // Not begun yet: made here instead.
        if (jobWaiting && jobKey == key) jobWaiting = false;
    }
    shownMade = false;
    try {
        build(pointsOf(frame), key, &shown, nullptr);
    } catch (const std::bad_alloc&) {
        shown = TracerArrays();
        return nullptr;
    }
    shownKey = key;
    shownMade = true;
    ++counts.madeHere;
    return &shown;
}

void prepareTracerArrays(int frame)
{
    const ArraysKey key = keyOf(frame);
    if (key.count > MOST_TRACER_POINTS || (shownMade && shownKey == key)) return;
    std::lock_guard lock(builderMutex);
    // The arrays the builder is to have last.
    const bool wanted = jobWaiting ? jobKey == key : spareState != Spare::empty && spareKey == key;
    if (wanted || !startBuilder()) return;
    if (spareState == Spare::building) giveUpBuild = true;
    jobKey = key;
    jobPoints = pointsOf(frame);
    jobWaiting = true;
    builderWake.notify_one();
}

bool tracerArraysReady(int frame)
{
    const ArraysKey key = keyOf(frame);
    std::lock_guard lock(builderMutex);
    return spareState == Spare::ready && spareKey == key;
}

void holdTracerBuilder()
{
    std::unique_lock lock(builderMutex);
    jobWaiting = false;
    if (spareState == Spare::building) {
        giveUpBuild = true;
        buildEnded.wait(lock, [] { return spareState != Spare::building; });
    }
}

void releaseTracerArrays()
{
    holdTracerBuilder();
    {
        std::lock_guard lock(builderMutex);
        spareState = Spare::empty;
        spare = TracerArrays();
    }
    shown = TracerArrays();
    shownMade = false;
}

std::size_t tracerArrayBytes()
{
    const auto bytes = [](const TracerArrays& a) {
        return a.vertices.capacity() * sizeof(TracerVertex) + a.segments.capacity() * sizeof(uint32_t);
    };
    std::lock_guard lock(builderMutex);
    return bytes(shown) + bytes(spare);
}

TracerArrayCounts tracerArrayCounts()
{
    TracerArrayCounts now = counts;
    std::lock_guard lock(builderMutex);
    now.begun = buildsBegun;
    return now;
}
