// The frame store: every frame of the streakline file in memory, as five
// parallel arrays indexed by frame and then by point, with the header values
// and the limits of the point values; and the memory its points take, from
// a pool for a load.  A reading fills it through store_commit.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

// The value a point carries when it has none: drawn in a colour of its own
// and left out of valueMin.
inline constexpr double NO_VALUE = -1.0;

// valueMin and valueMax before any value is read: every value that is not
// NO_VALUE lies below the one, every positive value above the other.
inline constexpr double VALUE_MIN_START = 1e20;
inline constexpr double VALUE_MAX_START = 0.0;
// valueMinPositive before any value greater than 0 is read.
inline constexpr double VALUE_MIN_POSITIVE_START = __builtin_huge_val();

// Memory for points.  While a pool is open, room comes from it: one
// region for the frames of a load, left untouched until the threads that
// fill it write, and in pages as large as the system gives (a page fault
// costs more than the bytes it brings).  Otherwise, and when the pool is
// full, from operator new.  A pool lives until all room taken from it has
// been given back.
void* allocatePointRoom(std::size_t bytes);
void freePointRoom(void* p, std::size_t bytes) noexcept;
// The part of a pool that room for bytes takes.
std::size_t pointRoomFor(std::size_t bytes);
// Opens a pool of at least bytes; closes the one before.  With region, for
// a load that opens a pool for each of many parts of its frames: the pool
// goes on in the region of the pool before while that has room, and a new
// region is made at least so large (where the system gives that much), so
// that the parts' frames lie in one region as those of one text do, in
// large pages, and do not each cost a region of their own.  Throws
// std::bad_alloc when the system has no such region.
void openPointPool(std::size_t bytes, std::size_t region = 0);
// From now on, pools and room outside them together take at most bytes:
// beyond that, opening a pool or taking room throws std::bad_alloc, before
// the system is asked for anything.  A load of a file whose store would not
// fit so fails at once, not when the system's memory runs out.
void limitPointRoom(std::size_t bytes);
void closePointPool();
// The pages of regions that go on, for the threads of a load whose pools
// go on in them: the system gives each large page once a thread asks for
// it, ahead of the room's use, so that the threads that fill the room find
// it there and no two of them wait for the same page, or have it made for
// each of them.  A place in that room: where the room taken by then ends,
// in the region that was the last then.
struct PointRoomMark {
    std::size_t region = 0;  // 0: none
    std::size_t offset = 0;
};
PointRoomMark pointRoomTakenSoFar();
// True when every page of the room up to mark has been given, and for a
// mark of a region before the last one (whose pages the threads that fill
// them fault in as they write).
bool pointRoomFaultedTo(const PointRoomMark& mark);
// Has the system give the first large page of the last region that nobody
// has asked for, where it lies within ahead bytes beyond the room taken;
// false when there is none.
bool faultPointRoomAhead(std::size_t ahead);
// True when such a page lies within margin bytes beyond the room taken.
bool pointRoomFaultingBehind(std::size_t margin);
// How often room was asked for while a pool was open and did not fit into
// it: the pool was made too small for what it was meant to hold.
std::size_t pointRoomMissedThePool();

// The allocator of a frame's points: room from allocatePointRoom, and elements
// made without a value (resize) are left unwritten.  The reader sizes each
// frame once and then fills it from several threads; a zero fill first
// would touch every page on one thread, the costliest part of a load.
template <typename T>
struct UnfilledAllocator {
    using value_type = T;

    UnfilledAllocator() = default;
    template <typename U>
    constexpr UnfilledAllocator(const UnfilledAllocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(allocatePointRoom(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { freePointRoom(p, n * sizeof(T)); }

    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const UnfilledAllocator&, const UnfilledAllocator&) { return true; }
};

// The points of one frame in one of the five arrays.
template <typename T>
using PointArray = std::vector<T, UnfilledAllocator<T>>;

extern std::vector<PointArray<int32_t>> frameStreakNo;  // streak number of each point, from 1
extern std::vector<PointArray<double>> frameX;          // x of each point, scene units
extern std::vector<PointArray<double>> frameY;          // y of each point, scene units
extern std::vector<PointArray<double>> frameZ;          // z of each point, scene units
extern std::vector<PointArray<double>> frameValue;      // scalar |grad(Phi)*v| of each point

// Frames of points in five parallel arrays, as the store holds them: the
// store's own, or frames read beside it to be taken into it later.
struct FrameArrays {
    std::vector<PointArray<int32_t>>* streakNo;
    std::vector<PointArray<double>>* x;
    std::vector<PointArray<double>>* y;
    std::vector<PointArray<double>>* z;
    std::vector<PointArray<double>>* value;

    // Calls f with each of the five arrays in turn, for what is done to all
    // of them alike (sizing, growing, emptying).
    template <typename F>
    void forEach(F&& f) const
    {
        f(*streakNo);
        f(*x);
        f(*y);
        f(*z);
        f(*value);
    }

    // Calls f with each of the five arrays and the same one of other, in
    // turn, for what goes from the one to the other.
    template <typename F>
    void forEachWith(const FrameArrays& other, F&& f) const
    {
        f(*streakNo, *other.streakNo);
        f(*x, *other.x);
        f(*y, *other.y);
        f(*z, *other.z);
        f(*value, *other.value);
    }
};

// The store's own arrays.
FrameArrays storeFrames();

// Calls f with each of the store's five arrays in turn.
template <typename F>
void forEachFrameArray(F&& f)
{
    storeFrames().forEach(f);
}

// Frames of their own, beside the store.
struct OwnFrames {
    std::vector<PointArray<int32_t>> streakNo;
    std::vector<PointArray<double>> x, y, z, value;

    FrameArrays arrays() { return {&streakNo, &x, &y, &z, &value}; }
};

extern int32_t frameCount;   // index of the last frame; frameCount + 1 frames are stored
extern float timeStep;       // time between two frames, seconds (header field 3)
extern float stirrerPeriod;  // stirrer period, seconds, negated (header field 5 times -1)
extern double valueMin;      // smallest value read, NO_VALUE left out; VALUE_MIN_START if none
extern double valueMax;      // largest value read; VALUE_MAX_START if none is greater
extern double valueMinPositive;  // smallest value read greater than 0, for the log scale; VALUE_MIN_POSITIVE_START if none
