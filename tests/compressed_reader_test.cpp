// Streakline files compressed with gzip, zstd and xz, made with the real
// tools (and, for files of many small zstd frames, with libzstd), read
// against a plain model of the text they hold: the store bit for bit, the
// printed lines and the misread lines; cut into pieces of every size; on
// one, two and eight decompressors; damaged in every way a copy can be; and
// as the programs meet them, by their first bytes whatever their names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zstd.h>

#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "data/compression_formats.h"
#include "data/frame_store.h"
#include "data/stream_load.h"
#include "data/streakline_reader.h"
#include "misread_model.h"
#include "process.h"
#include "store_model.h"
#include "store_snapshot.h"
#include "streakline_generator.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

bool havePrograms(const std::vector<std::string>& command)
{
    return runProcess({"sh", "-c", "command -v '" + command[0] + "'"}).exitStatus == 0;
}

// The bytes through a compressing tool that reads standard input.
std::string compressedBy(const std::vector<std::string>& command, const std::string& bytes)
{
    RunOptions o;
    o.input = bytes;
    const RunResult r = runProcess(command, o);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << command[0] << ": " << r.err;
    return r.out;
}

// The bytes through a tool that compresses a named file (pzstd splits only
// a file whose size it knows).
std::string compressedFileBy(const std::vector<std::string>& command, const std::string& bytes)
{
    TempDir dir;
    writeFile(dir.file("text"), bytes);
    std::vector<std::string> argv = command;
    argv.push_back(dir.file("text"));
    const RunResult r = runProcess(argv);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << command[0] << ": " << r.err;
    return r.out;
}

// Each part of the bytes compressed by itself, one after another: several
// gzip members, xz streams or zstd frames in one file.
std::string partsCompressedBy(const std::vector<std::string>& command, const std::string& bytes,
                              const std::vector<size_t>& cuts, const std::string& between = "")
{
    std::string out;
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        if (i > 0) out += between;
        out += compressedBy(command, bytes.substr(from, to - from));
        from = to;
    }
    return out;
}

void appendLittleEndian32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint32_t littleEndianAt(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return v;
}

// The bytes as pzstd lays them out, in frames of the given sizes made with
// libzstd, each with its check sum: each frame after a skippable frame of
// four bytes that give its compressed size.
std::string pzstdLayout(const std::string& bytes, const std::vector<size_t>& frameBytes)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    std::string out;
    size_t from = 0;
    for (size_t i = 0; from < bytes.size(); ++i) {
        const size_t n = std::min(frameBytes[i % frameBytes.size()], bytes.size() - from);
        std::string frame(ZSTD_compressBound(n), '\0');
        const size_t got = ZSTD_compress2(c, frame.data(), frame.size(), bytes.data() + from, n);
        EXPECT_FALSE(ZSTD_isError(got));
        frame.resize(got);
        appendLittleEndian32(out, 0x184D2A50);
        appendLittleEndian32(out, 4);
        appendLittleEndian32(out, static_cast<uint32_t>(frame.size()));
        out += frame;
        from += n;
    }
    ZSTD_freeCCtx(c);
    return out;
}

StreakReadOptions options;

void readWithOptions()
{
    const ReadOutcome r = readStreaklinesWith(options);
    if (!r.ok()) printReadFailure(r);
}

StreakReadOptions quietOptions(unsigned threads)
{
    StreakReadOptions o;
    o.threads = threads;
    o.diagnostics = nullptr;
    return o;
}

// Empty when reading the file at path, which holds the text compressed,
// prints, stores and counts as misread what the text gives, with every
// frame sized exactly; else what differs.
std::string differenceFromText(const std::string& path, const std::string& text, const StreakReadOptions& how)
{
    options = how;
    const ReadResult read = readStreaklineFile(path, readWithOptions);
    const std::string expected = expectedMessages(text, "FILE");
    if (read.out != expected) return "printed\n" + read.out + "instead of\n" + expected;
    const std::string sizing = storeNotSizedExactly();
    if (!sizing.empty()) return sizing;
    const std::string store = compareStores(expectedStore(text), read.store);
    if (!store.empty()) return store;
    return compareMisreads(expectedMisreads(text), shortLines);
}

// Some megabytes of streaklines as a simulation writes them, with the odd
// lines that matter to a reader: CRLF, runs of blank lines, Fortran's D
// exponents, a long line, and no LF after the last line.
const std::string& largeText()
{
    static const std::string text = [] {
        StreaklineGenerator g(20251221);
        std::string t = "# dt: 0.05 T: -2\n";
        while (t.size() < (size_t{5} << 20)) {
            for (uint64_t streaks = 1 + g.below(30); streaks > 0; --streaks) {
                for (uint64_t n = 1 + g.below(40); n > 0; --n) {
                    t += g.wellFormedNumber() + " " + g.wellFormedNumber() + " " + g.wellFormedNumber() + " " +
                         (g.chance(0.01) ? "1.5D-02" : g.wellFormedNumber());
                    t += g.chance(0.05) ? "\r\n" : "\n";
                }
                t += "\n";
            }
            t += g.chance(0.1) ? "\n\n\n" : "\n";
            if (g.chance(0.02)) t += "0.5 0.25 0.125 1.5" + std::string(5000, ' ') + "9\n";
        }
        return t + "1 2 3 4";
    }();
    return text;
}

// A small file with every line that a cut can fall into badly: blank runs
// of one to four lines, CRLF, a number split anywhere, lines without
// numbers, a line longer than the pieces, and a last line without LF.
const std::string SMALL_TEXT =
    "# a 0.1 b -2.0\r\n\n1.234567e-02 -2.5 3.5 0.25\n\n\n5 6 7 8\r\n\r\n9 8 7 6\n\n\n\n"
    "1.5D-02 2 3 4\nkein Wert\n -1 -1 -1 -1\n\n\n\n\n0.5 0.25 0.125 1.5" +
    std::string(120, ' ') + "7\n" + std::string("3 \0 4 5\n", 8) + "0,5 1 2 3\r\n\n\n-0.0 1e400 nan 17";

struct Tool {
    const char* name;
    std::vector<std::string> command;    // reads standard input, writes standard output
    bool takesFile = false;              // compresses a named file instead
};

class EveryTool : public testing::TestWithParam<Tool> {};

TEST_P(EveryTool, GivesTheStoreAndLinesOfThePlainText)
{
    const Tool& tool = GetParam();
    if (!havePrograms(tool.command)) GTEST_SKIP() << tool.command[0] << " is not installed";
    const std::string& text = largeText();
    const std::string bytes = tool.takesFile ? compressedFileBy(tool.command, text) : compressedBy(tool.command, text);
    ASSERT_NE(compressionOf(bytes.data(), bytes.size()), Compression::none) << tool.name;
    TempDir dir;
    writeFile(dir.file("streaks.dat"), bytes);
    for (const unsigned threads : {1u, 4u, 15u})
        ASSERT_EQ(differenceFromText(dir.file("streaks.dat"), text, quietOptions(threads)), "")
            << tool.name << " on " << threads << " threads";
}

INSTANTIATE_TEST_SUITE_P(
    Tools, EveryTool,
    testing::Values(Tool{"Gzip", {"gzip", "-c"}}, Tool{"GzipFastest", {"gzip", "-1", "-c"}},
                    Tool{"Pigz", {"pigz", "-c"}}, Tool{"PigzIndependentBlocks", {"pigz", "-i", "-c"}},
                    Tool{"Zstd", {"zstd", "-q", "-c"}}, Tool{"ZstdAllThreads", {"zstd", "-q", "-T0", "-c"}},
                    Tool{"ZstdLongWindow", {"zstd", "-q", "--long=28", "-c"}},
                    Tool{"Pzstd", {"pzstd", "-q", "-1", "-p", "4", "-c"}, true},
                    Tool{"Xz", {"xz", "-c"}}, Tool{"XzBlocksOnAllThreads", {"xz", "-1", "-T0", "-c"}}),
    [](const testing::TestParamInfo<Tool>& p) { return std::string(p.param.name); });

// pzstd writes the frames that several decompressors share out, and the
// reader finds them; a frame's skippable start alone is no such file.
TEST(CompressedFiles, PzstdFramesAreFoundWithoutReadingTheFile)
{
    if (!havePrograms({"pzstd"})) GTEST_SKIP() << "pzstd is not installed";
    TempDir dir;
    writeFile(dir.file("streaks.zst"), compressedFileBy({"pzstd", "-q", "-1", "-c"}, largeText()));
    writeFile(dir.file("one.zst"), compressedFileBy({"pzstd", "-q", "-c"}, "# a 0.1 b -2\n1 2 3 4\n"));
    writeFile(dir.file("plain.zst"), compressedBy({"zstd", "-q", "-c"}, largeText()));
    for (const auto& [name, least, most] :
         {std::tuple{"streaks.zst", 2, 1000}, std::tuple{"one.zst", 0, 0}, std::tuple{"plain.zst", 0, 0}}) {
        const int fd = ::open(dir.file(name).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        StreakInput in;
        in.fd = fd;
        in.regular = true;
        in.size = readFile(dir.file(name)).size();
        const size_t frames = pzstdFrames(in).size();
        ::close(fd);
        EXPECT_GE(frames, static_cast<size_t>(least)) << name;
        EXPECT_LE(frames, static_cast<size_t>(most)) << name;
    }
}

// An xz file of several blocks has them decoded side by side; one whose
// last stream's index lists one block (xz without -T writes one) is
// decoded as before, on one thread.  The index is read at the file's end.
TEST(CompressedFiles, XzBlocksAreCountedFromTheIndexAtTheEnd)
{
    const std::string text = largeText().substr(0, size_t{1} << 20) + "\n";
    const std::string blocks = compressedBy({"xz", "-T2", "--block-size=64KiB", "-c"}, text);
    const std::string one = compressedBy({"xz", "-c"}, text);
    struct Case {
        const char* name;
        std::string bytes;
        bool oneBlock;
    };
    const Case cases[] = {
        {"one block", one, true},
        {"one block of several threads' writing", compressedBy({"xz", "-T2", "-c"}, "# a 0.1 b -2\n1 2 3 4\n"), true},
        {"blocks", blocks, false},
        {"blocks, then a stream of one", blocks + one, true},
        {"one block, then a stream of blocks", one + blocks, false},
        {"one block and padding", one + std::string(4, '\0'), false},
        {"no xz data", text, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeFile(dir.file("streaks.xz"), c.bytes);
        const int fd = ::open(dir.file("streaks.xz").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        StreakInput in;
        in.fd = fd;
        in.regular = true;
        in.size = c.bytes.size();
        EXPECT_EQ(xzOfOneBlock(in), c.oneBlock) << c.name;
        ::close(fd);
    }
}

// The text a file holds, as its head or index tells it without a reading:
// the load keeps a share of it in flight.  What the tools write is read
// back: zstd tells it for a file it compressed by name, not for a pipe.
TEST(CompressedFiles, TheTextAFileHoldsIsToldByItsHeadOrIndex)
{
    const std::string text = largeText().substr(0, size_t{1} << 20) + "\n";
    const std::string blocks = compressedBy({"xz", "-T2", "--block-size=64KiB", "-c"}, text);
    const std::string tail = "1 2 3 4\n";
    struct Case {
        const char* name;
        std::string bytes;
        Compression format;
        bool regular;
        uint64_t told;
    };
    const Case cases[] = {
        {"plain", text, Compression::none, true, text.size()},
        {"plain from a pipe", text, Compression::none, false, 0},
        {"zstd of a named file", compressedFileBy({"zstd", "-q", "-c"}, text), Compression::zstd, true, text.size()},
        {"zstd from a pipe", compressedBy({"zstd", "-q", "-c"}, text), Compression::zstd, true, 0},
        {"zstd of a named file from a pipe", compressedFileBy({"zstd", "-q", "-c"}, text), Compression::zstd, false, 0},
        {"xz of blocks", blocks, Compression::xz, true, text.size()},
        {"xz of one block", compressedBy({"xz", "-c"}, text), Compression::xz, true, text.size()},
        {"xz streams: the last one's", blocks + compressedBy({"xz", "-c"}, tail), Compression::xz, true, tail.size()},
        {"xz cut short", blocks.substr(0, blocks.size() - 1), Compression::xz, true, 0},
        {"gzip", compressedBy({"gzip", "-c"}, text), Compression::gzip, true, 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeFile(dir.file("streaks"), c.bytes);
        const int fd = ::open(dir.file("streaks").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        StreakInput in;
        in.fd = fd;
        in.regular = c.regular;
        in.size = c.bytes.size();
        in.compression = c.format;
        EXPECT_EQ(knownTextBytes(in, {}), c.told) << c.name;
        ::close(fd);
    }
}

// The text in flight: four chunks at least, an eighth of the text told, at
// most 32 MB, a quarter of it waiting; chunks of a byte, as tests use them,
// count as many.
TEST(CompressedFiles, TheTextInFlightGrowsWithTheFileToItsBound)
{
    constexpr uint64_t MB = uint64_t{1} << 20;
    struct Case {
        const char* name;
        uint64_t text;
        size_t chunkBytes;
        size_t held, waiting;
    };
    const Case cases[] = {
        {"unknown", 0, 2 * MB, 3, 1},
        {"small", 10 * MB, 2 * MB, 3, 1},
        {"an eighth of it four chunks", 64 * MB, 2 * MB, 3, 1},
        {"an eighth of it eight chunks", 128 * MB, 2 * MB, 6, 2},
        {"an eighth of it twelve chunks and a bit", 200 * MB, 2 * MB, 9, 3},
        {"at the bound", 256 * MB, 2 * MB, 12, 4},
        {"far beyond it", 40000 * MB, 2 * MB, 12, 4},
        {"larger chunks", 40000 * MB, 16 * MB, 3, 1},
        {"chunks of a byte", 64 << 10, 1, 6144, 2048},
        {"chunks of no bytes", 64 << 10, 0, 6144, 2048},
    };
    for (const Case& c : cases) {
        const ChunksInFlight got = chunksInFlight(c.text, c.chunkBytes);
        EXPECT_EQ(got.held, c.held) << c.name;
        EXPECT_EQ(got.waiting, c.waiting) << c.name;
    }
}

// Members, streams and frames one after another, as concatenated files and
// bgzip hold them, and the padding the formats allow between them.
TEST(CompressedFiles, SeveralMembersStreamsAndFramesReadAsOneText)
{
    const std::string& text = largeText();
    const std::vector<size_t> cuts = {1, 1000, text.size() / 2, text.size() - 3};
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"gzip members", partsCompressedBy({"gzip", "-c"}, text, cuts)},
        {"gzip members and zeros after them", partsCompressedBy({"gzip", "-c"}, text, cuts) + std::string(1000, '\0')},
        {"zstd frames", partsCompressedBy({"zstd", "-q", "-c"}, text, cuts)},
        {"xz streams", partsCompressedBy({"xz", "-c"}, text, cuts)},
        {"xz streams with padding", partsCompressedBy({"xz", "-c"}, text, cuts, std::string(8, '\0')) +
                                        std::string(4, '\0')},
    };
    TempDir dir;
    for (const Case& c : cases) {
        writeFile(dir.file("streaks.dat"), c.bytes);
        ASSERT_EQ(differenceFromText(dir.file("streaks.dat"), text, quietOptions(4)), "") << c.name;
    }
}

// The decompressed text reaches the load in pieces cut at every byte: in
// frame separators, CRLFs, numbers and long lines, and between the header
// and the first line.
TEST(CompressedFiles, PiecesOfEverySizeGiveTheStoreOfThePlainText)
{
    ASSERT_EQ(differenceFromText("/dev/null", "", quietOptions(1)), "");
    const std::string compressions[][3] = {{"gzip", "-c", ""}, {"zstd", "-q", "-c"}, {"xz", "-c", ""}};
    TempDir dir;
    for (const auto& c : compressions) {
        std::vector<std::string> command = {c[0], c[1]};
        if (!c[2].empty()) command.push_back(c[2]);
        writeFile(dir.file("streaks.dat"), compressedBy(command, SMALL_TEXT));
        for (size_t piece = 1; piece <= SMALL_TEXT.size() + 1; ++piece) {
            StreakReadOptions how = quietOptions(piece % 2 == 0 ? 3 : 1);
            how.chunkBytes = piece;
            how.pieceBytes = 1 + piece % 7;  // and the load cuts each text anywhere
            ASSERT_EQ(differenceFromText(dir.file("streaks.dat"), SMALL_TEXT, how), "")
                << c[0] << ", pieces of " << piece << " bytes:\n"
                << escaped(SMALL_TEXT);
        }
    }
}

// A header and lines far longer than the pieces the text comes in: a long
// number, many columns, blanks, and a last line without LF.
TEST(CompressedFiles, LinesLongerThanManyPiecesAreOneLineEach)
{
    const std::string digits = "1." + std::string(size_t{1} << 20, '3') + "e-2 2 3 4\n";
    std::string columns = "0.5 0.25 0.125 1.5";
    while (columns.size() < (size_t{1} << 20)) columns += " 9.75e-1";
    const std::string text = "# a 0.1 b -2.0 " + std::string(size_t{1} << 20, 'x') + "\n1 2 3 4\n" + digits + "\n\n" +
                             columns + "\n" + std::string(size_t{1} << 20, ' ') + "\n5 6 7 8\n" + columns;
    TempDir dir;
    writeFile(dir.file("streaks.dat"), compressedBy({"zstd", "-q", "-c"}, text));
    for (const size_t piece : {size_t{1} << 16, size_t{1} << 20}) {
        StreakReadOptions how = quietOptions(4);
        how.chunkBytes = piece;
        ASSERT_EQ(differenceFromText(dir.file("streaks.dat"), text, how), "") << "pieces of " << piece;
    }
}

// Pieces done in the reverse of their order in the text (on one thread) or
// in any order (on four) give the store of the plain text: the pieces of
// each text are settled in file order whatever order they were parsed in,
// and so are the texts, the numbers that a piece's first points keep from
// the line before it included; frames that go on through many more texts
// than the load holds at once are placed once they end.
TEST(CompressedFiles, PiecesDoneInAnyOrderGiveTheStoreOfThePlainText)
{
    // Lines of every kind, many of too few numbers, and runs of blank lines.
    const std::string texts[] = {largeText(), StreaklineGenerator(20260103).file(40000),
                                 StreaklineGenerator(20260104).file(40000)};
    handOutNewestFirst(true);
    struct Back {
        ~Back() { handOutNewestFirst(false); }
    } back;
    TempDir dir;
    for (const std::string& text : texts) {
        writeFile(dir.file("streaks.dat"), compressedBy({"zstd", "-q", "-c"}, text));
        for (const unsigned threads : {1u, 4u})
            for (const size_t chunk : {size_t{4} << 10, size_t{64} << 10}) {
                StreakReadOptions how = quietOptions(threads);
                how.chunkBytes = chunk;
                how.pieceBytes = chunk / 37;
                ASSERT_EQ(differenceFromText(dir.file("streaks.dat"), text, how), "")
                    << threads << " threads, chunks of " << chunk << " bytes, a text of " << text.size() << " bytes";
            }
    }
}

// A file of many zstd frames, cut at every kind of place, shared out among
// one, two and eight decompressors that finish in any order.
TEST(CompressedFiles, ManyZstdFramesOnOneTwoAndEightDecompressors)
{
    StreaklineGenerator g(20251222);
    const std::string text = g.file(8000);
    std::vector<size_t> frameBytes;
    for (int i = 0; i < 60; ++i) frameBytes.push_back(g.chance(0.2) ? 1 + g.below(3) : 1 + g.below(4000));
    const std::string bytes = pzstdLayout(text, frameBytes);
    TempDir dir;
    writeFile(dir.file("streaks.dat"), bytes);
    {
        const int fd = ::open(dir.file("streaks.dat").c_str(), O_RDONLY);
        StreakInput in;
        in.fd = fd;
        in.regular = true;
        in.size = bytes.size();
        ASSERT_GT(pzstdFrames(in).size(), 20u);
        ::close(fd);
    }
    for (const unsigned decompressors : {1u, 2u, 8u}) {
        for (const unsigned threads : {2u, 4u, 12u}) {
            for (const size_t piece : {size_t{100}, size_t{64} << 10}) {
                StreakReadOptions how = quietOptions(threads);
                how.decompressors = decompressors;
                how.chunkBytes = piece;
                ASSERT_EQ(differenceFromText(dir.file("streaks.dat"), text, how), "")
                    << decompressors << " decompressors, " << threads << " threads, pieces of " << piece;
            }
        }
    }
}

// A stream of compressed data, from a pipe in small pieces, is read as the
// file it came from.
TEST(CompressedFiles, APipeOfCompressedDataIsDecompressed)
{
    const std::string text = StreaklineGenerator(20251223).file(3000);
    for (const char* tool : {"gzip", "zstd", "xz"}) {
        const std::string bytes = compressedBy({tool, "-c"}, text);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        std::thread writer([&] {
            for (size_t at = 0; at < bytes.size();) {
                const size_t n = std::min<size_t>(bytes.size() - at, 1 + at % 997);
                if (::write(fds[1], bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
                at += n;
            }
            ::close(fds[1]);
        });
        const std::string difference = differenceFromText("/dev/fd/" + std::to_string(fds[0]), text, quietOptions(3));
        writer.join();
        ::close(fds[0]);
        ASSERT_EQ(difference, "") << tool;
    }
}

// ---- As the programs meet compressed files ----

RunResult loadAsAProcess(const std::string& path)
{
    return runProcess({QUIRLWERK_LOADER, path});
}

// Compressed files that cannot be read to their end end the reading with
// the file's name and what is wrong, on standard output, and status -1;
// never with the limits of part of the data.  Zeros after gzip members, and
// after xz streams four at a time, are no data to gzip and xz, nor here.
struct Damage {
    const char* name;
    std::vector<std::string> tool;  // compresses standard input to standard output
    // What is done to the compressed bytes.
    std::string (*damage)(const std::string& bytes);
    const char* reason;  // null: read as the plain text
};

std::string cutLast(const std::string& b) { return b.substr(0, b.size() - 1); }
std::string cutHalf(const std::string& b) { return b.substr(0, b.size() / 2); }
std::string cutNearTheEnd(const std::string& b) { return b.substr(0, b.size() - 40); }
std::string firstBytesOnly(const std::string& b) { return b.substr(0, 6); }
std::string flipped(const std::string& b)
{
    std::string d = b;
    d[d.size() / 2] = static_cast<char>(d[d.size() / 2] ^ 0x55);
    return d;
}
std::string garbageAfter(const std::string& b) { return b + "garbage!"; }
std::string zerosAfter(const std::string& b) { return b + std::string(12, '\0'); }
std::string threeZerosAfter(const std::string& b) { return b + std::string(3, '\0'); }
std::string twoZerosAfter(const std::string& b) { return b + std::string(2, '\0'); }
// Zeros end the data: a member after them may be one whose start was damaged.
std::string zerosThenAnotherMember(const std::string& b) { return b + std::string(8, '\0') + b; }
std::string zerosThenGarbage(const std::string& b) { return b + std::string(8, '\0') + "x"; }

const char GZIP_CUT[] = "die gzip-Daten sind abgeschnitten";
const char GZIP_BAD[] = "die gzip-Daten sind besch\xE4" "digt";
const char GZIP_AFTER[] = "hinter den gzip-Daten stehen Bytes, die keine gzip-Daten sind";
const char ZSTD_CUT[] = "die zstd-Daten sind abgeschnitten";
const char ZSTD_BAD[] = "die zstd-Daten sind besch\xE4" "digt";
const char ZSTD_AFTER[] = "hinter den zstd-Daten stehen Bytes, die keine zstd-Daten sind";
// Blocks of 256 KB, as xz -T writes them, with their sizes in their headers.
const std::vector<std::string> XZ_BLOCKS = {"xz", "-T2", "--block-size=256KiB", "-c"};
// A byte of the index at the stream's end, which lists the blocks.
std::string flippedInTheIndex(const std::string& b)
{
    std::string d = b;
    d[d.size() - 20] = static_cast<char>(d[d.size() - 20] ^ 0x01);
    return d;
}

const char XZ_CUT[] = "die xz-Daten sind abgeschnitten";
const char XZ_BAD[] = "die xz-Daten sind besch\xE4" "digt";
const char XZ_AFTER[] = "hinter den xz-Daten stehen Bytes, die keine xz-Daten sind";

class DamagedFiles : public testing::TestWithParam<Damage> {};

TEST_P(DamagedFiles, EndWithTheReasonAndMinusOneOrReadAsTheToolsReadThem)
{
    const Damage& d = GetParam();
    // Large enough that most of the store is filled before the damage shows.
    const std::string text = largeText().substr(0, size_t{2} << 20) + "\n";
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, d.damage(compressedBy(d.tool, text)));
    const RunResult r = loadAsAProcess(path);
    ASSERT_TRUE(r.exited) << r.err;
    if (d.reason == nullptr) {
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, expectedMessages(text, path));
        return;
    }
    EXPECT_EQ(r.exitStatus, 255);
    const std::string failure = "# Fehler beim Lesen der Streakline-Datei " + path + ": " + d.reason + "\n";
    ASSERT_GE(r.out.size(), failure.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - failure.size()), failure) << r.out;
    EXPECT_EQ(r.out.rfind("# Lese die Streakline-Datei... " + path + "\n", 0), 0u) << r.out;
    EXPECT_EQ(r.out.find("# Limits"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fertig"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DamagedFiles,
    testing::Values(Damage{"GzipCutByOneByte", {"gzip", "-c"}, cutLast, GZIP_CUT},
                    Damage{"GzipCutNearTheEnd", {"gzip", "-c"}, cutNearTheEnd, GZIP_CUT},
                    Damage{"GzipCutInHalf", {"gzip", "-c"}, cutHalf, GZIP_CUT},
                    Damage{"GzipFirstBytesOnly", {"gzip", "-c"}, firstBytesOnly, GZIP_CUT},
                    Damage{"GzipFlippedByte", {"gzip", "-c"}, flipped, GZIP_BAD},
                    Damage{"GzipGarbageAfter", {"gzip", "-c"}, garbageAfter, GZIP_AFTER},
                    Damage{"GzipZerosThenGarbage", {"gzip", "-c"}, zerosThenGarbage, GZIP_AFTER},
                    Damage{"GzipZerosAfter", {"gzip", "-c"}, zerosAfter, nullptr},
                    Damage{"GzipZerosThenAnotherMember", {"gzip", "-c"}, zerosThenAnotherMember, GZIP_AFTER},
                    Damage{"ZstdCutByOneByte", {"zstd", "-c"}, cutLast, ZSTD_CUT},
                    Damage{"ZstdCutNearTheEnd", {"zstd", "-c"}, cutNearTheEnd, ZSTD_CUT},
                    Damage{"ZstdCutInHalf", {"zstd", "-c"}, cutHalf, ZSTD_CUT},
                    Damage{"ZstdFirstBytesOnly", {"zstd", "-c"}, firstBytesOnly, ZSTD_CUT},
                    Damage{"ZstdFlippedByte", {"zstd", "-c"}, flipped, ZSTD_BAD},
                    Damage{"ZstdGarbageAfter", {"zstd", "-c"}, garbageAfter, ZSTD_AFTER},
                    Damage{"ZstdZerosAfter", {"zstd", "-c"}, zerosAfter, ZSTD_AFTER},
                    Damage{"XzCutByOneByte", {"xz", "-c"}, cutLast, XZ_CUT},
                    Damage{"XzCutNearTheEnd", {"xz", "-c"}, cutNearTheEnd, XZ_CUT},
                    Damage{"XzCutInHalf", {"xz", "-c"}, cutHalf, XZ_CUT},
                    Damage{"XzFirstBytesOnly", {"xz", "-c"}, firstBytesOnly, XZ_CUT},
                    Damage{"XzFlippedByte", {"xz", "-c"}, flipped, XZ_BAD},
                    Damage{"XzGarbageAfter", {"xz", "-c"}, garbageAfter, XZ_AFTER},
                    Damage{"XzThreeZerosAfter", {"xz", "-c"}, threeZerosAfter, XZ_AFTER},
                    Damage{"XzTwoZerosAfter", {"xz", "-c"}, twoZerosAfter, XZ_AFTER},
                    Damage{"XzZerosAfter", {"xz", "-c"}, zerosAfter, nullptr},
                    // Blocks decoded side by side on several threads, with
                    // their damage told as for one block.
                    Damage{"XzBlocksCutByOneByte", XZ_BLOCKS, cutLast, XZ_CUT},
                    Damage{"XzBlocksCutNearTheEnd", XZ_BLOCKS, cutNearTheEnd, XZ_CUT},
                    Damage{"XzBlocksCutInHalf", XZ_BLOCKS, cutHalf, XZ_CUT},
                    Damage{"XzBlocksFlippedByte", XZ_BLOCKS, flipped, XZ_BAD},
                    Damage{"XzBlocksFlippedInTheIndex", XZ_BLOCKS, flippedInTheIndex, XZ_BAD},
                    Damage{"XzBlocksGarbageAfter", XZ_BLOCKS, garbageAfter, XZ_AFTER},
                    Damage{"XzBlocksThreeZerosAfter", XZ_BLOCKS, threeZerosAfter, XZ_AFTER},
                    Damage{"XzBlocksZerosThenGarbage", XZ_BLOCKS, zerosThenGarbage, XZ_AFTER},
                    Damage{"XzBlocksZerosAfter", XZ_BLOCKS, zerosAfter, nullptr}),
    [](const testing::TestParamInfo<Damage>& p) { return std::string(p.param.name); });

// A damaged frame among many that several decompressors share out ends the
// reading as well, wherever it lies, while the frames after it are already
// being decompressed.
TEST(CompressedFiles, ADamagedFrameAmongManyEndsTheReading)
{
    const std::string text = largeText().substr(0, size_t{1} << 20) + "\n";
    std::string bytes = pzstdLayout(text, {20000});
    // A byte in the middle of the second frame.
    const size_t second = 12 + littleEndianAt(bytes, 8) + 12;
    bytes[second + littleEndianAt(bytes, second - 4) / 2] ^= 0x55;
    TempDir dir;
    writeFile(dir.file("streaks.dat"), bytes);
    for (const unsigned decompressors : {1u, 2u, 8u}) {
        options = quietOptions(12);
        options.decompressors = decompressors;
        const ReadResult read = readStreaklineFile(dir.file("streaks.dat"), readWithOptions);
        EXPECT_EQ(read.out.substr(read.out.find('\n', read.out.find('\n') + 1) + 1),
                  "# Fehler beim Lesen der Streakline-Datei FILE: " + std::string(ZSTD_BAD) + "\n")
            << decompressors << " decompressors:\n"
            << read.out;
    }
}

// The format goes by the first bytes: a compressed file under a plain name
// is decompressed, a plain one under a compressed name read as text, and
// what the reader prints, on both streams, is that of the plain text under
// the same name.
TEST(CompressedFiles, TheFirstBytesTellTheFormatNotTheName)
{
    const std::string text = SMALL_TEXT + "\n" + largeText().substr(0, 200000);
    TempDir plain, packed;
    for (const char* name : {"run.dat", "run.dat.gz", "run.zst", "run.xz"}) writeFile(plain.file(name), text);
    writeFile(packed.file("run.dat"), compressedBy({"gzip", "-c"}, text));
    writeFile(packed.file("run.dat.gz"), text);
    writeFile(packed.file("run.zst"), compressedBy({"xz", "-c"}, text));
    writeFile(packed.file("run.xz"), compressedBy({"zstd", "-q", "-c"}, text));
    for (const char* name : {"run.dat", "run.dat.gz", "run.zst", "run.xz"}) {
        RunOptions o;
        o.workingDirectory = plain.path();
        const RunResult expected = runProcess({QUIRLWERK_LOADER, name}, o);
        o.workingDirectory = packed.path();
        const RunResult actual = runProcess({QUIRLWERK_LOADER, name}, o);
        ASSERT_TRUE(expected.exited && actual.exited) << name;
        EXPECT_EQ(actual.exitStatus, 0) << name;
        EXPECT_EQ(actual.out, expected.out) << name;
        EXPECT_EQ(actual.err, expected.err) << name;
        EXPECT_NE(actual.err.find("# Warnung: "), std::string::npos) << name << ": " << actual.err;
    }
}

// The real viewer on the bundled example, compressed with each tool,
// prints what it prints for the plain file and shows the same picture.
TEST(CompressedFiles, TheViewerShowsACompressedFileAsThePlainOne)
{
    const std::string example = readFile(std::string(QUIRLWERK_SOURCE_DIR) + "/examples/streaklines.dat");
    ASSERT_FALSE(example.empty());
    TempDir dir;
    writeFile(dir.file("kurve.dat"), readFile(std::string(QUIRLWERK_SOURCE_DIR) + "/examples/kurve.dat"));
    writeFile(dir.file("plain.dat"), example);
    writeFile(dir.file("gzip.dat"), compressedBy({"gzip", "-c"}, example));
    writeFile(dir.file("zstd.dat"), compressedBy({"zstd", "-q", "-c"}, example));
    writeFile(dir.file("xz.dat"), compressedBy({"xz", "-c"}, example));
    // Paused on frame 0 after the first picture: the picture to compare.
    auto run = [&](const std::string& name, Image& picture) {
        ViewerRun viewer(dir.path(), {name});
        if (viewer.window().empty()) return RunResult{};
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "p", "r"});
        viewer.frames().awaitQuiet();
        picture = screenshot(viewer.x(), viewer.window());
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        return viewer.process().wait(60s);
    };
    Image plainPicture;
    const RunResult plain = run("plain.dat", plainPicture);
    ASSERT_TRUE(plain.exited && plain.exitStatus == 0) << plain.err;
    ASSERT_FALSE(plainPicture.empty());
    for (const char* format : {"gzip", "zstd", "xz"}) {
        const std::string name = std::string(format) + ".dat";
        Image picture;
        const RunResult r = run(name, picture);
        ASSERT_TRUE(r.exited) << format << ": " << r.err;
        EXPECT_EQ(r.exitStatus, 0) << format;
        std::string expected = plain.out;
        expected.replace(expected.find("plain.dat"), 9, name);
        EXPECT_EQ(r.out, expected) << format;
        EXPECT_TRUE(picture == plainPicture) << format << ": the picture differs from the plain file's";
    }
}

// --follow watches a file grow; a compressed one cannot be read in what it
// appends, so it is refused as a bad option is.
TEST(CompressedFiles, FollowingACompressedFileIsRefused)
{
    TempDir dir;
    writeFile(dir.file("run.dat.gz"), compressedBy({"gzip", "-c"}, SMALL_TEXT));
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};
    const RunResult r = runProcess({QUIRLWERK_BINARY, "run.dat.gz", "--follow"}, o);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "# Fehler: --follow folgt keinen komprimierten Dateien, und run.dat.gz ist mit gzip komprimiert\n");
}

// ---- The formats by their first bytes ----

struct FirstBytes {
    const char* name;
    std::string bytes;
    Compression compression;
};

class FormatsByFirstBytes : public testing::TestWithParam<FirstBytes> {};

TEST_P(FormatsByFirstBytes, AreTold)
{
    const FirstBytes& f = GetParam();
    EXPECT_EQ(compressionOf(f.bytes.data(), f.bytes.size()), f.compression) << escaped(f.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, FormatsByFirstBytes,
    testing::Values(FirstBytes{"Gzip", "\x1F\x8B\x08\x00", Compression::gzip},
                    FirstBytes{"GzipMagicAlone", "\x1F\x8B", Compression::gzip},
                    FirstBytes{"HalfAGzipMagic", "\x1F", Compression::none},
                    FirstBytes{"Xz", std::string("\xFD" "7zXZ\0", 6), Compression::xz},
                    FirstBytes{"XzMagicCut", "\xFD" "7zXZ", Compression::none},
                    FirstBytes{"ZstdFrame", "\x28\xB5\x2F\xFD", Compression::zstd},
                    FirstBytes{"ZstdSkippableFrame", "\x50\x2A\x4D\x18", Compression::zstd},
                    FirstBytes{"ZstdSkippableFrameOtherNumber", "\x5F\x2A\x4D\x18", Compression::zstd},
                    FirstBytes{"AHeader", "# dt: 0.05 T: -2\n", Compression::none},
                    FirstBytes{"Empty", "", Compression::none},
                    FirstBytes{"ZstdMagicCut", "\x28\xB5\x2F", Compression::none}),
    [](const testing::TestParamInfo<FirstBytes>& p) { return std::string(p.param.name); });

}  // namespace
