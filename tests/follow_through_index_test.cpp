// Following a file whose frames are read through its index: after every
// look at the file, however the writes were cut, the store's frames (each
// one read when it is needed, point by point), the frame count, the limits,
// the lines of too few numbers, the points against the vessel, the lines
// printed and the notices are those of the follower that reads the file
// whole, on the same writes; also where the file shrinks, is rewritten,
// replaced, begun anew or removed.  The follower looks when the test says
// so, on the test's thread.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/follower.h"
#include "data/frame_reading.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "data/streakline_reader.h"
#include "process.h"
#include "store_reset.h"
#include "store_snapshot.h"
#include "streakline_generator.h"

using namespace testsupport;

namespace {

const std::string HEADER = "# a 0.1 b -2.0\n";
constexpr double VESSEL = 5.0;  // radius and half height the points are counted against

// A change to the file, then a look.
struct Write {
    // changedUnseen: bytes written over the file's start, its size and its
    // last bytes kept, and frame 0 needed before the look.
    enum Kind { append, rewrite, replace, remove, changedUnseen } kind;
    std::string bytes;
};

// What the viewer would take from a look: the store as its frames show it,
// and what the follower said.
struct Seen {
    FollowedFrames taken;
    StoreSnapshot store;  // every frame, the last one still open
    uint64_t shortCount = 0, shortFirstLine = 0;
    std::string shortText;
    uint64_t outside = 0, total = 0;  // the points against the vessel
    double farthestSquare = 0.0, farthestZ = 0.0;
    std::string printed;
};

// The points against the vessel: from the index where the frames are read
// through it, else counted here in the store's points.
void countAgainstTheVessel(Seen& s)
{
    if (framesOnDemand()) {
        const VesselCount& v = onDemandIndex().state.vessel;
        s.outside = v.outside;
        s.total = v.total;
        s.farthestSquare = v.farthestSquare;
        s.farthestZ = v.farthestZ;
        return;
    }
    for (const std::vector<Point>& frame : s.store.frames)
        for (const Point& p : frame) {
            const double r2 = p.x * p.x + p.y * p.y;
            const double az = std::fabs(p.z);
            s.outside += (r2 > VESSEL * VESSEL) || (az > VESSEL);
            ++s.total;
            s.farthestSquare = std::max(s.farthestSquare, r2);
            s.farthestZ = std::max(s.farthestZ, az);
        }
}

// The store now, every frame brought in as the viewer brings it; frames
// are asked for twice, in and out of order, so that those kept from before
// an append are asked for again.
Seen seeNow(const FollowedFrames& taken, const std::string& printed)
{
    Seen s;
    s.taken = taken;
    s.printed = printed;
    const int32_t frames = static_cast<int32_t>(frameStreakNo.size());
    for (int32_t f = frames - 1; f >= 0; --f) frameNeeded(f);
    s.store.frameCount = frameCount;
    s.store.valueMin = valueMin;
    s.store.valueMax = valueMax;
    s.store.valueMinPositive = valueMinPositive;
    s.store.timeStep = timeStep;
    s.store.stirrerPeriod = stirrerPeriod;
    for (int32_t f = 0; f < frames; ++f) {
        frameNeeded(f, f + 1 < frames ? f + 1 : 0);
        const size_t k = static_cast<size_t>(f);
        std::vector<Point> points;
        for (size_t i = 0; i < frameStreakNo[k].size(); ++i)
            points.push_back({frameStreakNo[k][i], frameX[k][i], frameY[k][i], frameZ[k][i], frameValue[k][i]});
        s.store.frames.push_back(std::move(points));
    }
    s.shortCount = shortLines.count;
    s.shortFirstLine = shortLines.firstLine;
    s.shortText = shortLines.firstText;
    countAgainstTheVessel(s);
    return s;
}

// Empty when the two are alike; else the first difference.
std::string difference(const Seen& whole, const Seen& indexed)
{
    if (whole.taken.storeChanged != indexed.taken.storeChanged || whole.taken.reread != indexed.taken.reread ||
        whole.taken.emptied != indexed.taken.emptied)
        return "the look told otherwise of the store";
    if (whole.taken.notices != indexed.taken.notices) return "the notices differ";
    if (whole.printed != indexed.printed)
        return "printed \"" + indexed.printed + "\" instead of \"" + whole.printed + "\"";
    if (const std::string d = compareStores(whole.store, indexed.store); !d.empty()) return d;
    if (whole.shortCount != indexed.shortCount || whole.shortFirstLine != indexed.shortFirstLine ||
        whole.shortText != indexed.shortText)
        return "the lines of too few numbers: " + std::to_string(indexed.shortCount) + " from line " +
               std::to_string(indexed.shortFirstLine) + " instead of " + std::to_string(whole.shortCount) +
               " from line " + std::to_string(whole.shortFirstLine);
    if (whole.outside != indexed.outside || whole.total != indexed.total ||
        bitsOf(whole.farthestSquare) != bitsOf(indexed.farthestSquare) ||
        bitsOf(whole.farthestZ) != bitsOf(indexed.farthestZ))
        return "the points against the vessel: " + std::to_string(indexed.outside) + " of " +
               std::to_string(indexed.total) + " instead of " + std::to_string(whole.outside) + " of " +
               std::to_string(whole.total);
    return "";
}

// The file as the viewer under --follow starts on it and then follows it,
// through the index or whole; what it saw after the first reading and after
// each write.
// indexKept: through the index, which a reading of the file not followed
// made and kept before.
std::vector<Seen> follow(const std::string& path, const std::string& first, const std::vector<Write>& writes,
                         bool throughIndex, bool indexKept = false, uint64_t memory = uint64_t{1} << 30)
{
    clearFrameStore();
    shortLines = ShortLines();  // as at start-up, also where the file is waited for
    stopFramesOnDemand();
    frameReadingChoice = FrameReadingChoice();
    frameReadingChoice.reading = throughIndex ? FrameReading::onDemand : FrameReading::wholeFile;
    if (throughIndex) frameReadingChoice.indexFile = path + ".index";
    frameReadingChoice.memory = memory;  // by default every frame read stays, also those that grow
    frameReadingChoice.threads = 2;
    frameReadingChoice.vesselRadius = frameReadingChoice.vesselHalfHeight = VESSEL;
    ::unlink(frameReadingChoice.indexFile.c_str());
    if (first.empty()) ::unlink(path.c_str());
    else writeFile(path, first);
    streakFileName = path;
    // A frame that the index does not find where it says ends the process.
    setFrameReadFailure([](const ReadOutcome& o) {
        std::fprintf(stderr, "a frame could not be read through the index (status %d)\n", static_cast<int>(o.status));
    });
    if (indexKept) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(readStreaklinesAsChosen().ok());
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
        stopFramesOnDemand();
        clearFrameStore();
        shortLines = ShortLines();
        EXPECT_EQ(::access(frameReadingChoice.indexFile.c_str(), F_OK), 0) << "no index kept";
    }
    StreakReadOptions options;
    options.threads = 2;
    options.pieceBytes = 7;
    options.diagnostics = nullptr;
    std::vector<Seen> seen;
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    const FirstFollowedReading reading = readToFollow(options);
    std::fflush(stdout);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(reading.waiting || reading.outcome.ok()) << "the first reading failed: " << reading.outcome.status;
    seen.push_back(seeNow(FollowedFrames(), printed));
    FollowOptions options2;
    options2.threads = 3;
    options2.ownThread = false;
    options2.pollInterval = std::chrono::hours(1);
    startFollowing(reading, options2);
    for (const Write& w : writes) {
        switch (w.kind) {
        case Write::append: appendFile(path, w.bytes); break;
        case Write::rewrite: writeFile(path, w.bytes); break;
        case Write::replace:
            writeFile(path + ".new", w.bytes);
            EXPECT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
            break;
        case Write::remove: ::unlink(path.c_str()); break;
        case Write::changedUnseen: {
            const int fd = ::open(path.c_str(), O_WRONLY);
            EXPECT_EQ(::pwrite(fd, w.bytes.data(), w.bytes.size(), 0), static_cast<ssize_t>(w.bytes.size()));
            ::close(fd);
            frameNeeded(0);
            break;
        }
        }
        pollFollowedFile();
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const FollowedFrames taken = commitFollowedFrames();
        std::fflush(stdout);
        seen.push_back(seeNow(taken, testing::internal::GetCapturedStdout()));
    }
    stopFollowing();
    // Every file here ends read, with its header.
    EXPECT_EQ(framesOnDemand(), throughIndex) << "the frames were not read as asked";
    stopFramesOnDemand();
    frameReadingChoice = FrameReadingChoice();
    return seen;
}

// Empty when the follower through the index saw after every write what the
// one that reads whole saw.
std::string followersDiffer(const std::string& path, const std::string& first, const std::vector<Write>& writes,
                            bool indexKept = false)
{
    const std::vector<Seen> whole = follow(path, first, writes, false);
    const std::vector<Seen> indexed = follow(path, first, writes, true, indexKept);
    if (whole.size() != indexed.size()) return "the followers looked a different number of times";
    for (size_t i = 0; i < whole.size(); ++i)
        if (const std::string d = difference(whole[i], indexed[i]); !d.empty())
            return (i == 0 ? std::string("after the first reading") : "after write " + std::to_string(i)) + ": " + d;
    return "";
}

struct GrowingFile {
    const char* name;
    std::string bytes;  // the final file; it ends with an LF
};

class FollowedThroughTheIndex : public testing::TestWithParam<GrowingFile> {};

// The first reading sees the first `start` bytes, then the rest comes a byte
// at a time with a look after each: every cut of the writes, in the middle
// of a number, between the LFs of a blank run, between the CR and the LF of
// a line end, in the header, and in a run of lines of too few numbers that
// keep the numbers of the line before them, across frames.
TEST_P(FollowedThroughTheIndex, SeesWhatTheWholeReadingSeesWhereverTheWritesAreCut)
{
    const std::string& bytes = GetParam().bytes;
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (size_t start = 0; start <= bytes.size(); ++start) {
        std::vector<Write> writes;
        for (size_t at = start; at < bytes.size(); ++at) writes.push_back({Write::append, bytes.substr(at, 1)});
        ASSERT_EQ(followersDiffer(path, bytes.substr(0, start), writes), "") << "first reading of " << start << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FollowedThroughTheIndex,
    testing::Values(
        GrowingFile{"FramesAndStreaks", HEADER + "1.5 2 3 4\n-0.25 1e-3 6 7\n\n8 9 10 11\n\n\n12 13 14 15\n\n\n"},
        GrowingFile{"CrlfLineEnds", "# a 0.1 b -2.0\r\n1 2 3 4\r\n\r\n5 6 7 8\r\n\r\n\r\n9 9 9 9\r\n"},
        GrowingFile{"BlankRunsOfEveryLength", HEADER + "\n1 2 3 4\n\n\n\n5 6 7 8\n\n\n\n\n9 1 2 3\n"},
        GrowingFile{"ShortLinesKeepTheNumbersAcrossFrames", HEADER + "1 2 3 4\n5\n\n\n6 7\nx\n\n\n8 9 10\n\n\n7\n"},
        GrowingFile{"PointsOutsideTheVessel", HEADER + "1 1 1 0.5\n9 0 0 1.5\n\n\n0 0 -7 2.5\n3 4 0.5 0\n"},
        GrowingFile{"SignedZerosAndNoValues", HEADER + "1 1 1 -0.0\n1 1 1 -1\n\n\n1 1 1 0.0\n1 1 1 nan\n"}),
    [](const testing::TestParamInfo<GrowingFile>& p) { return std::string(p.param.name); });

// Larger writes of random files, cut at random, several lines at a time,
// some looks left out so that one look reads many writes.
TEST(FollowedThroughTheIndex, SeesWhatTheWholeReadingSeesInRandomWrites)
{
    StreaklineGenerator g(1147);
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (int i = 0; i < 40; ++i) {
        std::string bytes = g.file(static_cast<int>(20 + g.below(400)));
        if (bytes.back() != '\n') bytes += '\n';
        size_t at = g.below(bytes.size() + 1);
        const std::string first = bytes.substr(0, at);
        std::vector<Write> writes;
        while (at < bytes.size()) {
            const size_t n = std::min(bytes.size() - at, 1 + static_cast<size_t>(g.below(g.chance(0.3) ? 2000 : 40)));
            if (!writes.empty() && g.chance(0.3)) writes.back().bytes += bytes.substr(at, n);
            else writes.push_back({Write::append, bytes.substr(at, n)});
            at += n;
        }
        ASSERT_EQ(followersDiffer(path, first, writes), "") << "file " << i;
    }
}

struct Changes {
    const char* name;
    std::string first;  // empty: not there at the start
    std::vector<Write> writes;
};

class ChangedWhileFollowedThroughTheIndex : public testing::TestWithParam<Changes> {};

// A file that shrinks, is rewritten before its end, replaced, begun anew or
// removed is indexed again from the start, as the whole follower reads it
// again, and what is appended after that goes on from the new index.
TEST_P(ChangedWhileFollowedThroughTheIndex, SeesWhatTheWholeReadingSees)
{
    TempDir dir;
    const Changes& c = GetParam();
    EXPECT_EQ(followersDiffer(dir.file("streaks.dat"), c.first, c.writes), "");
}

const std::string TWO_FRAMES = HEADER + "1 2 3 4\n5 6\n\n\n5 6 7 8\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ChangedWhileFollowedThroughTheIndex,
    testing::Values(
        Changes{"Shrinks", TWO_FRAMES,
                {{Write::append, "\n\n9 9"}, {Write::rewrite, HEADER + "9 9 9 9\n"}, {Write::append, "7\n\n\n1 1 1 1\n"}}},
        Changes{"RewrittenInPlace", TWO_FRAMES,
                {{Write::rewrite, HEADER + "7 2 3 4\n\n\n5 6 7 8\n\n\n2\n"}, {Write::append, "3 3 3 3\n\n\n"}}},
        Changes{"ReplacedByAFileThatBeginsTheSame", TWO_FRAMES,
                {{Write::replace, TWO_FRAMES + "\n\n1 1 1 1\n"}, {Write::append, "2 2 2 2\n\n\n"}}},
        Changes{"BegunAnew", TWO_FRAMES,
                {{Write::rewrite, "# a 0."}, {Write::append, "2 b -1\n"}, {Write::append, "1 2 3 4\n\n\n4\n"}}},
        Changes{"RemovedAndBack", TWO_FRAMES,
                {{Write::remove, ""}, {Write::append, HEADER + "9 8 7 6\n\n\n"}, {Write::append, "1 1 1 1\n"}}},
        Changes{"NotThereAtTheStart", "",
                {{Write::append, "# a 0.1"}, {Write::append, " b -2.0\n1 2 3 4\n"}, {Write::append, "\n\n5 6 7 8\n"}}}),
    [](const testing::TestParamInfo<Changes>& p) { return std::string(p.param.name); });

struct KeptIndex {
    const char* name;
    std::string first;  // what the file holds when its index is made
};

class FollowedFromAKeptIndex : public testing::TestWithParam<KeptIndex> {};

// An index kept by a reading that was not followed serves the follower
// where it ends where the followed text does; an index that read a last
// line without its LF does not: that line waits for its LF, as always.
TEST_P(FollowedFromAKeptIndex, SeesWhatTheWholeReadingSees)
{
    TempDir dir;
    const std::vector<Write> writes = {{Write::append, "5\n\n\n6 6"}, {Write::append, " 6 6\n7\n"}};
    EXPECT_EQ(followersDiffer(dir.file("streaks.dat"), GetParam().first, writes, true), "");
}

INSTANTIATE_TEST_SUITE_P(Files, FollowedFromAKeptIndex,
                         testing::Values(KeptIndex{"EndingWithALineFeed", HEADER + "1 2 3 4\n\n\n2 3 4\n"},
                                         KeptIndex{"EndingInALineWithoutItsLineFeed", HEADER + "1 2 3 4\n\n\n2 3 4"},
                                         KeptIndex{"OfTheHeaderAlone", HEADER}),
                         [](const testing::TestParamInfo<KeptIndex>& p) { return std::string(p.param.name); });

// A frame that the index no longer finds where it says (the file was
// changed in place where the follower does not look: not its size, not its
// last bytes) ends no process under --follow: it is left without points,
// and the file is read again from its start at once, as one rewritten.
TEST(FollowedThroughTheIndex, AFrameTheIndexNoLongerFindsHasTheFileReadAgain)
{
    std::string bytes = HEADER + "1 2 3 4\n5 6 7 8\n\n\n";
    for (int k = 0; k < 600; ++k) bytes += std::to_string(k % 10) + " 1 1 1\n\n\n";
    std::string changed = bytes;
    changed.replace(HEADER.size(), 8, "\n\n\n\n\n\n\n\n");  // frame 0 loses its first point
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    // So little memory that frame 0 is read again when it is needed.
    const std::vector<Seen> indexed =
        follow(path, bytes, {{Write::changedUnseen, changed.substr(0, HEADER.size() + 8)}}, true, false, 1);
    ASSERT_EQ(indexed.size(), 2u);
    EXPECT_TRUE(indexed[1].taken.reread);
    EXPECT_EQ(indexed[1].taken.notices,
              std::vector<std::string>{"# Die Streakline-Datei " + path +
                                       " hat sich im Gelesenen ge\xE4ndert und wird neu gelesen\n"});
    const std::vector<Seen> fresh = follow(path, changed, {}, false);
    EXPECT_EQ(compareStores(fresh[0].store, indexed[1].store), "");
}

}  // namespace
