// The frames of the store read through the index when they are needed, the
// memory they keep, and the thread that reads ahead.
#include "data/frames_on_demand.h"

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "data/compression_formats.h"
#include "data/store_commit.h"

namespace {

// Where a frame's points are.
enum class Held : uint8_t {
    none,     // in the file only
    reading,  // being read, ahead or for the drawing thread
    ready,    // read ahead, waiting beside the store
    stored,   // the store's
};

FrameIndex frameIndex;       // the index the frames are read through
StreakInput indexedFile;     // the file it indexes, open
OnDemandPlan onDemandPlan;   // threads, and the memory the points kept take at most, bytes
uint64_t askedMemory = 0;    // the memory of the plan, the drawing's share included, bytes
bool onDemand = false;       // the store's frames come through frameNeeded

// Under cacheMutex, shared with the read-ahead thread.
std::mutex cacheMutex;
std::condition_variable readerWake;    // frames to read ahead, or the end
std::condition_variable frameArrived;  // a frame read ahead is ready, or its reading failed
std::vector<Held> held;                // of every frame
std::vector<uint64_t> lastUse;         // when each frame was last needed, in needs counted
std::vector<int32_t> resident;         // the frames ready or stored
std::map<int32_t, OwnFrames> readyFrames;  // read ahead, not yet the store's
std::vector<int32_t> wanted;           // the frames to read ahead, in their order
int32_t failedAhead = -1;              // the read-ahead could not read this frame: it is read where needed
uint64_t needs = 0;                    // frames needed so far
OnDemandCounts counts;
bool readerStopping = false;
std::thread reader;

// Blocks from this size up come from the system and go back to it when
// freed, bytes.  The texts of frames read, a compressed file's parts and their
// decoders' buffers are such blocks; kept in the allocator's pools once freed,
// as its sliding threshold would keep them, they stay with the process beside
// the budget (some 15 MB of a reading thread's pool with pzstd).
constexpr int ON_DEMAND_MMAP_THRESHOLD = 128 << 10;

// What is read ahead: frames first ... last in steps of stride, looping or
// not, in direction (+1 or -1).
int32_t aheadFirst = 0, aheadLast = -1, aheadStride = 1;
bool aheadLoops = true;
int aheadDirection = 1;

void (*frameDropHook)(int32_t) = nullptr;
void (*frameReadFailure)(const ReadOutcome&) = nullptr;
void (*whenFrameChanged)() = nullptr;

uint64_t bytesOf(int32_t frame)
{
    return frameIndex.state.frames[static_cast<size_t>(frame)].points * STORE_BYTES_PER_POINT;
}

// The memory the points may keep beside the drawing of the index's largest
// frame and the reading of frames.
void sizePointMemory()
{
    uint64_t largest = 0;
    for (const IndexedFrame& f : frameIndex.state.frames) largest = std::max(largest, f.points);
    onDemandPlan.memory = pointMemoryBesideDrawing(
        askedMemory, largest, onDemandPlan.drawing,
        frameReadingMemory(frameIndex, onDemandPlan.threads, onDemandPlan.aheadThreads));
}

// The frame that comes a step in direction after frame, or -1 where none does.
int32_t stepFrom(int32_t frame, int direction)
{
    if (aheadLast < aheadFirst) return -1;
    const int64_t next = static_cast<int64_t>(frame) + int64_t{direction} * aheadStride;
    if (frame < aheadFirst || frame > aheadLast) return aheadLoops || frame < aheadFirst ? (direction > 0 ? aheadFirst : aheadLast) : -1;
    if (next > aheadLast) return aheadLoops ? aheadFirst : -1;
    if (next < aheadFirst) return aheadLoops ? aheadLast : -1;
    return static_cast<int32_t>(next);
}

ReadOutcome outcomeOf(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ReadFailure& f) {
        if (f.error == FILE_CHANGED) return {ReadOutcome::changed, 0};
        return {ReadOutcome::readFailed, f.error};
    } catch (const DamagedData& d) {
        return {ReadOutcome::damaged, 0, d.reason};
    } catch (const std::bad_alloc&) {
        return {ReadOutcome::noMemory, 0};
    }
}

[[noreturn]] void failReading(std::exception_ptr failure)
{
    const ReadOutcome outcome = outcomeOf(failure);
    if (frameReadFailure != nullptr) frameReadFailure(outcome);
    std::fflush(stdout);
    printReadFailure(outcome);
    std::fflush(stdout);
    std::exit(-1);
}

// Reads frame into frames; the failure when it cannot.
std::exception_ptr readFrame(int32_t frame, unsigned threads, OwnFrames& frames)
{
    try {
        const size_t f = static_cast<size_t>(frame);
        if (frameIndex.parts.empty()) {
            readIndexedFrame(TextSource{&indexedFile, nullptr, indexedFile.size}, frameIndex, f, threads, frames);
            return nullptr;
        }
        // Of a compressed file, from the parts that hold the frame's text.
        const CompressedText text = textOfParts(indexedFile, frameIndex.parts, frameIndex.state.frames[f].start,
                                                frameIndex.frameEnd(f));
        if (!text.bytes) throw ReadFailure{FILE_CHANGED};
        TextSource source;
        source.bytes = text.bytes->data();
        source.origin = text.origin;
        source.end = text.origin + text.bytes->size();
        if (source.end < frameIndex.frameEnd(f)) throw ReadFailure{FILE_CHANGED};
        readIndexedFrame(source, frameIndex, f, threads, frames);
        return nullptr;
    } catch (...) {
        return std::current_exception();
    }
}

void noteMemory(uint64_t more)
{
    counts.memoryInUse += more;
    counts.mostMemory = std::max(counts.mostMemory, counts.memoryInUse);
}

// The first frame to read ahead that fits beside what is kept; -1 when none.
int32_t nextToReadAhead()
{
    for (const int32_t g : wanted) {
        if (held[static_cast<size_t>(g)] != Held::none || g == failedAhead) continue;
        return counts.memoryInUse + bytesOf(g) <= onDemandPlan.memory ? g : -1;
    }
    return -1;
}

void readAheadUntilStopped()
{
    std::unique_lock<std::mutex> hold(cacheMutex);
    for (;;) {
        int32_t frame = -1;
        readerWake.wait(hold, [&] { return readerStopping || (frame = nextToReadAhead()) >= 0; });
        if (readerStopping) return;
        held[static_cast<size_t>(frame)] = Held::reading;
        noteMemory(bytesOf(frame));
        hold.unlock();
        OwnFrames frames;
        const std::exception_ptr failed = readFrame(frame, onDemandPlan.aheadThreads, frames);
        hold.lock();
        if (failed) {
            held[static_cast<size_t>(frame)] = Held::none;
            counts.memoryInUse -= bytesOf(frame);
            failedAhead = frame;
        } else {
            readyFrames[frame] = std::move(frames);
            held[static_cast<size_t>(frame)] = Held::ready;
            lastUse[static_cast<size_t>(frame)] = needs;
            resident.push_back(frame);
        }
        frameArrived.notify_all();
    }
}

// Makes the frame read ahead the store's; under cacheMutex.
void storeReadyFrame(int32_t frame)
{
    auto ready = readyFrames.find(frame);
    const size_t f = static_cast<size_t>(frame);
    storeFrames().forEachWith(ready->second.arrays(), [f](auto& store, auto& read) { store[f] = std::move(read[0]); });
    readyFrames.erase(ready);
    held[f] = Held::stored;
}

// Gives up the points of frame, taken from resident already: its memory
// leaves the count, and the points it held, read ahead or in the store, come
// back to the caller to be freed.  A stored frame is told to the drop hook
// with the lock let go for it.
OwnFrames giveUpFrame(std::unique_lock<std::mutex>& hold, int32_t frame)
{
    const size_t f = static_cast<size_t>(frame);
    counts.memoryInUse -= bytesOf(frame);
    ++counts.dropped;
    OwnFrames gone;
    const bool ready = held[f] == Held::ready;
    held[f] = Held::none;
    if (ready) {
        gone = std::move(readyFrames[frame]);
        readyFrames.erase(frame);
    } else {
        hold.unlock();
        if (frameDropHook != nullptr) frameDropHook(frame);
        hold.lock();
        gone.arrays().forEach([](auto& arrays) { arrays.resize(1); });
        storeFrames().forEachWith(gone.arrays(), [f](auto& store, auto& into) { std::swap(store[f], into[0]); });
    }
    return gone;
}

// Gives up the points of frames that are neither needed now nor read
// ahead, those needed longest ago first, until what is kept and what is
// still to be read ahead fit into the memory.  On the drawing thread.
void dropWhatIsNotWanted(std::unique_lock<std::mutex>& hold, int32_t current)
{
    uint64_t toRead = 0;
    for (const int32_t g : wanted)
        if (held[static_cast<size_t>(g)] == Held::none) toRead += bytesOf(g);
    auto keep = [&](int32_t g) { return g == current || std::find(wanted.begin(), wanted.end(), g) != wanted.end(); };
    while (counts.memoryInUse + toRead > onDemandPlan.memory) {
        auto victim = resident.end();
        for (auto r = resident.begin(); r != resident.end(); ++r)
            if (!keep(*r) && (victim == resident.end() || lastUse[static_cast<size_t>(*r)] < lastUse[static_cast<size_t>(*victim)]))
                victim = r;
        if (victim == resident.end()) return;
        const int32_t frame = *victim;
        resident.erase(victim);
        OwnFrames gone = giveUpFrame(hold, frame);
        hold.unlock();
        gone = OwnFrames();  // the memory goes back outside the lock
        hold.lock();
    }
}

// The frames to read ahead after frame, as far as they fit beside it.
void planAhead(int32_t frame, int32_t comesNext)
{
    // The frame that comes next gives the direction, where it is a step
    // of the frames read ahead.
    if (comesNext >= 0 && comesNext != frame) {
        if (comesNext == stepFrom(frame, 1)) aheadDirection = 1;
        else if (comesNext == stepFrom(frame, -1)) aheadDirection = -1;
    }
    wanted.clear();
    uint64_t room = onDemandPlan.memory > bytesOf(frame) ? onDemandPlan.memory - bytesOf(frame) : 0;
    int32_t g = stepFrom(frame, aheadDirection);
    for (size_t n = 0; g >= 0 && g != frame && n < held.size(); ++n) {
        if (bytesOf(g) > room || std::find(wanted.begin(), wanted.end(), g) != wanted.end()) break;
        room -= bytesOf(g);
        wanted.push_back(g);
        g = stepFrom(g, aheadDirection);
    }
}

}  // namespace

uint64_t pointMemoryBesideDrawing(uint64_t memory, uint64_t largestPoints, const DrawingMemory& drawing,
                                  uint64_t reading)
{
    // Products of a count of points and a few hundred bytes, far inside 64 bits.
    const uint64_t renderer = std::min(largestPoints * drawing.rendererBytesPerPoint, drawing.rendererAtMost);
    const uint64_t drawn = renderer + largestPoints * drawing.arrayBytesPerPoint;
    const uint64_t beside = drawn + std::min(reading, UINT64_MAX - drawn);
    const uint64_t left = memory > beside ? memory - beside : 0;
    const uint64_t shownAndNext = 2 * largestPoints * STORE_BYTES_PER_POINT;
    return std::max(left, std::min(memory, shownAndNext));
}

uint64_t frameReadingMemory(const FrameIndex& index, unsigned threads, unsigned aheadThreads)
{
    const uint64_t pieces = (uint64_t{std::max(threads, 1u)} + std::max(aheadThreads, 1u)) * FRAME_PIECE_BYTES;
    const std::vector<CompressedPart>& parts = index.parts;
    if (parts.empty()) return pieces;
    uint64_t largestPart = 0;
    for (const CompressedPart& p : parts) largestPart = std::max(largestPart, p.textBytes);
    // A frame whose text begins in one part and ends in a later one is read
    // from the parts' texts joined.
    uint64_t largestJoined = 0;
    const std::vector<IndexedFrame>& frames = index.state.frames;
    for (size_t f = 0; f < frames.size(); ++f) {
        const uint64_t from = frames[f].start, to = index.frameEnd(f);
        auto first = std::upper_bound(parts.begin(), parts.end(), from,
                                      [](uint64_t offset, const CompressedPart& p) { return offset < p.textOffset; });
        if (first != parts.begin()) --first;
        if (first + 1 != parts.end() && (first + 1)->textOffset < to) {
            uint64_t end = first->textOffset;
            for (auto p = first; p != parts.end() && p->textOffset < to; ++p) end = p->textOffset + p->textBytes;
            largestJoined = std::max(largestJoined, end - first->textOffset);
        }
    }
    return pieces + 2 * (largestPart + largestJoined);
}

void startFramesOnDemand(FrameIndex index, StreakInput in, const OnDemandPlan& plan)
{
    stopFramesOnDemand();
    frameIndex = std::move(index);
    indexedFile = in;
    onDemandPlan = plan;
    askedMemory = plan.memory;
    sizePointMemory();
    const size_t frames = frameIndex.state.frames.size();
    forEachFrameArray([frames](auto& arrays) {
        arrays.clear();
        arrays.resize(frames);
    });
    commitHeader(frameIndex.header);
    commitReading(frameIndex.state.parse, nullptr, FramesCommit::inPlace);
    held.assign(frames, Held::none);
    lastUse.assign(frames, 0);
    resident.clear();
    readyFrames.clear();
    wanted.clear();
    failedAhead = -1;
    needs = 0;
    counts = OnDemandCounts();
    aheadFirst = 0;
    aheadLast = frameCount > 0 ? frameCount - 1 : 0;
    aheadStride = 1;
    aheadLoops = true;
    aheadDirection = 1;
    onDemand = true;
    limitPointRoom(SIZE_MAX);
    ::mallopt(M_MMAP_THRESHOLD, ON_DEMAND_MMAP_THRESHOLD);
    static bool atExit = false;
    // Registered first: a thread still joinable when the statics go would
    // end the process.
    if (!atExit && std::atexit(stopFramesOnDemand) == 0) atExit = true;
    readerStopping = false;
    try {
        if (atExit) reader = std::thread(readAheadUntilStopped);
    } catch (const std::system_error&) {
        // Without the thread every frame is read when it is needed.
    }
}

void growFramesOnDemand(const IndexGrowth& growth)
{
    if (!onDemand || growth.frames.empty() || growth.from >= frameIndex.state.frames.size()) return;
    // The read-ahead reads the index outside the lock: it stops while the
    // index grows, and goes on after.
    {
        const std::lock_guard<std::mutex> hold(cacheMutex);
        readerStopping = true;
    }
    readerWake.notify_all();
    if (reader.joinable()) reader.join();
    std::unique_lock<std::mutex> hold(cacheMutex);
    // The frames that grew lose the points read before.
    for (auto r = resident.begin(); r != resident.end();) {
        const int32_t frame = *r;
        const size_t f = static_cast<size_t>(frame);
        if (f < growth.from) {
            ++r;
            continue;
        }
        r = resident.erase(r);
        giveUpFrame(hold, frame);
    }
    if (failedAhead >= 0 && static_cast<size_t>(failedAhead) >= growth.from) failedAhead = -1;
    IndexState& s = frameIndex.state;
    s.frames.resize(growth.from);
    s.frames.insert(s.frames.end(), growth.frames.begin(), growth.frames.end());
    s.parse = growth.parse;
    s.indexedTo = growth.indexedTo;
    s.vessel = growth.vessel;
    frameIndex.textEnd = growth.indexedTo;
    indexedFile.size = std::max(indexedFile.size, growth.indexedTo);
    sizePointMemory();
    const size_t frames = s.frames.size();
    forEachFrameArray([frames](auto& arrays) { arrays.resize(frames); });
    held.resize(frames, Held::none);
    lastUse.resize(frames, 0);
    commitReading(s.parse, nullptr, FramesCommit::inPlace);
    aheadLast = frameCount > 0 ? frameCount - 1 : 0;
    wanted.clear();
    readerStopping = false;
    hold.unlock();
    try {
        reader = std::thread(readAheadUntilStopped);
    } catch (const std::system_error&) {
        // Without the thread every frame is read when it is needed.
    }
}

bool framesOnDemand()
{
    return onDemand;
}

const FrameIndex& onDemandIndex()
{
    return frameIndex;
}

void readAheadWithin(int32_t first, int32_t last, int32_t stride, bool loops)
{
    const std::lock_guard<std::mutex> hold(cacheMutex);
    aheadFirst = first;
    aheadLast = last;
    aheadStride = std::max(stride, 1);
    aheadLoops = loops;
}

void frameNeeded(int32_t frame, int32_t comesNext)
{
    if (!onDemand || frame < 0 || static_cast<size_t>(frame) >= held.size()) return;
    const size_t f = static_cast<size_t>(frame);
    std::unique_lock<std::mutex> hold(cacheMutex);
    lastUse[f] = ++needs;
    planAhead(frame, comesNext);
    if (held[f] == Held::reading) {
        ++counts.awaited;
        frameArrived.wait(hold, [&] { return held[f] != Held::reading; });
        if (held[f] == Held::ready) {
            storeReadyFrame(frame);
        } else if (held[f] == Held::none) {
            --counts.awaited;  // its reading failed: read here, where the failure is told
        }
    } else if (held[f] == Held::ready) {
        ++counts.readAhead;
        storeReadyFrame(frame);
    } else if (held[f] == Held::stored) {
        ++counts.inMemory;
    }
    if (held[f] == Held::none) {
        ++counts.readHere;
        held[f] = Held::reading;
        noteMemory(bytesOf(frame));
        hold.unlock();
        OwnFrames frames;
        const std::exception_ptr failed = readFrame(frame, onDemandPlan.threads, frames);
        if (failed && whenFrameChanged != nullptr && outcomeOf(failed).status == ReadOutcome::changed) {
            // Left without points until the file is read again.
            hold.lock();
            held[f] = Held::none;
            counts.memoryInUse -= bytesOf(frame);
            hold.unlock();
            whenFrameChanged();
            return;
        }
        if (failed) failReading(failed);
        hold.lock();
        readyFrames[frame] = std::move(frames);
        storeReadyFrame(frame);
        resident.push_back(frame);
        if (failedAhead == frame) failedAhead = -1;
    }
    dropWhatIsNotWanted(hold, frame);
    readerWake.notify_one();
}

bool frameInMemory(int32_t frame)
{
    if (!onDemand) return true;
    if (frame < 0 || static_cast<size_t>(frame) >= held.size()) return false;
    const std::lock_guard<std::mutex> hold(cacheMutex);
    return held[static_cast<size_t>(frame)] == Held::stored;
}

bool frameReadAhead(int32_t frame)
{
    if (!onDemand || frame < 0 || static_cast<size_t>(frame) >= held.size()) return false;
    const std::lock_guard<std::mutex> hold(cacheMutex);
    return held[static_cast<size_t>(frame)] == Held::ready;
}

uint64_t pointsOfFrame(int32_t frame)
{
    if (frame < 0) return 0;
    const size_t f = static_cast<size_t>(frame);
    if (onDemand) return f < frameIndex.state.frames.size() ? frameIndex.state.frames[f].points : 0;
    return f < frameStreakNo.size() ? frameStreakNo[f].size() : 0;
}

void setFrameDropHook(void (*hook)(int32_t frame))
{
    frameDropHook = hook;
}

void setFrameReadFailure(void (*handler)(const ReadOutcome& outcome))
{
    frameReadFailure = handler;
}

void setWhenFrameChanged(void (*whenChanged)())
{
    whenFrameChanged = whenChanged;
}

OnDemandCounts onDemandCounts()
{
    const std::lock_guard<std::mutex> hold(cacheMutex);
    return counts;
}

void stopFramesOnDemand()
{
    {
        const std::lock_guard<std::mutex> hold(cacheMutex);
        readerStopping = true;
    }
    readerWake.notify_all();
    if (reader.joinable()) reader.join();
    if (onDemand) closeStreakInput(indexedFile);
    onDemand = false;
    forgetDecompressedParts();
}
