// The reader on several threads against the same reader on one thread, and
// both against a plain model of the bytes: the store bit for bit, the
// printed lines, the misread lines, and every frame sized exactly, whatever
// the count of threads and wherever the cuts between pieces fall.  Pieces of
// one byte put a cut at every byte at once (inside a CRLF, between the LFs
// of a frame separator, inside a long line, before a line of fewer numbers,
// in a last line without LF); every other size puts the first cut at that
// byte and the rest at its multiples.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "awkward_files.h"
#include "misread_model.h"
#include "pipe_feed.h"
#include "process.h"
#include "store_model.h"
#include "store_snapshot.h"
#include "streakline_generator.h"

using namespace testsupport;

namespace {

// What one read leaves: the store, the printed lines, the misread lines and
// whether every frame's arrays hold room for exactly their points.
struct Load {
    ReadResult read;
    ShortLines misread;
    std::string sizing;
};

StreakReadOptions options;

void readWithOptions()
{
    readStreaklinesWith(options);
}

Load load(const std::string& path, unsigned threads, uint64_t pieceBytes, size_t blockBytes = 1 << 18,
          size_t chunkBytes = size_t{2} << 20)
{
    options = StreakReadOptions();
    options.threads = threads;
    options.pieceBytes = pieceBytes;
    options.blockBytes = blockBytes;
    options.chunkBytes = chunkBytes;
    options.diagnostics = nullptr;
    Load l;
    l.read = readStreaklineFile(path, readWithOptions);
    l.misread = shortLines;
    l.sizing = storeNotSizedExactly();
    return l;
}

// One thread, the whole text one piece.
Load sequentialLoad(const std::string& path)
{
    return load(path, 1, std::numeric_limits<uint64_t>::max());
}

// Empty when the two loads agree in everything.
std::string difference(const Load& expected, const Load& actual)
{
    if (actual.read.out != expected.read.out)
        return "printed\n" + actual.read.out + "instead of\n" + expected.read.out;
    if (!actual.sizing.empty()) return actual.sizing;
    const std::string store = compareStores(expected.read.store, actual.read.store);
    if (!store.empty()) return store;
    return compareMisreads(expected.misread, actual.misread);
}

// Empty when the one-thread load gives what the model of the bytes gives.
std::string differenceFromModel(const std::string& bytes, const Load& sequential)
{
    if (sequential.read.out != expectedMessages(bytes, "FILE"))
        return "printed\n" + sequential.read.out + "instead of\n" + expectedMessages(bytes, "FILE");
    const std::string store = compareStores(expectedStore(bytes), sequential.read.store);
    if (!store.empty()) return store;
    return compareMisreads(expectedMisreads(bytes), sequential.misread);
}

const std::string HEADER = "# a 0.1 b -2.0\n";

class CutsAnywhere : public testing::TestWithParam<AwkwardFile> {};

TEST_P(CutsAnywhere, GiveTheStoreOfOneThread)
{
    const std::string& bytes = GetParam().bytes;
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, bytes);
    const Load sequential = sequentialLoad(path);
    ASSERT_EQ(differenceFromModel(bytes, sequential), "") << escaped(bytes);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        for (uint64_t piece = 1; piece <= bytes.size() + 1; ++piece) {
            // Blocks of a few bytes: lines cross the end of every read.
            const size_t block = piece % 3 == 0 ? 1 + piece % 7 : 1 << 18;
            ASSERT_EQ(difference(sequential, load(path, threads, piece, block)), "")
                << threads << " threads, pieces of " << piece << " bytes, blocks of " << block << ":\n"
                << escaped(bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, CutsAnywhere, testing::ValuesIn(awkwardFiles()), awkwardFileName);

constexpr uint64_t SEED = 20241221;

TEST(ParallelReader, RandomFilesAtRandomCutsGiveTheStoreOfOneThread)
{
    StreaklineGenerator g(SEED);
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (int i = 0; i < 400; ++i) {
        const std::string bytes = g.file(static_cast<int>(g.below(i % 10 == 0 ? 2000 : 100)));
        writeFile(path, bytes);
        const Load sequential = sequentialLoad(path);
        ASSERT_EQ(differenceFromModel(bytes, sequential), "") << "file " << i << " of seed " << SEED << ":\n"
                                                               << escaped(bytes);
        const unsigned threads = std::vector<unsigned>{2, 3, 5, 16}[g.below(4)];
        const uint64_t piece = 1 + g.below(g.chance(0.5) ? 64 : bytes.size() + 1);
        const size_t block = g.chance(0.3) ? 1 + g.below(32) : 1 << 18;
        ASSERT_EQ(difference(sequential, load(path, threads, piece, block)), "")
            << "file " << i << " of seed " << SEED << ", " << threads << " threads, pieces of " << piece
            << " bytes, blocks of " << block << ":\n"
            << escaped(bytes);
    }
}

// Frames far larger than a piece, and pieces that hold many frames, in a
// file of some megabytes that the reader cuts as it cuts any file.
TEST(ParallelReader, LargeFileGivesTheStoreOfOneThread)
{
    StreaklineGenerator g(SEED + 1);
    std::string bytes = "# dt: 0.05 T: -2\r\n";
    while (bytes.size() < (size_t{6} << 20)) {
        const uint64_t streaks = g.chance(0.1) ? 3000 : 1 + g.below(20);
        for (uint64_t s = 0; s < streaks; ++s) {
            for (uint64_t n = 1 + g.below(30); n > 0; --n)
                bytes += g.field() + " " + g.field() + " " + g.field() + " " + g.field() + (g.chance(0.2) ? "\r\n" : "\n");
            bytes += "\n";
        }
        bytes += g.chance(0.1) ? "\n\n\n" : "\n";
    }
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, bytes);
    const Load sequential = sequentialLoad(path);
    ASSERT_EQ(differenceFromModel(bytes, sequential), "");
    for (const unsigned threads : {2u, 4u, 15u})
        for (const uint64_t piece : {uint64_t{1} << 20, uint64_t{4093}, uint64_t{65536}})
            ASSERT_EQ(difference(sequential, load(path, threads, piece, piece == 4093 ? 1000 : 1 << 18)), "")
                << threads << " threads, pieces of " << piece << " bytes";
}

// However many threads a caller asks for, the load runs on at least one;
// and every point lands in the one region of memory made for the frames,
// none beside it.
TEST(ParallelReader, NoThreadsAskedForReadOnOneAndThePointsFillTheirRegion)
{
    StreaklineGenerator g(SEED + 2);
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, g.file(300));
    const Load sequential = sequentialLoad(path);
    const size_t missedBefore = pointRoomMissedThePool();
    EXPECT_EQ(difference(sequential, load(path, 0, 512)), "") << "with 0 threads asked for";
    EXPECT_EQ(difference(sequential, load(path, 4, 512)), "");
    EXPECT_EQ(pointRoomMissedThePool(), missedBefore) << "points were given room outside the frames' region";
}

// A file that another program rewrites between the two passes (the count
// and the parse) is told as changed, whatever it now holds; never read as a
// mix of both.
struct ChangedFile {
    const char* name;
    std::string before;  // what the count sees
    std::string after;   // what the parse finds
};

class ChangedBetweenPasses : public testing::TestWithParam<ChangedFile> {};

TEST_P(ChangedBetweenPasses, IsToldAsChanged)
{
    const ChangedFile& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (const unsigned threads : {1u, 3u}) {
        for (const uint64_t piece : {uint64_t{1} << 20, uint64_t{5}}) {
            writeFile(path, c.before);
            options = StreakReadOptions();
            options.threads = threads;
            options.pieceBytes = piece;
            // Blocks smaller than a line: the parse reads the file again
            // rather than finding the count's bytes still in its window.
            options.blockBytes = 3;
            options.diagnostics = nullptr;
            options.betweenPasses = [&] { writeFile(path, c.after); };
            const ReadResult read = readStreaklineFile(path, [] {
                const ReadOutcome r = readStreaklinesWith(options);
                if (!r.ok()) printReadFailure(r);
            });
            EXPECT_EQ(read.out, "# Lese die Streakline-Datei... FILE\nT: 2.000000s, dt: 0.100000s\n"
                                "# Fehler beim Lesen der Streakline-Datei FILE: sie hat sich beim Lesen ge\xE4ndert\n")
                << threads << " threads, pieces of " << piece << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, ChangedBetweenPasses,
    testing::Values(
        // The parse would read past the end of the shorter file.
        ChangedFile{"Shrinks", HEADER + "1 2 3 4\n5 6 7 8\n\n\n9 9 9 9\n", HEADER + "1 2 3 4\n"},
        // As many bytes and lines, but the frame separator comes a point
        // early: only the frame's count at its separator shows it.
        ChangedFile{"SeparatorComesEarlier", HEADER + "1\n1\n\n\n1\n", HEADER + "1\n\n\n11\n\n"},
        ChangedFile{"LinesBecomeBlank", HEADER + "1 2 3 4\n5 6 7 8\n", HEADER + "1 2 3 4\n\n\n\n\n\n\n\n\n"}),
    [](const testing::TestParamInfo<ChangedFile>& p) { return std::string(p.param.name); });

// A stream is loaded a chunk at a time, each chunk's text up to its last
// LF, the line it cuts joined to the next chunk: the bytes come in reads
// cut at every byte and every pair of bytes, and in chunks of 1 to 16
// bytes, so that the chunks cut every line anywhere, also in the header.
TEST(StreamReader, ReadsAndChunksEndingAnywhereGiveTheStoreOfTheFile)
{
    const std::string bytes = HEADER + "1 2 3 4\n\n\n\n\r\n5 6\n\n\nx\n\n\n\n7 8 9 10\n\n\n0.5 0.25 0.125";
    TempDir dir;
    writeFile(dir.file("streaks.dat"), bytes);
    const Load expected = sequentialLoad(dir.file("streaks.dat"));
    ASSERT_EQ(differenceFromModel(bytes, expected), "");
    for (size_t first = 1; first < bytes.size(); ++first) {
        for (size_t second = first; second < bytes.size(); ++second) {
            const size_t chunk = 1 + (first + 3 * second) % 16;
            const unsigned threads = 1 + static_cast<unsigned>(second % 3);
            PipeFeed pipe(bytes, {first, second - first});
            const Load actual = load(pipe.readPath(), threads, 1 + first % 5, 1 << 18, chunk);
            pipe.finish();
            ASSERT_EQ(difference(expected, actual), "")
                << "reads cut after " << first << " and " << second << " bytes, chunks of " << chunk << " bytes, "
                << threads << " threads";
        }
    }
}

}  // namespace
