// Frames read when they are needed, without a window: whichever frame is
// needed, in order, backwards or by jumps, the store then holds exactly the
// whole-file store's frame; the points kept stay within the memory given
// (beyond it only by the frame needed now), the frames given up leave the
// store empty there and are told to whoever reads them on another thread,
// and a frame read ahead is taken when it comes next; the drawing of the
// largest frame takes its share of the memory.  The index kept in a
// file comes back whole, and only for the file it was made of; the memory
// the process may take is read from the control groups of either kind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "data/frame_index.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "data/index_file.h"
#include "data/memory_limits.h"
#include "data/streakline_reader.h"
#include "process.h"
#include "store_reset.h"
#include "store_snapshot.h"
#include "streakline_generator.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Frames of many sizes (some empty, some of runs of short lines that keep
// the numbers of the frame before), CRLF here and there.
std::string framesOfManySizes(uint64_t seed, int frames)
{
    StreaklineGenerator g(seed);
    std::string bytes = "# dt: 0.05 T: -2\n";
    for (int f = 0; f < frames; ++f) {
        // Each seventh frame, from frame 3 on, may hold up to 2999 points where the others stay
        // below 200, and about one in ten holds none. The largest frame is thus far above the
        // usual one, so a memory measured in largest frames keeps a varying number of frames.
        const uint64_t points = g.chance(0.1) ? 0 : g.below(f % 7 == 3 ? 3000 : 200);
        for (uint64_t i = 0; i < points; ++i) {
            // One blank line ends a streak within the frame. It is left out before the first
            // point, where it would lengthen the separator of the frame before.
            if (i > 0 && g.chance(0.05)) bytes += "\n";
            // Such lines come only among the first three points, so a frame can open with numbers
            // that stand in the frame before it. Read alone, that frame comes out right only if
            // the index carried those numbers over.
            if (i < 3 && g.chance(0.3)) bytes += "x\n";  // the numbers of the point before
            else bytes += g.field() + " " + g.field() + " " + g.field() + " " + g.field() + (g.chance(0.1) ? "\r\n" : "\n");
        }
        // After the newline that ends the last point these make two blank lines, the separator of
        // frames, or now and then three.
        bytes += g.chance(0.1) ? "\n\n\n" : "\n\n";
    }
    return bytes;
}

// The store's frame f against the whole-file store's; empty when equal.
std::string frameDifference(const StoreSnapshot& whole, size_t f)
{
    const std::vector<Point>& want = whole.frames[f];
    // Sizes come first, so that the loop does not index the streak numbers, x or the values past
    // their ends. A frame given up has no points and is told here, unless the whole store's frame
    // is empty too.
    if (frameX[f].size() != want.size() || frameStreakNo[f].size() != want.size() || frameValue[f].size() != want.size())
        return "frame " + std::to_string(f) + " holds " + std::to_string(frameX[f].size()) + " points instead of " +
               std::to_string(want.size());
    // Numbers are compared by their bits: a NaN equals the same NaN, and -0 differs from 0,
    // neither of which == would give.
    for (size_t i = 0; i < want.size(); ++i)
        if (frameStreakNo[f][i] != want[i].streakNo || bitsOf(frameX[f][i]) != bitsOf(want[i].x) ||
            bitsOf(frameY[f][i]) != bitsOf(want[i].y) || bitsOf(frameZ[f][i]) != bitsOf(want[i].z) ||
            bitsOf(frameValue[f][i]) != bitsOf(want[i].value))
            return "frame " + std::to_string(f) + " point " + std::to_string(i) + " differs";
    return "";
}

// Kept outside the fixture because the hook is handed nothing but the frame's number. A frame
// dropped twice stands here once.
std::set<int32_t> dropsTold;  // the frames the drop hook was told of

void noteDrop(int32_t frame)
{
    dropsTold.insert(frame);
}

// Reads one generated file whole as the reference, indexes it, then starts reading its frames on
// demand in a memory too small for all of them. The tests go through need(), which checks the
// store after each frame. The store is global, so it has to be emptied between the two ways of
// reading.
class FramesOnDemand : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(path(), framesOfManySizes(7, 40));
        whole_ = readStreaklineFile(path()).store;
        // The tests below go to frames 10, 20 and 30 and their neighbours by number, so the file
        // must have them. The loops take frameCount as the number of the last frame, which makes
        // frameCount + 1 frames.
        ASSERT_GT(whole_.frameCount, 40);
        StreakInput in;
        ASSERT_EQ(openStreakInput(path(), OpenFor::reading, in), 0);
        IndexPlan plan;
        plan.threads = 3;
        // Pieces far shorter than the longest frames, so that the index has to join frames across
        // the cuts.
        plan.pieceBytes = 4096;
        index_ = indexRegularFile(in, in.size, plan);
        // In bytes of store, not in points; the drawing test divides by STORE_BYTES_PER_POINT to
        // get the points back.
        for (const IndexedFrame& f : index_.state.frames) largest_ = std::max(largest_, f.points * STORE_BYTES_PER_POINT);
        // The reference reading left its frames in the global store. Without this the first checks
        // could pass on those instead of on frames read on demand.
        clearFrameStore();
        // Three of the largest frames: room for the frame shown and the one read ahead, yet less
        // than the whole file, so that frames have to be given up.
        memory_ = 3 * largest_;
        OnDemandPlan onDemand;
        onDemand.memory = memory_;
        onDemand.threads = 2;
        // The input is not closed here, as the frames are still to be read from it.
        startFramesOnDemand(index_, in, onDemand);
        dropsTold.clear();
        // Set before any frame is needed, so that the first frame given up is already noted.
        setFrameDropHook(noteDrop);
    }
    void TearDown() override
    {
        // The hook goes first, so that nothing done while the store is cleared reaches noteDrop.
        setFrameDropHook(nullptr);
        clearFrameStore();
    }
    std::string path() const { return dir_.file("streaks.dat"); }

    // Reads the frames on demand anew within memory, the drawing's share in it.
    void restart(uint64_t memory, const DrawingMemory& drawing)
    {
        StreakInput in;
        ASSERT_EQ(openStreakInput(path(), OpenFor::reading, in), 0);
        clearFrameStore();
        // memory_ stays as it was. A caller that gives the drawing a share must set memory_ to
        // what is left for the points before it calls need(), which checks against it.
        OnDemandPlan onDemand;
        onDemand.memory = memory;
        onDemand.threads = 2;
        onDemand.drawing = drawing;
        startFramesOnDemand(index_, in, onDemand);
    }

    // Needs the frame and checks it and the memory kept.
    void need(int32_t frame, int32_t next)
    {
        // next is the frame to read ahead, -1 for none. The assertions below leave only this
        // method, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        frameNeeded(frame, next);
        needed_.insert(frame);
        ASSERT_TRUE(frameInMemory(frame));
        ASSERT_EQ(frameDifference(whole_, static_cast<size_t>(frame)), "");
        const OnDemandCounts c = onDemandCounts();
        // The frame needed now must be held even when the memory is full, hence one largest frame
        // on top: with memory_ at three of them, at most four.
        ASSERT_LE(c.memoryInUse, memory_ + largest_) << "after frame " << frame;
        for (size_t f = 0; f < frameX.size(); ++f)
            if (!frameInMemory(static_cast<int32_t>(f))) {
                // The capacity, not the size: a vector that was merely cleared has size 0 but
                // still holds its memory.
                ASSERT_EQ(frameX[f].capacity(), 0u) << "frame " << f;
            }
    }

    TempDir dir_;
    StoreSnapshot whole_;
    FrameIndex index_;
    std::set<int32_t> needed_;
    uint64_t largest_ = 0;
    // Bytes the points may keep, as need() checks them; less than the memory handed to
    // startFramesOnDemand once a drawing has its share.
    uint64_t memory_ = 0;
};

}  // namespace

TEST_F(FramesOnDemand, AnyFrameNeededIsTheWholeStoresWithinTheMemoryGiven)
{
    // The store knows the file before any frame is needed.
    EXPECT_EQ(frameCount, whole_.frameCount);
    EXPECT_EQ(bitsOf(valueMin), bitsOf(whole_.valueMin));
    EXPECT_EQ(bitsOf(valueMax), bitsOf(whole_.valueMax));
    EXPECT_EQ(frameStreakNo.size(), whole_.frames.size());
    // Every frame comes up in both directions. At the ends next is no frame of the file,
    // frameCount + 1 here and -1 on the way back, and frameNeeded has to put up with both.
    for (int32_t f = 0; f <= frameCount; ++f) ASSERT_NO_FATAL_FAILURE(need(f, f + 1));
    for (int32_t f = frameCount; f >= 0; --f) ASSERT_NO_FATAL_FAILURE(need(f, f - 1));
    // A fixed seed, so each run makes the same jumps and a failure can be repeated.
    std::mt19937 jumps(3);
    for (int k = 0; k < 200; ++k) {
        const int32_t f = static_cast<int32_t>(jumps() % static_cast<unsigned>(frameCount + 1));
        ASSERT_NO_FATAL_FAILURE(need(f, -1));
    }
    const OnDemandCounts c = onDemandCounts();
    // The most ever held, which also covers peaks within a call; need() looks only after the call
    // has returned.
    EXPECT_LE(c.mostMemory, memory_ + largest_);
    EXPECT_GT(c.dropped, 0u) << "the memory given holds three of the largest frames, not all the file's";
    // Every frame whose points left the store was told of first.
    for (const int32_t f : needed_)
        if (!frameInMemory(f)) {
            // The set counts a frame once however often it was dropped, so 1 means told at least
            // once.
            EXPECT_EQ(dropsTold.count(f), 1u) << "frame " << f << " went untold";
        }
}

TEST_F(FramesOnDemand, TheFrameThatComesNextIsReadAheadAndTakenWhenNeeded)
{
    for (const int direction : {1, -1}) {
        // The two starts lie far apart, so that the second pass does not find its next frame, 29,
        // already in the store from the first.
        const int32_t from = direction > 0 ? 10 : 30;
        const int32_t next = from + direction;
        ASSERT_NO_FATAL_FAILURE(need(from, next));
        const auto until = std::chrono::steady_clock::now() + 60s;
        // The wait also ends if the frame is in the store already, which the assertion after it
        // refuses; the minute only keeps a failure from hanging.
        while (!frameReadAhead(next) && !frameInMemory(next) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(frameReadAhead(next)) << "frame " << next << " was not read ahead";
        // Taken after the wait and just before the need, so that the rise by one belongs to this
        // need alone.
        const uint64_t before = onDemandCounts().readAhead;
        ASSERT_NO_FATAL_FAILURE(need(next, next + direction));
        EXPECT_EQ(onDemandCounts().readAhead, before + 1);
    }
}

TEST_F(FramesOnDemand, TheDrawingOfTheLargestFrameTakesItsShareOfTheMemory)
{
    // A drawing that takes three of the largest frame's stores: of six, the
    // points keep three.
    const uint64_t largestPoints = largest_ / STORE_BYTES_PER_POINT;
    DrawingMemory drawing;
    // Two stores a point for the renderer and one for the arrays make three of the largest frame.
    // The renderer's upper bound is set out of reach, so that it does not cut its share.
    drawing.rendererBytesPerPoint = 2 * STORE_BYTES_PER_POINT;
    drawing.rendererAtMost = UINT64_MAX;
    drawing.arrayBytesPerPoint = STORE_BYTES_PER_POINT;
    ASSERT_NO_FATAL_FAILURE(restart(6 * largest_, drawing));
    ASSERT_EQ(pointMemoryBesideDrawing(6 * largest_, largestPoints, drawing), 3 * largest_);
    // From here need() measures against the points' share: points that spread over all six would
    // fail its check.
    memory_ = 3 * largest_;
    for (int32_t f = 0; f <= frameCount; ++f) ASSERT_NO_FATAL_FAILURE(need(f, f + 1));
    std::mt19937 jumps(5);
    for (int k = 0; k < 100; ++k) {
        const int32_t f = static_cast<int32_t>(jumps() % static_cast<unsigned>(frameCount + 1));
        ASSERT_NO_FATAL_FAILURE(need(f, -1));
    }
    EXPECT_LE(onDemandCounts().mostMemory, memory_ + largest_);
}

TEST_F(FramesOnDemand, AFrameOfAFileChangedSinceItWasIndexedEndsTheReadingAsChanged)
{
    // Threads may be reading ahead here, and a plain fork copies only the calling thread. This
    // style starts the test program anew for the child instead.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The new file has a single frame, so frame 20 cannot be read. The process must end inside
    // frameNeeded with status 255; if the call returned, the exit with 0 would fail the test.
    EXPECT_EXIT(
        {
            writeFile(path(), "# dt: 0.05 T: -2\n1 2 3 4\n");
            frameNeeded(20);
            std::exit(0);
        },
        testing::ExitedWithCode(255), "");
}

// ---- The index file ----

namespace {

FrameIndex indexOf(const std::string& path, IndexKey& key)
{
    StreakInput in;
    // EXPECT, since ASSERT returns without a value and cannot stand in a function that returns an
    // index.
    EXPECT_EQ(openStreakInput(path, OpenFor::reading, in), 0);
    IndexRules rules;
    rules.vessel = {0.6, 0.75};
    // The key and the index come from the same open file and the same rules; otherwise the key
    // would vouch for another index.
    key = keyOfFile(in, rules);
    IndexPlan plan;
    plan.rules = rules;
    FrameIndex index = indexRegularFile(in, in.size, plan);
    closeStreakInput(in);
    return index;
}

bool sameIndex(const FrameIndex& a, const FrameIndex& b)
{
    if (a.textStart != b.textStart || a.textEnd != b.textEnd || a.state.frames.size() != b.state.frames.size() ||
        a.header.text != b.header.text || bitsOf(a.header.timeStep) != bitsOf(b.header.timeStep) ||
        a.state.parse.frameIndex != b.state.parse.frameIndex || bitsOf(a.state.parse.lowest) != bitsOf(b.state.parse.lowest) ||
        bitsOf(a.state.parse.highest) != bitsOf(b.state.parse.highest) ||
        a.state.parse.shortLines.count != b.state.parse.shortLines.count ||
        a.state.parse.shortLines.firstText != b.state.parse.shortLines.firstText ||
        a.state.vessel.outside != b.state.vessel.outside || bitsOf(a.state.parse.lowestPositive) != bitsOf(b.state.parse.lowestPositive))
        return false;
    // The counts of frames were found equal above, so one number serves both lists.
    for (size_t f = 0; f < a.state.frames.size(); ++f) {
        const IndexedFrame &x = a.state.frames[f], &y = b.state.frames[f];
        if (x.start != y.start || x.points != y.points || x.streaks != y.streaks || x.firstLine != y.firstLine) return false;
        for (int k = 0; k < 4; ++k)
            if (bitsOf(x.numbers[k]) != bitsOf(y.numbers[k])) return false;
    }
    return true;
}

}  // namespace

TEST(IndexFile, ComesBackWholeForItsOwnKeyOnly)
{
    TempDir dir;
    const std::string streaks = dir.file("streaks.dat");
    writeFile(streaks, framesOfManySizes(11, 25));
    IndexKey key;
    const FrameIndex index = indexOf(streaks, key);
    // Neither folder exists yet: writing the index has to make them both.
    const std::string path = dir.file("cache/deeper/streaks.index");
    ASSERT_EQ(writeIndexFile(path, key, index), "");
    FrameIndex back;
    ASSERT_TRUE(readIndexFile(path, key, back));
    EXPECT_TRUE(sameIndex(index, back));
    // Nothing but the index is left in its folder.
    EXPECT_EQ(runProcess({"ls", "-A", dir.file("cache/deeper")}).out, "streaks.index\n");

    // Each part of the key counts.
    struct KeyChange {
        const char* part;
        void (*change)(IndexKey&);
    };
    const KeyChange changes[] = {
        {"size", [](IndexKey& k) { ++k.size; }},
        {"modification time", [](IndexKey& k) { ++k.modifiedNanoseconds; }},
        {"bytes at the start", [](IndexKey& k) { k.startSum ^= 1; }},
        {"bytes at the end", [](IndexKey& k) { k.endSum ^= 1; }},
        {"value column", [](IndexKey& k) { k.valueColumn = 5; }},
        {"vessel", [](IndexKey& k) { k.vesselRadius *= 2; }},
        {"compression", [](IndexKey& k) { k.compression = 1; }},
    };
    for (const KeyChange& c : changes) {
        // A fresh copy each time, so that a refusal can come only from the one part changed.
        IndexKey other = key;
        c.change(other);
        EXPECT_FALSE(readIndexFile(path, other, back)) << "an index taken for another " << c.part;
    }

    // A torn or damaged file is no index.
    const std::string bytes = readFile(path);
    // An empty file, one cut near its start, one cut in half and one that lacks just its last
    // byte.
    for (const size_t cut : {size_t{0}, size_t{9}, bytes.size() / 2, bytes.size() - 1}) {
        writeFile(path, bytes.substr(0, cut));
        EXPECT_FALSE(readIndexFile(path, key, back)) << "cut after " << cut << " bytes";
    }
    for (const size_t at : {size_t{3}, size_t{40}, bytes.size() / 2, bytes.size() - 2}) {
        std::string damaged = bytes;
        // Flips one bit and keeps the length, so that only the content can give the damage away.
        damaged[at] ^= 0x10;
        writeFile(path, damaged);
        EXPECT_FALSE(readIndexFile(path, key, back)) << "byte " << at << " changed";
    }
}

TEST(IndexFile, KeyChangesWithTheFileAndItsTimeAndIsKeptUnderItsAbsoluteName)
{
    TempDir dir;
    const std::string streaks = dir.file("run 7.dat");
    writeFile(streaks, framesOfManySizes(13, 5));
    IndexKey key, again;
    indexOf(streaks, key);
    indexOf(streaks, again);
    EXPECT_EQ(key, again);
    // As many bytes, another one in the middle: the same key, once the time is set back too.
    struct stat s;
    ASSERT_EQ(::stat(streaks.c_str(), &s), 0);
    std::string bytes = readFile(streaks);
    // The third byte from the end becomes another one, whatever it was, and the length stays. It
    // lies among the bytes that endSum covers.
    bytes[bytes.size() - 3] = bytes[bytes.size() - 3] == '1' ? '2' : '1';
    writeFile(streaks, bytes);
    IndexKey changed;
    indexOf(streaks, changed);
    // Only this sum is compared: the rewritten file may have a new modification time, which would
    // make the whole keys differ without it.
    EXPECT_NE(changed.endSum, key.endSum);
    // The kept index's name: the file's, then a check sum of its absolute path.
    const std::string kept = keptIndexPath("/cache", streaks);
    // rfind from position 0 asks whether the name starts so. The space of "run 7.dat" has become
    // an underscore.
    EXPECT_EQ(kept.rfind("/cache/run_7.dat-", 0), 0u) << kept;
    EXPECT_EQ(kept.substr(kept.size() - 6), ".index");
    EXPECT_EQ(keptIndexPath("/cache", streaks), kept);
    // The same file name in another folder: only the sum of the path keeps the two indexes apart.
    EXPECT_NE(keptIndexPath("/cache", dir.file("other/run 7.dat")), kept);
}

TEST(IndexFile, AFolderThatCannotBeWrittenGivesTheReason)
{
    TempDir dir;
    // A plain file stands where the folder should be, so making the folder fails whatever rights
    // the user has.
    writeFile(dir.file("a file"), "");
    IndexKey key;
    const FrameIndex index = indexOf(dir.file("a file"), key);
    EXPECT_NE(writeIndexFile(dir.file("a file/streaks.index"), key, index), "");
}

TEST(IndexFile, FolderIsTheUsersCache)
{
    struct Case {
        const char* xdg;   // XDG_CACHE_HOME, or null
        const char* home;  // HOME
        const char* folder;
    };
    const Case cases[] = {
        {"/x/cache", "/home/a", "/x/cache/quirlwerk"},
        {nullptr, "/home/a", "/home/a/.cache/quirlwerk"},
        {"relative/cache", "/home/a", "/home/a/.cache/quirlwerk"},  // a relative one counts as not set
    };
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    // Copied because setenv and unsetenv may invalidate what getenv returned; after the loop the
    // old pointers are only tested for null.
    const std::string xdgBefore = xdg ? xdg : "", homeBefore = home ? home : "";
    for (const Case& c : cases) {
        if (c.xdg) setenv("XDG_CACHE_HOME", c.xdg, 1);
        else unsetenv("XDG_CACHE_HOME");
        setenv("HOME", c.home, 1);
        // EXPECT, so that a failure still reaches the lines that put the environment back.
        EXPECT_EQ(indexFolder(), c.folder) << (c.xdg ? c.xdg : "no XDG_CACHE_HOME");
    }
    if (xdg) setenv("XDG_CACHE_HOME", xdgBefore.c_str(), 1);
    else unsetenv("XDG_CACHE_HOME");
    if (home) setenv("HOME", homeBefore.c_str(), 1);
}

// ---- Memory ----

TEST(MemorySize, ReadsTheOptionsSizes)
{
    struct Case {
        const char* text;
        uint64_t bytes;  // 0: refused
    };
    // Units are powers of 1024 in either case: 1.5g is 1.5 * 2^30 = 3 * 2^29. Refused are zero,
    // less than one byte (0.1), a space before the unit, and sizes beyond 64 bits (1e30G).
    const Case cases[] = {
        {"2G", uint64_t{2} << 30}, {"512M", uint64_t{512} << 20}, {"1.5g", uint64_t{3} << 29},
        {"64KB", uint64_t{64} << 10}, {"3MiB", uint64_t{3} << 20}, {"1T", uint64_t{1} << 40},
        {"123456", 123456}, {"0", 0}, {"", 0}, {"G", 0}, {"-1G", 0}, {"2X", 0}, {"2 G", 0}, {"0.1", 0},
        {"nan", 0}, {"1e30G", 0},
    };
    for (const Case& c : cases) {
        uint64_t bytes = 0;
        const bool read = readMemorySize(c.text, &bytes);
        EXPECT_EQ(read, c.bytes != 0) << '"' << c.text << '"';
        if (read) {
            EXPECT_EQ(bytes, c.bytes) << '"' << c.text << '"';
        }
    }
}

namespace {

// A root of the files memoryRoomUnder reads.
struct FakeSystem {
    TempDir root;
    void file(const std::string& path, const std::string& text)
    {
        // path starts with a slash and is appended to the root, so the tests can write the
        // system's own paths.
        const std::string whole = root.path() + path;
        ASSERT_EQ(runProcess({"mkdir", "-p", whole.substr(0, whole.rfind('/'))}).exitStatus, 0);
        writeFile(whole, text);
    }
};

// 2^20 bytes, while the plain figures in the cases below, such as 6400000, are decimal.
const uint64_t MB = uint64_t{1} << 20;

}  // namespace

TEST(PointMemory, IsWhatTheDrawingOfTheLargestFrameLeavesYetHoldsTheFrameShownAndTheNext)
{
    // Frames of 100 000 points: 3.6 MB of store each, 7.2 MB for the frame
    // shown and the one read ahead.
    const uint64_t points = 100000, two = 2 * points * STORE_BYTES_PER_POINT;
    DrawingMemory none, arrays, renderer, both;
    arrays.arrayBytesPerPoint = 64;  // 6.4 MB
    renderer.rendererBytesPerPoint = 256;
    renderer.rendererAtMost = 80 * MB;  // 25.6 MB, below its most
    both = renderer;
    both.arrayBytesPerPoint = 64;  // 32 MB in all
    struct Case {
        const char* what;
        uint64_t memory, largestPoints;
        DrawingMemory drawing;
        uint64_t points;  // what the points keep
    };
    // The points get what the drawing leaves, but at least two frames, and no more than the
    // memory. With 32 MB, 33554432 - 32000000 = 1554432 is less than two frames, so they get
    // 7200000. With 20 MB the drawing exceeds the memory, and an unsigned difference would wrap to
    // a huge number. For a million points the renderer's 256000000 is cut to 80 MB; the arrays'
    // 64000000 has no such bound.
    const Case cases[] = {
        {"no drawing: the whole memory", 256 * MB, points, none, 256 * MB},
        {"no points: the whole memory", 256 * MB, 0, both, 256 * MB},
        {"the arrays' share", 256 * MB, points, arrays, 256 * MB - 6400000},
        {"the renderer's share", 256 * MB, points, renderer, 256 * MB - 25600000},
        {"both shares", 256 * MB, points, both, 256 * MB - 32000000},
        {"the renderer's most, 80 MB, for a frame of a million points", 2048 * MB, 1000000, both,
         2048 * MB - 80 * MB - 64000000},
        {"the drawing leaves less than two frames: two frames", 32 * MB, points, both, two},
        {"the drawing takes all: two frames", 20 * MB, points, both, two},
        {"less memory than two frames: all of it, as without the drawing", 5 * MB, points, both, 5 * MB},
        {"exactly two frames and the drawing", two + 32000000, points, both, two},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pointMemoryBesideDrawing(c.memory, c.largestPoints, c.drawing), c.points) << c.what;
}

TEST(MemoryRoom, IsTheLeastOfTheSystemsAndEveryGroupsAbove)
{
    {
        SCOPED_TRACE("no group limit");
        FakeSystem s;
        // MemFree is tiny on purpose: the room must come from MemAvailable, which counts in units
        // of 1024 bytes.
        s.file("/proc/meminfo", "MemTotal: 24000000 kB\nMemFree: 100 kB\nMemAvailable: 20480000 kB\n");
        s.file("/proc/self/cgroup", "0::/user.slice\n");
        s.file("/proc/self/mountinfo", "30 1 0:26 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n");
        s.file("/sys/fs/cgroup/user.slice/memory.max", "max\n");
        s.file("/sys/fs/cgroup/user.slice/memory.current", "1000\n");
        const MemoryRoom r = memoryRoomUnder(s.root.path());
        EXPECT_EQ(r.available(), uint64_t{20480000} * 1024);
        EXPECT_EQ(r.groupLimit, UINT64_MAX);
    }
    {
        SCOPED_TRACE("v2: the job's group under a slice of a lower limit; its page cache counts as free");
        FakeSystem s;
        s.file("/proc/meminfo", "MemAvailable: 20480000 kB\n");
        s.file("/proc/self/cgroup", "0::/slurm/job_7/step_0\n");
        s.file("/proc/self/mountinfo", "30 1 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n");
        s.file("/sys/fs/cgroup/slurm/job_7/step_0/memory.max", "max\n");
        s.file("/sys/fs/cgroup/slurm/job_7/step_0/memory.current", std::to_string(100 * MB) + "\n");
        s.file("/sys/fs/cgroup/slurm/job_7/memory.max", std::to_string(2048 * MB) + "\n");
        s.file("/sys/fs/cgroup/slurm/job_7/memory.current", std::to_string(600 * MB) + "\n");
        // Only inactive_file is taken off the usage: 2048 - (600 - 100) = 1548 MB are left to the
        // job.
        s.file("/sys/fs/cgroup/slurm/job_7/memory.stat", "anon 1\ninactive_file " + std::to_string(100 * MB) + "\nactive_file 9\n");
        s.file("/sys/fs/cgroup/slurm/memory.max", std::to_string(4096 * MB) + "\n");
        s.file("/sys/fs/cgroup/slurm/memory.current", std::to_string(3800 * MB) + "\n");
        const MemoryRoom r = memoryRoomUnder(s.root.path());
        // The lowest limit and the least room come from different groups: the job has the lower
        // limit, but the slice has only 4096 - 3800 = 296 MB left.
        EXPECT_EQ(r.groupLimit, 2048 * MB);
        EXPECT_EQ(r.available(), 296 * MB) << "the slice above leaves 296 MB, the job 1548 MB";
    }
    {
        SCOPED_TRACE("v1 memory controller, shown from a part of its hierarchy");
        FakeSystem s;
        s.file("/proc/meminfo", "MemAvailable: 20480000 kB\n");
        // Of the three lines the one that names the memory controller counts. The mount shows the
        // hierarchy from /batch on, so /batch/job7 is found as job7 under the mount point.
        s.file("/proc/self/cgroup", "9:name=systemd:/\n4:memory:/batch/job7\n0::/\n");
        s.file("/proc/self/mountinfo",
               "36 27 0:32 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n"
               "40 36 0:36 /batch /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n");
        s.file("/sys/fs/cgroup/memory/job7/memory.limit_in_bytes", std::to_string(512 * MB) + "\n");
        s.file("/sys/fs/cgroup/memory/job7/memory.usage_in_bytes", std::to_string(300 * MB) + "\n");
        // Here total_inactive_file counts, not inactive_file, and the hierarchical limit of 1024
        // MB does not raise the group's own 512 MB.
        s.file("/sys/fs/cgroup/memory/job7/memory.stat",
               "cache 5\ninactive_file 1\nhierarchical_memory_limit " + std::to_string(1024 * MB) +
                   "\ntotal_inactive_file " + std::to_string(88 * MB) + "\n");
        const MemoryRoom r = memoryRoomUnder(s.root.path());
        EXPECT_EQ(r.groupLimit, 512 * MB);
        // 512 - (300 - 88) = 300 MB. A quarter of it, 75 MB, goes to the frames by default, and a
        // whole store may take seven eighths, 262.5 MB.
        EXPECT_EQ(r.available(), 300 * MB);
        EXPECT_EQ(defaultFrameMemory(r), 75 * MB);
        EXPECT_EQ(wholeStoreMemory(r), 525 * MB / 2);
    }
    {
        SCOPED_TRACE("v1 without a limit (the kernel's largest page multiple)");
        FakeSystem s;
        s.file("/proc/meminfo", "MemAvailable: 1024 kB\n");
        s.file("/proc/self/cgroup", "4:memory:/\n");
        s.file("/proc/self/mountinfo", "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n");
        // 2^63 - 4096, which has to be read as no limit and not as a very large one.
        s.file("/sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
        s.file("/sys/fs/cgroup/memory/memory.usage_in_bytes", "5000\n");
        s.file("/sys/fs/cgroup/memory/memory.stat", "hierarchical_memory_limit 9223372036854771712\n");
        const MemoryRoom r = memoryRoomUnder(s.root.path());
        EXPECT_EQ(r.groupLimit, UINT64_MAX);
        EXPECT_EQ(r.available(), 1024u * 1024u);
        EXPECT_EQ(defaultFrameMemory(r), MB / 4);
    }
}
