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
#include "data/frames_on_demand.h"
#include "state/presentation.h"

namespace {

// Which arrays: a frame as it was (its point count grows when the file
// grows) and the colour scale, the scale's ends as bits, its map and
// whether it is logarithmic.
struct ArraysKey {
    int frame = -1;
    std::size_t count = 0;
    uint64_t low = 0, high = 0;
    ColourMap map = CLASSIC_MAP;
    bool log = false;
    bool operator==(const ArraysKey&) const = default;
};

ArraysKey keyOf(int frame)
{
    return {frame, frameStreakNo[frame].size(), std::bit_cast<uint64_t>(colourScaleLow()),
            std::bit_cast<uint64_t>(colourScaleHigh()), colourMap, logScale};
}

FramePoints framePointsOf(int frame)
{
    return {frameStreakNo[frame].data(), frameX[frame].data(), frameY[frame].data(), frameZ[frame].data(),
            frameValue[frame].data(), frameStreakNo[frame].size()};
}

bool build(const FramePoints& points, const ArraysKey& key, TracerArrays* arrays, bool (*keepGoing)(const void*))
{
    const ColourScale scale =
        colourScale(key.map, key.log, std::bit_cast<double>(key.low), std::bit_cast<double>(key.high));
    return buildTracerArrays(points, scale, arrays, keepGoing);
}

// The drawing thread's own: the arrays last drawn.
TracerArrays drawnArrays;
ArraysKey drawnKey;
bool drawnMade = false;  // drawnArrays holds the arrays of drawnKey
TracerArrayCounts arrayCounts;

// Shared with the builder thread, under builderMutex.  The arrays made
// ahead are the builder's while it builds them, else the drawing thread's.
enum class AheadState { empty, building, ready };
std::mutex builderMutex;
std::condition_variable builderWake;  // a job waits, or the builder is to end
std::condition_variable buildEnded;   // a build is done or given up
TracerArrays aheadArrays;
ArraysKey aheadKey;
AheadState aheadState = AheadState::empty;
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
    std::unique_lock hold(builderMutex);
    for (;;) {
        builderWake.wait(hold, [] { return builderEnding || jobWaiting; });
        if (builderEnding) return;
        const ArraysKey key = jobKey;
        const FramePoints points = jobPoints;
        jobWaiting = false;
        aheadKey = key;
        aheadState = AheadState::building;
        giveUpBuild = false;
        ++buildsBegun;
        hold.unlock();
        bool made = false;
        try {
            made = build(points, key, &aheadArrays, buildStillWanted);
        } catch (const std::bad_alloc&) {
            aheadArrays = TracerArrays();
        }
        hold.lock();
        aheadState = made ? AheadState::ready : AheadState::empty;
        buildEnded.notify_all();
    }
}

// At exit, before the store goes: the builder may be reading it.
void endBuilder()
{
    {
        std::lock_guard hold(builderMutex);
        builderEnding = true;
        giveUpBuild = true;
    }
    builderWake.notify_one();
    if (builder.joinable()) builder.join();
}

// Before a frame's points leave the store: the builder stops reading them.
void letGoOfFrame(int32_t frame)
{
    bool reading;
    {
        std::lock_guard hold(builderMutex);
        reading = (aheadState == AheadState::building && aheadKey.frame == frame) || (jobWaiting && jobKey.frame == frame);
    }
    if (reading) holdTracerBuilder();
}

// False when no thread can be had; the drawing thread then makes every
// frame's arrays itself.
bool startBuilder()
{
    static bool started = false, failed = false;
    if (started || failed) return started;
    setFrameDropHook(letGoOfFrame);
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
    std::swap(drawnArrays, aheadArrays);
    aheadState = AheadState::empty;
    drawnKey = key;
    drawnMade = true;
}

}  // namespace

const TracerArrays* tracerArraysFor(int frame)
{
    const ArraysKey key = keyOf(frame);
    if (key.count > MOST_TRACER_POINTS) return nullptr;
    if (drawnMade && drawnKey == key) {
        ++arrayCounts.kept;
        return &drawnArrays;
    }
    {
        std::unique_lock hold(builderMutex);
        const auto buildingIt = [&] { return aheadState == AheadState::building && aheadKey == key && !jobWaiting; };
        if (buildingIt()) {
            ++arrayCounts.awaited;
            buildEnded.wait(hold, [&] { return !buildingIt(); });
        }
        if (aheadState == AheadState::ready && aheadKey == key) {
            takeSpare(key);
            ++arrayCounts.prepared;
            return &drawnArrays;
        }
        // Not begun yet: made here instead.
        if (jobWaiting && jobKey == key) jobWaiting = false;
    }
    drawnMade = false;
    try {
        build(framePointsOf(frame), key, &drawnArrays, nullptr);
    } catch (const std::bad_alloc&) {
        drawnArrays = TracerArrays();
        return nullptr;
    }
    drawnKey = key;
    drawnMade = true;
    ++arrayCounts.madeHere;
    return &drawnArrays;
}

void prepareTracerArrays(int frame)
{
    // A frame still to be read is made when it is drawn.
    if (!frameInMemory(frame)) return;
    const ArraysKey key = keyOf(frame);
    if (key.count > MOST_TRACER_POINTS || (drawnMade && drawnKey == key)) return;
    std::lock_guard hold(builderMutex);
    // The arrays the builder is to have last.
    const bool wanted = jobWaiting ? jobKey == key : aheadState != AheadState::empty && aheadKey == key;
    if (wanted || !startBuilder()) return;
    if (aheadState == AheadState::building) giveUpBuild = true;
    jobKey = key;
    jobPoints = framePointsOf(frame);
    jobWaiting = true;
    builderWake.notify_one();
}

bool tracerArraysReady(int frame)
{
    const ArraysKey key = keyOf(frame);
    std::lock_guard hold(builderMutex);
    return aheadState == AheadState::ready && aheadKey == key;
}

void holdTracerBuilder()
{
    std::unique_lock hold(builderMutex);
    jobWaiting = false;
    if (aheadState == AheadState::building) {
        giveUpBuild = true;
        buildEnded.wait(hold, [] { return aheadState != AheadState::building; });
    }
}

void releaseTracerArrays()
{
    holdTracerBuilder();
    {
        std::lock_guard hold(builderMutex);
        aheadState = AheadState::empty;
        aheadArrays = TracerArrays();
    }
    drawnArrays = TracerArrays();
    drawnMade = false;
}

std::size_t tracerArrayBytes()
{
    const auto bytes = [](const TracerArrays& a) {
        return a.vertices.capacity() * sizeof(TracerVertex) + a.segments.capacity() * sizeof(uint32_t);
    };
    std::lock_guard hold(builderMutex);
    return bytes(drawnArrays) + bytes(aheadArrays);
}

TracerArrayCounts tracerArrayCounts()
{
    TracerArrayCounts now = arrayCounts;
    std::lock_guard hold(builderMutex);
    now.begun = buildsBegun;
    return now;
}
