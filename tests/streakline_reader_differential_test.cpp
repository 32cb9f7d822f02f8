// The program's streakline reader against what a plain line-by-line reading
// of the same bytes gives (store_model), bit for bit: every double, streak
// number, frame, limit, header float and printed line, on generated files of
// well-formed and malformed lines, on files whose lines the reader's buffer
// cuts, on a pipe delivering pieces, and as a process of its own on the
// inputs that end it.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "pipe_feed.h"
#include "process.h"
#include "store_model.h"
#include "store_snapshot.h"
#include "streakline_generator.h"

using namespace testsupport;

namespace {

// Empty when the reader, on the file at path that holds the bytes, prints
// and stores what the bytes give; else what differs.
std::string differenceOn(const std::string& path, const std::string& bytes)
{
    const ReadResult actual = readStreaklineFile(path);
    const std::string expected = expectedMessages(bytes, "FILE");
    if (actual.out != expected) return "printed\n" + actual.out + "instead of\n" + expected;
    const std::string sizing = storeNotSizedExactly();
    if (!sizing.empty()) return sizing;
    return compareStores(expectedStore(bytes), actual.store);
}

std::string differenceOnBytes(const std::string& bytes)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), bytes);
    return differenceOn(dir.file("streaks.dat"), bytes);
}

constexpr uint64_t SEED = 20240531;

}  // namespace

TEST(ReaderDifferential, RandomFilesGiveTheSameStoreAndMessages)
{
    StreaklineGenerator g(SEED);
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (int i = 0; i < 3000; ++i) {
        const std::string bytes = g.file(static_cast<int>(g.below(i % 10 == 0 ? 400 : 40)));
        writeFile(path, bytes);
        const std::string difference = differenceOn(path, bytes);
        ASSERT_EQ(difference, "") << "file " << i << " of seed " << SEED << ":\n" << escaped(bytes);
    }
}

TEST(ReaderDifferential, LargeFilesWithMegabyteLinesAcrossReadBoundaries)
{
    StreaklineGenerator g(SEED + 1);
    for (int i = 0; i < 4; ++i) {
        std::string bytes = g.file(20000);
        // Lines of a megabyte: a long number, many columns, one of blanks.
        const std::string digits = "1." + std::string(1 << 20, '3') + "e-2 2 3 4";
        std::string wide = "0.5 0.25 0.125 1.5";
        while (wide.size() < (1 << 20)) wide += " 9.75e-1";
        const std::string columns = wide;
        const std::string blanks(1 << 20, ' ');
        for (const std::string* line : {&digits, &columns, &blanks}) {
            const size_t at = bytes.find('\n', g.below(bytes.size()));
            if (at != std::string::npos) bytes.insert(at + 1, *line + "\n");
        }
        ASSERT_EQ(differenceOnBytes(bytes), "") << "large file " << i;
    }
    // A header longer than the reader's first buffer.
    const std::string header = "# a 0.1 b -2.0 " + std::string(std::size_t{5} << 20, 'x');
    ASSERT_EQ(differenceOnBytes(header + "\n1 2 3 4\n\n\n5 6 7 8"), "") << "long header";
    ASSERT_EQ(differenceOnBytes(header), "") << "long header alone";
}

// A read cuts the bytes every 2^k bytes for some k: patterns that matter to
// the line classification and the number scan are put across such offsets.
TEST(ReaderDifferential, PatternsCutByAReadBoundary)
{
    const std::string patterns[] = {"\r\n", "\n\n", "\n\r\n", "\n\n\n", "\n\r\n\r\n", "\r\r\n", "\n1.234567e-02 ",
                                    "-1.234567e-02\n", "\n \n", "\n\r", std::string("\n\0\n", 3)};
    for (size_t boundary : {size_t{1} << 16, size_t{1} << 20, size_t{1} << 22}) {
        for (const std::string& pattern : patterns) {
            for (size_t cut = 0; cut <= pattern.size(); ++cut) {
                // Filler up to the boundary: a point, then one long line.
                std::string bytes = "# a 0.1 b -2.0\n1 2 3 4\n";
                const size_t fill = boundary - cut - bytes.size() - 1;
                bytes += "5 6 7 8" + std::string(fill - 7, ' ') + "\n";
                bytes += pattern + "9 9 9 9\n\n1 1 1 1";
                ASSERT_EQ(differenceOnBytes(bytes), "")
                    << "pattern " << escaped(pattern) << " cut after " << cut << " bytes at " << boundary;
            }
        }
    }
}

TEST(ReaderDifferential, FrameLargerThanTheReadBufferGivesTheSameStore)
{
    // One frame of some 20 MB, then two more, so that the reader counts the
    // big frame as it streams past and reads it again.
    StreaklineGenerator g(SEED + 2);
    std::string bytes = "# dt: 0.05 T: -2\n";
    while (bytes.size() < (size_t{20} << 20)) {
        bytes += g.wellFormedNumber() + " " + g.wellFormedNumber() + " " + g.wellFormedNumber() + " " +
                 g.field() + (g.chance(0.3) ? "\r\n" : "\n");
        if (g.chance(0.01)) bytes += "\n";
    }
    bytes += "\n\n1 2 3 4\n\n\n5 6 7 8\n";
    ASSERT_EQ(differenceOnBytes(bytes), "");
}

// A pipe that delivers its text in pieces of random sizes, loaded in chunks
// of random sizes on one to four threads, so that chunks cut lines, frame
// separators and CRLFs everywhere.
namespace {

StreakReadOptions pipeOptions;

void readWithPipeOptions()
{
    const ReadOutcome r = readStreaklinesWith(pipeOptions);
    if (!r.ok()) printReadFailure(r);
}

}  // namespace

TEST(ReaderDifferential, PipeDeliveringPiecesGivesTheSameStore)
{
    StreaklineGenerator g(SEED + 3);
    for (int i = 0; i < 30; ++i) {
        const std::string bytes = g.file(static_cast<int>(g.below(300)));
        StreaklineGenerator sizes(SEED + 100 + static_cast<uint64_t>(i));
        std::vector<size_t> pieces;
        for (size_t at = 0; at < bytes.size(); at += pieces.back())
            pieces.push_back(size_t{1} + sizes.below(sizes.chance(0.1) ? 5000 : 40));
        pipeOptions = StreakReadOptions();
        pipeOptions.threads = 1 + static_cast<unsigned>(i % 4);
        pipeOptions.chunkBytes = 1 + sizes.below(sizes.chance(0.5) ? 64 : 4096);
        pipeOptions.diagnostics = nullptr;
        PipeFeed pipe(bytes, pieces);
        const ReadResult actual = readStreaklineFile(pipe.readPath(), readWithPipeOptions);
        pipe.finish();
        const std::string how = "pipe " + std::to_string(i) + " in chunks of " + std::to_string(pipeOptions.chunkBytes) +
                                " bytes on " + std::to_string(pipeOptions.threads) + " threads:\n" + escaped(bytes);
        ASSERT_EQ(storeNotSizedExactly(), "") << how;
        ASSERT_EQ(actual.out, expectedMessages(bytes, "FILE")) << how;
        ASSERT_EQ(compareStores(expectedStore(bytes), actual.store), "") << how;
    }
}

// Files that showed a fault of the fast reader while it was written, named
// after the fault.
struct Regression {
    const char* name;
    std::string bytes;
};

class ReaderRegressions : public testing::TestWithParam<Regression> {};

TEST_P(ReaderRegressions, AgreeWithTheLineByLineReading)
{
    EXPECT_EQ(differenceOnBytes(GetParam().bytes), "") << escaped(GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReaderRegressions,
    testing::Values(
        Regression{"NulInPlaceOfTheExponentMarkIsNoExponent", std::string("h\n-1.597070\0+04\t2 3 4\n", 23)},
        Regression{"LoneCrAfterTheLastLfIsABlankLine", "# a 0.1 b -2\n1 1 1 1\n\n\r"},
        Regression{"NulInAFieldEndsTheLineForScanf", std::string("h\n1 2 3.5\0 7 4\n", 15)},
        Regression{"NulAfterTheFourthNumberIsIgnored", std::string("h\n1 2 3 4\0zz\n", 13)}),
    [](const testing::TestParamInfo<Regression>& p) { return std::string(p.param.name); });

// Inputs that end the process: the reader as a program of its own.
class ReaderProcesses : public testing::Test {
protected:
    RunResult load(const std::string& file, const std::string& memoryLimitKib = "")
    {
        std::string command = memoryLimitKib.empty() ? "" : "ulimit -v " + memoryLimitKib + " && ";
        command += std::string("exec '") + QUIRLWERK_LOADER + "' '" + file + "'";
        RunOptions o;
        o.timeout = std::chrono::seconds(60);
        return runProcess({"sh", "-c", command}, o);
    }
};

TEST_F(ReaderProcesses, DirectoryEndsWithTheReadErrorAndMinusOne)
{
    TempDir dir;
    const RunResult r = load(dir.path());
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, "# Lese die Streakline-Datei... " + dir.path() + "\n# Fehler beim Lesen der Streakline-Datei " +
                         dir.path() + ": ist ein Ordner\n");
}

TEST_F(ReaderProcesses, MissingFileEndsWithTheOpenErrorAndMinusOne)
{
    TempDir dir;
    const RunResult r = load(dir.file("none.dat"));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, "# Fehler beim \xD6" "ffnen der Streakline-Datei " + dir.file("none.dat") + "\n");
}

TEST_F(ReaderProcesses, CharacterDeviceReadsLikeAnEmptyFile)
{
    const RunResult r = load("/dev/null");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, expectedMessages("", "/dev/null"));
}

TEST_F(ReaderProcesses, MemoryRunningOutEndsWithItsMessageAndMinusOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a limit of the address space";
#else
    // Millions of empty frames: the outer arrays outgrow a limit of 200 MB.
    TempDir dir;
    writeFile(dir.file("frames.dat"), "# a 0.1 b -2\n" + std::string(std::size_t{3} << 20, '\n'));
    const RunResult r = load(dir.file("frames.dat"), "200000");
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, "# Lese die Streakline-Datei... " + dir.file("frames.dat") + "\nT: 2.000000s, dt: 0.100000s\n" +
                         "# Nicht genug Speicher f\xFC" "r die Streakline-Datei " + dir.file("frames.dat") + "\n");
#endif
}
