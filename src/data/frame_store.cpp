// The frame store's variables and the pool the points of a load take their
// memory from.
#include "data/frame_store.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define QUIRLWERK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIRLWERK_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QUIRLWERK_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Room is handed out in steps of a cache line.  AddressSanitizer sees a
// pool as memory of its own: there every room is fenced off from the next
// by a line that nobody may touch.
constexpr std::size_t ROOM_STEP = 64;
#if defined(QUIRLWERK_ADDRESS_SANITIZER)
constexpr std::size_t FENCE = ROOM_STEP;
#else
constexpr std::size_t FENCE = 0;
#endif
// The size of a large page, to which a pool's region is aligned.
constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

struct PointPool {
    char* base = nullptr;
    std::size_t size = 0;
    std::size_t used = 0;
    std::size_t rooms = 0;  // taken and not given back
    bool open = false;
    bool goesOn = false;  // a region that the next pool may go on in
    // Of a region that goes on: its number, counted from 1; its large pages
    // below claimed are those that a thread has had (or is having) the
    // system give, those given, and all below faultedTo are.
    std::size_t region = 0;
    std::size_t claimed = 0;
    std::vector<bool> pagesFaulted;
    std::size_t faultedTo = 0;
};

// Before the store, so that they outlive its arrays at exit.
constinit std::mutex poolLock;
constinit std::vector<PointPool> pools;  // those still in use
std::size_t missedPools = 0;             // room that an open pool did not hold
std::size_t regionsMade = 0;             // regions that go on
std::size_t roomLimit = SIZE_MAX;        // the bytes all rooms and pools may take together
std::size_t roomOutside = 0;             // bytes of rooms taken from operator new
std::size_t pooledBytes = 0;             // bytes of the pools still in use

// True when bytes more still keep within roomLimit; under poolLock.
bool roomAllowed(std::size_t bytes)
{
    return bytes <= roomLimit && roomOutside + pooledBytes <= roomLimit - bytes;
}

// Marks [p, p + bytes) for AddressSanitizer as usable or not.
void markUsable([[maybe_unused]] void* p, [[maybe_unused]] std::size_t bytes, [[maybe_unused]] bool usable)
{
#if defined(QUIRLWERK_ADDRESS_SANITIZER)
    if (usable) ASAN_UNPOISON_MEMORY_REGION(p, bytes);
    else ASAN_POISON_MEMORY_REGION(p, bytes);
#endif
}

// Room outside a pool from this size on is mapped for itself, and given
// back to the system when it is freed: frames read and given up one by one
// (those read when they are needed) would otherwise stay in the C
// library's heaps, which after the first large block freed serve blocks of
// that size themselves, and keep them.  AddressSanitizer watches only its
// own heap, so there every room comes from operator new.
#if defined(QUIRLWERK_ADDRESS_SANITIZER)
constexpr std::size_t OWN_MAPPING_FROM = SIZE_MAX;
#else
constexpr std::size_t OWN_MAPPING_FROM = std::size_t{128} << 10;
#endif

bool roomOfItsOwn(std::size_t bytes)
{
    return bytes >= OWN_MAPPING_FROM;
}

std::size_t mappedBytes(std::size_t bytes)
{
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

void* mapRoom(std::size_t bytes)
{
    void* p = ::mmap(nullptr, mappedBytes(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmap(PointPool& pool)
{
    markUsable(pool.base, pool.size, true);
    ::munmap(pool.base, pool.size);
    pooledBytes -= pool.size;
}

}  // namespace

constinit std::vector<PointArray<int32_t>> frameStreakNo;
constinit std::vector<PointArray<double>> frameX;
constinit std::vector<PointArray<double>> frameY;
constinit std::vector<PointArray<double>> frameZ;
constinit std::vector<PointArray<double>> frameValue;

FrameArrays storeFrames()
{
    return {&frameStreakNo, &frameX, &frameY, &frameZ, &frameValue};
}

int32_t frameCount = 0;
float timeStep = 0.0f;
float stirrerPeriod = 0.0f;
double valueMin = VALUE_MIN_START;
double valueMax = VALUE_MAX_START;
double valueMinPositive = VALUE_MIN_POSITIVE_START;

void* allocatePointRoom(std::size_t bytes)
{
    {
        const std::lock_guard<std::mutex> hold(poolLock);
        if (!pools.empty() && pools.back().open) {
            PointPool& pool = pools.back();
            const std::size_t room = pointRoomFor(bytes);
            if (room >= bytes && pool.size - pool.used >= room) {
                void* p = pool.base + pool.used;
                pool.used += room;
                ++pool.rooms;
                markUsable(p, bytes, true);
                return p;
            }
            ++missedPools;
        }
        if (!roomAllowed(bytes)) throw std::bad_alloc();
        roomOutside += bytes;
    }
    void* p = roomOfItsOwn(bytes) ? mapRoom(bytes) : ::operator new(bytes, std::nothrow);
    if (p == nullptr) {
        const std::lock_guard<std::mutex> hold(poolLock);
        roomOutside -= bytes;
        throw std::bad_alloc();
    }
    return p;
}

void freePointRoom(void* p, std::size_t bytes) noexcept
{
    {
        const std::lock_guard<std::mutex> hold(poolLock);
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
        for (auto pool = pools.begin(); pool != pools.end(); ++pool) {
            const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(pool->base);
            if (at < base || at >= base + pool->size) continue;
            markUsable(p, bytes, false);
            if (--pool->rooms == 0 && !pool->open) {
                unmap(*pool);
                pools.erase(pool);
            }
            return;
        }
        roomOutside -= bytes;
    }
    if (roomOfItsOwn(bytes)) ::munmap(p, mappedBytes(bytes));
    else ::operator delete(p);
}

std::size_t pointRoomFor(std::size_t bytes)
{
    return (bytes + FENCE + ROOM_STEP - 1) / ROOM_STEP * ROOM_STEP;
}

std::size_t pointRoomMissedThePool()
{
    const std::lock_guard<std::mutex> hold(poolLock);
    return missedPools;
}

void limitPointRoom(std::size_t bytes)
{
    const std::lock_guard<std::mutex> hold(poolLock);
    roomLimit = bytes;
}

void openPointPool(std::size_t bytes, std::size_t region)
{
    closePointPool();
    if (bytes == 0) return;
    if (region > 0) {
        const std::lock_guard<std::mutex> hold(poolLock);
        if (!pools.empty() && pools.back().goesOn && pools.back().size - pools.back().used >= bytes) {
            pools.back().open = true;
            return;
        }
    }
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t asked = (bytes + page - 1) / page * page;
    std::size_t size = (std::max(bytes, region) + page - 1) / page * page;
    {
        // A region larger than the limit leaves is cut to the bytes asked for.
        const std::lock_guard<std::mutex> hold(poolLock);
        if (asked < bytes || !roomAllowed(asked)) throw std::bad_alloc();
        if (size < asked || !roomAllowed(size)) size = asked;
    }
    // A region a large page longer, cut to start at a large page; where the
    // system does not give a larger one, one of the bytes asked for.
    void* mapped = ::mmap(nullptr, size + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED && size > asked) {
        size = asked;
        mapped = ::mmap(nullptr, size + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* start = static_cast<char*>(mapped);
    char* base = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1));
    if (base > start) ::munmap(start, static_cast<std::size_t>(base - start));
    const std::size_t tail = static_cast<std::size_t>(start + size + LARGE_PAGE - (base + size));
    if (tail > 0) ::munmap(base + size, tail);
#if defined(MADV_HUGEPAGE)
    // Large pages where they are filled whole: the rest of the last would
    // count in the resident set all the same.  A region that goes on is
    // filled a few megabytes at a time, as a stream comes, and its pages are
    // given ahead of their use: in small pages, which the system gives at
    // the same pace whether or not it holds memory ready (a large page it
    // has to fetch from the host took it some 5 ms on this kind of virtual
    // machine, a sixth of the pace of small ones).
    if (region > 0) ::madvise(base, size, MADV_NOHUGEPAGE);
    else if (size >= LARGE_PAGE) ::madvise(base, size / LARGE_PAGE * LARGE_PAGE, MADV_HUGEPAGE);
#endif
    PointPool pool;
    pool.base = base;
    pool.size = size;
    pool.open = true;
    pool.goesOn = region > 0;
    if (pool.goesOn) pool.pagesFaulted.assign((size + LARGE_PAGE - 1) / LARGE_PAGE, false);
    const std::lock_guard<std::mutex> hold(poolLock);
    if (pool.goesOn) pool.region = ++regionsMade;
    try {
        pools.push_back(pool);
    } catch (const std::bad_alloc&) {
        ::munmap(base, size);
        throw;
    }
    pooledBytes += size;
    markUsable(base, size, false);
}

namespace {

// Has the system give the large page at offset of the region, unless it has;
// in any case, marks it given.
void faultInPage(char* base, std::size_t offset)
{
#if defined(MADV_POPULATE_WRITE)
    // Where the system cannot (a kernel without it), the threads that fill
    // the room fault it in as they write.
    ::madvise(base + offset, LARGE_PAGE, MADV_POPULATE_WRITE);
#else
    (void)base;
    (void)offset;
#endif
    const std::lock_guard<std::mutex> hold(poolLock);
    for (PointPool& pool : pools) {
        if (pool.base != base) continue;
        pool.pagesFaulted[offset / LARGE_PAGE] = true;
        while (pool.faultedTo < pool.size && pool.pagesFaulted[pool.faultedTo / LARGE_PAGE]) pool.faultedTo += LARGE_PAGE;
    }
}

}  // namespace

PointRoomMark pointRoomTakenSoFar()
{
    const std::lock_guard<std::mutex> hold(poolLock);
    if (pools.empty() || !pools.back().goesOn) return {};
    return {pools.back().region, pools.back().used};
}

bool pointRoomFaultedTo(const PointRoomMark& mark)
{
    const std::lock_guard<std::mutex> hold(poolLock);
    if (pools.empty() || pools.back().region != mark.region) return true;
    return pools.back().faultedTo >= mark.offset;
}

bool pointRoomFaultingBehind(std::size_t margin)
{
    const std::lock_guard<std::mutex> hold(poolLock);
    if (pools.empty() || !pools.back().goesOn) return false;
    const PointPool& pool = pools.back();
    return pool.claimed < std::min(pool.size, pool.used + margin);
}

bool faultPointRoomAhead(std::size_t ahead)
{
    char* base = nullptr;
    std::size_t offset = 0;
    {
        const std::lock_guard<std::mutex> hold(poolLock);
        if (pools.empty() || !pools.back().goesOn) return false;
        PointPool& pool = pools.back();
        if (pool.claimed >= std::min(pool.size, pool.used + ahead)) return false;
        base = pool.base;
        offset = pool.claimed;
        pool.claimed += LARGE_PAGE;
    }
    faultInPage(base, offset);
    return true;
}

void closePointPool()
{
    const std::lock_guard<std::mutex> hold(poolLock);
    if (pools.empty() || !pools.back().open) return;
    pools.back().open = false;
    if (pools.back().rooms == 0) {
        unmap(pools.back());
        pools.pop_back();
    }
}
