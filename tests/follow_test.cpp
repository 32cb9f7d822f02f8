// Following a file that grows: however the text is cut into writes, once the
// writer has stopped and the follower has caught up, the store, the limits
// and the misread lines are those of one reading of the final file.  A file
// that shrinks, is rewritten or replaced is read again from the start; one
// that disappears keeps its frames.  The follower looks when the test says
// so, on the test's thread, or on its own thread by a clock the test keeps,
// so that nothing hangs on timing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/follower.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "misread_model.h"
#include "process.h"
#include "store_model.h"
#include "store_reset.h"
#include "store_snapshot.h"
#include "streakline_generator.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string HEADER = "# a 0.1 b -2.0\n";

// The file as the viewer under --follow starts on it: the first reading
// holds back a last line without its LF and waits for a file or header that
// is not there yet; then the follower, which looks only when told to, or,
// given a clock, on its own thread, calling the clock between two looks.
// betweenReadingAndFollowing runs after the first reading, before the
// follower starts.
class Following {
public:
    // clock: the follower's own thread looks, with change reports off,
    // calling clock in place of each sleep between two looks.  ownThread:
    // the follower's own thread looks, woken by the file system's reports of
    // changes, its look at the size put off for an hour.
    explicit Following(const std::string& path, std::function<void(std::chrono::milliseconds)> clock = nullptr,
                       const std::function<void()>& betweenReadingAndFollowing = nullptr, bool ownThread = false)
    {
        clearFrameStore();
        streakFileName = path;
        StreakReadOptions options;
        options.threads = 2;
        options.pieceBytes = 7;
        options.diagnostics = nullptr;
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const FirstFollowedReading first = readToFollow(options);
        std::fflush(stdout);
        printed_ = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(first.waiting || first.outcome.ok()) << "the first reading failed: " << first.outcome.status;
        if (betweenReadingAndFollowing) betweenReadingAndFollowing();
        FollowOptions follow;
        follow.threads = 3;
        follow.ownThread = ownThread || clock != nullptr;
        if (clock != nullptr) {
            follow.changeReports = false;
            follow.betweenPolls = std::move(clock);
        } else {
            follow.pollInterval = std::chrono::hours(1);
        }
        startFollowing(first, follow);
    }
    ~Following() { stopFollowing(); }
    Following(const Following&) = delete;
    Following& operator=(const Following&) = delete;

    // One poll of the file, and what it brings committed.
    FollowedFrames look()
    {
        pollFollowedFile();
        return take();
    }

    // What the follower's polls brought, committed.
    FollowedFrames take()
    {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        FollowedFrames taken = commitFollowedFrames();
        std::fflush(stdout);
        printed_ += testing::internal::GetCapturedStdout();
        for (const std::string& n : taken.notices) notices_ += n;
        return taken;
    }

    // With its own thread: waits for what it has read and takes it in;
    // false when nothing came within a generous while.
    bool takeWhenRead()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!followedFramesWaiting() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!followedFramesWaiting()) return false;
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const FollowedFrames taken = commitFollowedFrames();
        std::fflush(stdout);
        printed_ += testing::internal::GetCapturedStdout();
        for (const std::string& n : taken.notices) notices_ += n;
        return true;
    }

    // Everything printed on standard output, and the notices for standard error.
    const std::string& printed() const { return printed_; }
    const std::string& notices() const { return notices_; }

private:
    std::string printed_;
    std::string notices_;
};

// Empty when the store and the misread lines are those of one reading of bytes.
std::string differenceFromOneReading(const std::string& bytes)
{
    const std::string store = compareStores(expectedStore(bytes), snapshotStore());
    if (!store.empty()) return store;
    return compareMisreads(expectedMisreads(bytes), shortLines);
}

struct GrowingFile {
    const char* name;
    std::string bytes;  // the final file; it ends with an LF
};

class WritesCutAnywhere : public testing::TestWithParam<GrowingFile> {};

// The start-up reading sees the first `start` bytes, then the rest comes a
// byte at a time with a look after each: every cut of the writes, in the
// middle of a number, between the LFs of a blank run, between the CR and LF
// of a line end, in the header.
TEST_P(WritesCutAnywhere, EndAsOneReadingOfTheFinalFile)
{
    const std::string& bytes = GetParam().bytes;
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (size_t start = 0; start <= bytes.size(); ++start) {
        writeFile(path, bytes.substr(0, start));
        Following f(path);
        for (size_t at = start; at < bytes.size(); ++at) {
            appendFile(path, bytes.substr(at, 1));
            f.look();
        }
        f.look();
        ASSERT_EQ(differenceFromOneReading(bytes), "") << "first reading of " << start << " bytes of \""
                                                       << escaped(bytes) << "\"";
        ASSERT_EQ(f.notices(), "") << "first reading of " << start << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WritesCutAnywhere,
    testing::Values(
        GrowingFile{"FramesAndStreaks", HEADER + "1.5 2 3 4\n-0.25 1e-3 6 7\n\n8 9 10 11\n\n\n12 13 14 15\n\n\n"},
        GrowingFile{"CrlfLineEnds", "# a 0.1 b -2.0\r\n1 2 3 4\r\n\r\n5 6 7 8\r\n\r\n\r\n9 9 9 9\r\n"},
        GrowingFile{"BlankRunsOfEveryLength", HEADER + "\n1 2 3 4\n\n\n\n5 6 7 8\n\n\n\n\n9 1 2 3\n"},
        GrowingFile{"LinesWithFewerNumbers", HEADER + "1 2 3 4\n5\n\n6 7\nx\n\n\n8 9 10\n"},
        GrowingFile{"NoFrameSeparatorYet", HEADER + "1 1 1 0.5\n2 2 2 1.5\n\n3 3 3 2.5\n"},
        GrowingFile{"SignedZerosAndNoValues", HEADER + "1 1 1 -0.0\n1 1 1 -1\n\n\n1 1 1 0.0\n1 1 1 nan\n"}),
    [](const testing::TestParamInfo<GrowingFile>& p) { return std::string(p.param.name); });

// Larger writes of random files, cut at random, several lines at a time.
TEST(Following, RandomFilesInRandomWritesEndAsOneReading)
{
    StreaklineGenerator g(4711);
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (int i = 0; i < 60; ++i) {
        std::string bytes = g.file(static_cast<int>(20 + g.below(400)));
        if (bytes.back() != '\n') bytes += '\n';
        size_t at = g.below(bytes.size() + 1);
        writeFile(path, bytes.substr(0, at));
        Following f(path);
        while (at < bytes.size()) {
            const size_t n = std::min(bytes.size() - at, 1 + static_cast<size_t>(g.below(g.chance(0.3) ? 2000 : 40)));
            appendFile(path, bytes.substr(at, n));
            at += n;
            if (g.chance(0.7)) f.look();
        }
        f.look();
        ASSERT_EQ(differenceFromOneReading(bytes), "") << "file " << i;
    }
}

// With --column the appended lines take their value from that column too:
// the followed store, limits and short lines are those of one reading of
// the final file with the same column, however the writes were cut.
TEST(Following, TheValueColumnHoldsForTheLinesAppended)
{
    const std::string bytes = HEADER + "1 2 3 4 5 0.5 9\n1 2 3 4 5\n\n\n2 2 2 2 2 7\n3 3 3 3 x 8\n\n\n4 4 4 4 4 -1.5 0\n";
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    valueColumn = 6;
    for (size_t start : {size_t{0}, HEADER.size() + 9, bytes.size() - 5}) {
        writeFile(path, bytes.substr(0, start));
        {
            Following f(path);
            for (size_t at = start; at < bytes.size(); ++at) {
                appendFile(path, bytes.substr(at, 1));
                f.look();
            }
            f.look();
        }
        const StoreSnapshot followed = snapshotStore();
        const ShortLines followedShort = shortLines;
        const ReadResult fresh = readStreaklineFile(path);
        EXPECT_EQ(compareStores(fresh.store, followed), "") << "from " << start << " bytes";
        EXPECT_EQ(followedShort.count, 2u) << "from " << start << " bytes";
        EXPECT_EQ(followedShort.firstLine, 3u) << "from " << start << " bytes";
        EXPECT_EQ(followedShort.column, 6) << "from " << start << " bytes";
        EXPECT_EQ(followed.valueMax, 7.0) << "from " << start << " bytes";
    }
    valueColumn = 4;
}

// A last line without its LF is held back: not read as a shorter number.
TEST(Following, APartialLastLineWaitsForItsLineFeed)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, HEADER + "1 2 3 4\n5 6 7 12");
    Following f(path);
    ASSERT_EQ(frameValue[0].size(), 1u);
    appendFile(path, "5");
    EXPECT_FALSE(f.look().storeChanged);
    EXPECT_EQ(frameValue[0].size(), 1u);
    appendFile(path, "\n");
    EXPECT_TRUE(f.look().storeChanged);
    ASSERT_EQ(frameValue[0].size(), 2u);
    EXPECT_EQ(frameValue[0][1], 125.0);
}

struct Change {
    const char* name;
    std::string before;  // read first
    std::string after;   // what the file then holds
    bool replace;        // under the same name as a new file (another inode), else rewritten in place
    const char* notice;  // told on standard error, the file's name as FILE
};

class ChangedFiles : public testing::TestWithParam<Change> {};

// A file that shrinks, is rewritten before its end or replaced is read again
// from the start: the start-up lines once more on standard output, one line
// on standard error, and then the store of the new file.
TEST_P(ChangedFiles, AreReadAgainFromTheStart)
{
    const Change& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, c.before);
    Following f(path);
    ASSERT_EQ(differenceFromOneReading(c.before), "");
    if (c.replace) {
        writeFile(dir.file("new.dat"), c.after);
        ASSERT_EQ(::rename(dir.file("new.dat").c_str(), path.c_str()), 0);
    } else {
        writeFile(path, c.after);
    }
    const FollowedFrames taken = f.look();
    EXPECT_TRUE(taken.reread);
    EXPECT_EQ(differenceFromOneReading(c.after), "");
    std::string notice = c.notice;
    notice.replace(notice.find("FILE"), 4, path);
    EXPECT_EQ(f.notices(), notice);
    EXPECT_EQ(f.printed(), expectedMessages(c.before, path) + expectedMessages(c.after, path));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChangedFiles,
    testing::Values(
        Change{"Shrinks", HEADER + "1 2 3 4\n\n\n5 6 7 8\n\n\n", HEADER + "9 9 9 9\n", false,
               "# Die Streakline-Datei FILE ist k\xFCrzer geworden und wird neu gelesen\n"},
        Change{"ShrinksByTheLastLineFeed", HEADER + "1 2 3 4\n\n\n", HEADER + "1 2 3 4\n\n", false,
               "# Die Streakline-Datei FILE ist k\xFCrzer geworden und wird neu gelesen\n"},
        Change{"RewrittenLongerInPlace", HEADER + "1 2 3 4\n\n\n", HEADER + "7 2 3 4\n\n\n5 6 7 8\n\n\n", false,
               "# Die Streakline-Datei FILE hat sich im Gelesenen ge\xE4ndert und wird neu gelesen\n"},
        Change{"ReplacedByALongerFileThatBeginsTheSame", HEADER + "1 2 3 4\n\n\n",
               HEADER + "1 2 3 4\n\n\n5 6 7 8\n\n\n", true,
               "# Die Streakline-Datei FILE ist durch eine andere ersetzt worden und wird neu gelesen\n"}),
    [](const testing::TestParamInfo<Change>& p) { return std::string(p.param.name); });

// A file cut to nothing, as a run started again begins it, empties the
// store and waits for the new header (told once, however often the follower
// looks), then is read as a new file.
TEST(Following, AFileBegunAnewIsWaitedForFromItsHeader)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, HEADER + "1 2 3 4\n\n\n5 6 7 8\n");
    Following f(path);
    writeFile(path, "# a 0.");
    EXPECT_TRUE(f.look().emptied);
    f.look();
    // The store as at start-up, before a file with a header is there.
    EXPECT_EQ(frameCount, 0);
    ASSERT_EQ(frameStreakNo.size(), 1u);
    EXPECT_TRUE(frameStreakNo[0].empty());
    EXPECT_EQ(valueMin, VALUE_MIN_START);
    EXPECT_EQ(valueMax, VALUE_MAX_START);
    EXPECT_EQ(f.notices(), "# Die Streakline-Datei " + path + " ist k\xFCrzer geworden und wird neu gelesen\n"
                           "# Warte auf die Streakline-Datei " + path +
                               ": ihre Kopfzeile ist noch nicht ganz geschrieben\n");
    const std::string again = HEADER + "9 9 9 9\n\n\n";
    writeFile(path, again);
    EXPECT_TRUE(f.look().reread);
    EXPECT_EQ(differenceFromOneReading(again), "");
}

// A file replaced by a compressed one is not followed: one notice, however
// often the follower looks, and the frames read stay.
TEST(Following, AFileReplacedByACompressedOneKeepsItsFrames)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    const std::string first = HEADER + "1 2 3 4\n\n\n5 6 7 8\n";
    writeFile(path, first);
    Following f(path);
    writeFile(dir.file("new.dat"), std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8) + "rest of a gzip file");
    ASSERT_EQ(::rename(dir.file("new.dat").c_str(), path.c_str()), 0);
    f.look();
    f.look();
    EXPECT_EQ(differenceFromOneReading(first), "");
    EXPECT_EQ(f.notices(), "# Die Streakline-Datei " + path + " ist durch eine andere ersetzt worden und wird neu gelesen\n"
                           "# Die Streakline-Datei " + path + " ist jetzt mit gzip komprimiert, und komprimierten "
                           "Dateien folgt der Betrachter nicht; die gelesenen Frames bleiben\n");
}

// A file that can no longer be looked at keeps its frames, with one notice
// whose reason is in German, as in every other message: here a folder of
// its path replaced by a file (ENOTDIR).
TEST(Following, AFileThatCannotBeLookedAtKeepsItsFramesAndSaysWhyInGerman)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("run").c_str(), 0755), 0);
    const std::string path = dir.file("run/streaks.dat");
    const std::string first = HEADER + "1 2 3 4\n\n\n5 6 7 8\n";
    writeFile(path, first);
    Following f(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::rmdir(dir.file("run").c_str()), 0);
    writeFile(dir.file("run"), "no folder\n");
    f.look();
    f.look();
    EXPECT_EQ(differenceFromOneReading(first), "");
    EXPECT_EQ(f.notices(), "# Die Streakline-Datei " + path +
                               " l\xE4sst sich nicht lesen (ein Teil des Pfades ist kein Ordner); die gelesenen Frames "
                               "bleiben\n");
}

// A file removed keeps the frames read, with one notice however often the
// follower looks, and is read anew when it comes back; each time it goes
// and comes back again, both are told again.
TEST(Following, ARemovedFileKeepsItsFramesUntilItComesBack)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    const std::string gone = "# Die Streakline-Datei " + path + " ist verschwunden; die gelesenen Frames bleiben\n";
    const std::string back = "# Die Streakline-Datei " + path + " ist wieder da und wird neu gelesen\n";
    const std::string first = HEADER + "1 2 3 4\n\n\n5 6 7 8\n";
    writeFile(path, first);
    Following f(path);
    ASSERT_EQ(::unlink(path.c_str()), 0);
    f.look();
    f.look();
    EXPECT_EQ(differenceFromOneReading(first), "");
    EXPECT_EQ(f.notices(), gone);
    const std::string second = HEADER + "9 9 9 9\n\n\n";
    writeFile(path, second);
    EXPECT_TRUE(f.look().reread);
    EXPECT_EQ(differenceFromOneReading(second), "");
    EXPECT_EQ(f.notices(), gone + back);

    // Gone again, looked at twice, back with other frames, gone once more.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    EXPECT_FALSE(f.look().storeChanged);
    f.look();
    EXPECT_EQ(differenceFromOneReading(second), "") << "the frames of the file that went again";
    EXPECT_EQ(f.notices(), gone + back + gone);
    const std::string third = HEADER + "5 5 5 5\n\n\n6 6 6 6\n\n\n";
    writeFile(path, third);
    EXPECT_TRUE(f.look().reread);
    f.look();
    EXPECT_EQ(differenceFromOneReading(third), "");
    ASSERT_EQ(::unlink(path.c_str()), 0);
    f.look();
    EXPECT_EQ(f.notices(), gone + back + gone + back + gone);
    EXPECT_EQ(differenceFromOneReading(third), "");
}

// A file that goes between the first reading and the start of the follower
// is told of at the first look, as one that goes later, and when it comes
// back, that too.
TEST(Following, AFileGoneBeforeTheFollowerStartsIsToldOfAtItsFirstLook)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    const std::string first = HEADER + "1 2 3 4\n\n\n5 6 7 8\n";
    writeFile(path, first);
    Following f(path, nullptr, [&] { ASSERT_EQ(::unlink(path.c_str()), 0); });
    f.look();
    f.look();
    EXPECT_EQ(differenceFromOneReading(first), "");
    EXPECT_EQ(f.notices(), "# Die Streakline-Datei " + path + " ist verschwunden; die gelesenen Frames bleiben\n");
    const std::string second = HEADER + "9 9 9 9\n\n\n";
    writeFile(path, second);
    EXPECT_TRUE(f.look().reread);
    EXPECT_EQ(differenceFromOneReading(second), "");
    EXPECT_EQ(f.notices(), "# Die Streakline-Datei " + path + " ist verschwunden; die gelesenen Frames bleiben\n"
                           "# Die Streakline-Datei " + path + " ist wieder da und wird neu gelesen\n");
}

// The follower on its own thread, on a clock the test keeps: each of its
// sleeps between two looks ends only when the test lets it, and the test
// writes while the follower sleeps.  The one look after that sleep sees
// what was appended, and every sleep it asks for is about half a second
// (a look about twice a second).  However slowly the machine runs, the
// verdict is the same: it rests on the follower's looks and sleeps, not on
// how long anything took.
TEST(Following, ItsOwnThreadSeesAnAppendAtTheLookAfterAHalfSecondSleep)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    std::string bytes = HEADER + "1 2 3 4\n\n\n";
    writeFile(path, bytes);
    struct Clock {
        std::mutex m;
        std::condition_variable changed;
        int sleeps = 0;        // sleeps the follower began
        bool asleep = false;   // it is in one now
        int wakes = 0;         // sleeps the test lets end
        bool ending = false;   // every sleep ends at once
        long long shortest = 1LL << 40, longest = 0;  // of the sleeps asked for, ms
    } clock;
    Following f(path, [&clock](std::chrono::milliseconds sleep) {
        std::unique_lock<std::mutex> hold(clock.m);
        ++clock.sleeps;
        clock.shortest = std::min(clock.shortest, static_cast<long long>(sleep.count()));
        clock.longest = std::max(clock.longest, static_cast<long long>(sleep.count()));
        clock.asleep = true;
        clock.changed.notify_all();
        // Bounded, so that a failed test still ends.
        clock.changed.wait_for(hold, 60s, [&] { return clock.wakes > 0 || clock.ending; });
        if (clock.wakes > 0) --clock.wakes;
        clock.asleep = false;
        clock.changed.notify_all();
    });
    // Declared after the follower, so ended before it is stopped.
    struct LetItEnd {
        Clock& clock;
        ~LetItEnd()
        {
            const std::lock_guard<std::mutex> hold(clock.m);
            clock.ending = true;
            clock.changed.notify_all();
        }
    } letItEnd{clock};
    // Waits until the follower has begun its n-th sleep.
    auto asleepFor = [&clock](int n) {
        std::unique_lock<std::mutex> hold(clock.m);
        return clock.changed.wait_for(hold, 60s, [&] { return clock.asleep && clock.sleeps >= n; });
    };
    ASSERT_TRUE(asleepFor(1)) << "the follower never slept";
    for (int k = 1; k <= 5; ++k) {
        const std::string more = std::to_string(k) + " 2 3 4\n\n\n";
        appendFile(path, more);
        bytes += more;
        int sleeps = 0;
        {
            const std::lock_guard<std::mutex> hold(clock.m);
            sleeps = clock.sleeps;
            ++clock.wakes;
            clock.changed.notify_all();
        }
        ASSERT_TRUE(asleepFor(sleeps + 1)) << "the follower did not sleep again after append " << k;
        ASSERT_TRUE(followedFramesWaiting()) << "append " << k << " not seen by the look after the sleep";
        EXPECT_TRUE(f.take().storeChanged) << "append " << k;
        EXPECT_EQ(frameCount, k + 1);
    }
    {
        const std::lock_guard<std::mutex> hold(clock.m);
        EXPECT_GE(clock.shortest, 250) << "ms asleep: the follower looks more often than about twice a second";
        EXPECT_LE(clock.longest, 750) << "ms asleep: the follower looks less often than about twice a second";
    }
    EXPECT_EQ(differenceFromOneReading(bytes), "");
}

// A file that is not there at start-up is waited for and read when it comes,
// with the start-up lines of a reading then.
TEST(Following, AFileNotThereYetIsReadWhenItComes)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    Following f(path);
    EXPECT_EQ(f.printed(), "");
    f.look();
    EXPECT_EQ(f.notices(), "");
    const std::string bytes = HEADER + "1 2 3 4\n\n\n";
    writeFile(path, bytes);
    EXPECT_TRUE(f.look().reread);
    EXPECT_EQ(differenceFromOneReading(bytes), "");
    EXPECT_EQ(f.printed(), expectedMessages(bytes, path));
}

}  // namespace

// The follower's own thread, woken by change reports alone: a change
// reported while what it read before waits for the viewer is read once the
// viewer has taken that in, not at the next look at the size an hour later.
TEST(Following, AChangeReportedWhileAnUpdateWaitsIsReadOnceItIsTaken)
{
    TempDir dir;
    const std::string path = dir.file("run.dat");
    std::string bytes = HEADER + "1 2 3 4\n\n\n";
    writeFile(path, bytes);
    Following f(path, nullptr, nullptr, true);
    appendFile(path, "5 6 7 8\n\n\n");
    bytes += "5 6 7 8\n\n\n";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!followedFramesWaiting() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(followedFramesWaiting()) << "the first append was never read";
    // Reported while the first append's frames wait to be taken in.
    appendFile(path, "9 9 9 9\n\n\n");
    bytes += "9 9 9 9\n\n\n";
    ASSERT_TRUE(f.takeWhenRead());
    ASSERT_TRUE(f.takeWhenRead()) << "the second append was never read";
    EXPECT_EQ(differenceFromOneReading(bytes), "");
    EXPECT_EQ(frameCount, 3);
}
