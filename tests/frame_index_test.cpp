// The frame index against the whole-file store: every frame read alone
// through the index is the store's frame point for point, bit for bit, and
// the index holds the store's frame count, limits, lines of too few numbers,
// each frame's points and streaks, and the points against the vessel,
// whatever the count of threads and wherever the cuts between pieces fall;
// a file that no longer holds what was indexed is told as changed.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "awkward_files.h"
#include "data/compressed_parts.h"
#include "data/frame_index.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "misread_model.h"
#include "process.h"
#include "store_model.h"
#include "store_snapshot.h"
#include "streakline_generator.h"

using namespace testsupport;

namespace {

const VesselBounds VESSEL{0.6, 0.75};

// The store of the file as one thread reads it whole, and its lines of too
// few numbers.
struct WholeRead {
    StoreSnapshot store;
    ShortLines shortLines;
};

WholeRead readWhole(const std::string& path, int column = 4)
{
    WholeRead w;
    valueColumn = column;
    const ReadResult r = readStreaklineFile(path, [] {
        StreakReadOptions o;
        o.threads = 1;
        o.pieceBytes = std::numeric_limits<uint64_t>::max();
        o.diagnostics = nullptr;
        readStreaklinesWith(o);
    });
    w.store = r.store;
    w.shortLines = shortLines;
    valueColumn = 4;
    return w;
}

// The points of the store against the vessel, counted here as the viewer's
// warning counts them.
VesselCount vesselCountOf(const StoreSnapshot& store)
{
    VesselCount c;
    double far2 = 0.0, farZ = 0.0;
    for (const auto& frame : store.frames)
        for (const Point& p : frame) {
            const double r2 = p.x * p.x + p.y * p.y;
            const double az = std::fabs(p.z);
            if (r2 > VESSEL.radius * VESSEL.radius || az > VESSEL.halfHeight) ++c.outside;
            ++c.total;
            if (r2 > far2) far2 = r2;
            if (az > farZ) farZ = az;
        }
    c.farthestSquare = far2;
    c.farthestZ = farZ;
    return c;
}

// The streaks of a frame of the store: runs of points of one streak number.
uint64_t streaksOf(const std::vector<Point>& frame)
{
    uint64_t n = 0;
    for (size_t i = 0; i < frame.size(); ++i) n += i == 0 || frame[i].streakNo != frame[i - 1].streakNo;
    return n;
}

std::string describe(const Point& p)
{
    char text[200];
    std::snprintf(text, sizeof text, "streak %d (%.17g %.17g %.17g) value %.17g", p.streakNo, p.x, p.y, p.z, p.value);
    return text;
}

// Empty when the index of the file, made with these threads, pieces and
// blocks, and every frame read through it agree with the whole store; else
// the first difference, in words.
std::string indexDifference(const std::string& path, const WholeRead& whole, unsigned threads, uint64_t piece,
                            size_t block, int column = 4)
{
    StreakInput in;
    if (openStreakInput(path, OpenFor::reading, in) != 0) return "cannot open " + path;
    struct Closed {
        StreakInput& in;
        ~Closed() { closeStreakInput(in); }
    } closed{in};
    IndexPlan plan;
    plan.threads = threads;
    plan.pieceBytes = piece;
    plan.blockBytes = block;
    plan.rules.vessel = VESSEL;
    plan.rules.valueColumn = column;
    const FrameIndex index = indexRegularFile(in, in.size, plan);
    const StoreSnapshot& store = whole.store;
    if (index.frameCount() != store.frameCount)
        return "frame count " + std::to_string(index.frameCount()) + " instead of " + std::to_string(store.frameCount);
    if (index.state.frames.size() != store.frames.size()) return "index holds " + std::to_string(index.state.frames.size()) + " frames";
    if (bitsOf(index.state.parse.lowest) != bitsOf(store.valueMin) ||
        bitsOf(index.state.parse.highest) != bitsOf(store.valueMax) ||
        bitsOf(index.state.parse.lowestPositive) != bitsOf(store.valueMinPositive))
        return "limits " + std::to_string(index.state.parse.lowest) + " to " + std::to_string(index.state.parse.highest);
    if (bitsOf(index.header.timeStep) != bitsOf(store.timeStep) ||
        bitsOf(index.header.stirrerPeriod) != bitsOf(store.stirrerPeriod))
        return "another header";
    const std::string shortLines = compareMisreads(whole.shortLines, index.state.parse.shortLines);
    if (!shortLines.empty()) return "lines of too few numbers: " + shortLines;
    const VesselCount v = vesselCountOf(store);
    const VesselCount& got = index.state.vessel;
    if (got.outside != v.outside || got.total != v.total || bitsOf(got.farthestSquare) != bitsOf(v.farthestSquare) ||
        bitsOf(got.farthestZ) != bitsOf(v.farthestZ))
        return "vessel count " + std::to_string(got.outside) + " of " + std::to_string(got.total) + " instead of " +
               std::to_string(v.outside) + " of " + std::to_string(v.total);
    const TextSource source{&in, nullptr, in.size};
    for (size_t f = 0; f < store.frames.size(); ++f) {
        const std::vector<Point>& want = store.frames[f];
        const IndexedFrame& entry = index.state.frames[f];
        if (entry.points != want.size() || entry.streaks != streaksOf(want))
            return "frame " + std::to_string(f) + ": index has " + std::to_string(entry.points) + " points in " +
                   std::to_string(entry.streaks) + " streaks instead of " + std::to_string(want.size()) + " in " +
                   std::to_string(streaksOf(want));
        OwnFrames frames;
        readIndexedFrame(source, index, f, threads, frames);
        if (frames.streakNo.size() != 1 || frames.x[0].size() != want.size())
            return "frame " + std::to_string(f) + " read with " + std::to_string(frames.x[0].size()) + " points";
        for (size_t i = 0; i < want.size(); ++i) {
            const Point read{frames.streakNo[0][i], frames.x[0][i], frames.y[0][i], frames.z[0][i], frames.value[0][i]};
            if (read.streakNo != want[i].streakNo || bitsOf(read.x) != bitsOf(want[i].x) ||
                bitsOf(read.y) != bitsOf(want[i].y) || bitsOf(read.z) != bitsOf(want[i].z) ||
                bitsOf(read.value) != bitsOf(want[i].value))
                return "frame " + std::to_string(f) + " point " + std::to_string(i) + ": " + describe(read) +
                       " instead of " + describe(want[i]);
        }
    }
    return "";
}

class IndexedFrames : public testing::TestWithParam<AwkwardFile> {};

// Pieces of one byte put a cut at every byte at once; every other size puts
// the first cut there and the rest at its multiples.
TEST_P(IndexedFrames, AreTheStoresFramesWhereverThePiecesAreCut)
{
    const std::string& bytes = GetParam().bytes;
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, bytes);
    const WholeRead whole = readWhole(path);
    ASSERT_EQ(compareStores(expectedStore(bytes), whole.store), "");
    for (const unsigned threads : {1u, 2u, 5u}) {
        for (uint64_t piece = 1; piece <= bytes.size() + 1; ++piece) {
            const size_t block = piece % 3 == 0 ? 1 + piece % 7 : 1 << 18;
            ASSERT_EQ(indexDifference(path, whole, threads, piece, block), "")
                << threads << " threads, pieces of " << piece << " bytes, blocks of " << block << ":\n"
                << escaped(bytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, IndexedFrames, testing::ValuesIn(awkwardFiles()), awkwardFileName);

constexpr uint64_t SEED = 20270103;

TEST(FrameIndex, RandomFilesAtRandomCutsGiveTheStoreFrameByFrame)
{
    StreaklineGenerator g(SEED);
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    for (int i = 0; i < 300; ++i) {
        const std::string bytes = g.file(static_cast<int>(g.below(i % 10 == 0 ? 2000 : 100)));
        writeFile(path, bytes);
        const WholeRead whole = readWhole(path);
        const unsigned threads = std::vector<unsigned>{1, 2, 3, 7}[g.below(4)];
        const uint64_t piece = 1 + g.below(g.chance(0.5) ? 64 : bytes.size() + 1);
        const size_t block = g.chance(0.3) ? 1 + g.below(32) : 1 << 18;
        ASSERT_EQ(indexDifference(path, whole, threads, piece, block), "")
            << "file " << i << " of seed " << SEED << ", " << threads << " threads, pieces of " << piece
            << " bytes, blocks of " << block << ":\n"
            << escaped(bytes);
    }
}

// Frames far longer than a piece, pieces that hold many frames, points far
// outside the vessel and lines of one or two numbers in runs that cross the
// cuts, so that their positions come from the piece before.
TEST(FrameIndex, LargeFileOfLongAndOddFramesGivesTheStoreFrameByFrame)
{
    StreaklineGenerator g(SEED + 1);
    std::string bytes = "# dt: 0.05 T: -2\r\n";
    while (bytes.size() < (size_t{3} << 20)) {
        const uint64_t streaks = g.chance(0.1) ? 1000 : 1 + g.below(20);
        for (uint64_t s = 0; s < streaks; ++s) {
            for (uint64_t n = 1 + g.below(30); n > 0; --n) {
                if (g.chance(0.02)) {
                    for (uint64_t k = 1 + g.below(400); k > 0; --k) bytes += g.chance(0.5) ? "0.7\n" : "x\n";
                    continue;
                }
                bytes += std::to_string(g.uniform(-0.8, 0.8)) + " " + g.field() + " " + std::to_string(g.uniform(-1, 1)) +
                         " " + g.field() + (g.chance(0.2) ? "\r\n" : "\n");
            }
            bytes += "\n";
        }
        bytes += g.chance(0.1) ? "\n\n\n" : "\n";
    }
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, bytes);
    const WholeRead whole = readWhole(path);
    ASSERT_GT(whole.store.frameCount, 10) << "too few frames to cut";
    for (const unsigned threads : {1u, 4u, 15u})
        for (const uint64_t piece : {uint64_t{1} << 20, uint64_t{4093}, uint64_t{65536}})
            ASSERT_EQ(indexDifference(path, whole, threads, piece, piece == 4093 ? 1000 : 1 << 18), "")
                << threads << " threads, pieces of " << piece << " bytes";
}

// ---- Compressed files of several parts ----

// The bytes as pzstd lays them out, in frames of frameBytes of text made
// with libzstd, each after a skippable frame of four bytes that give its
// compressed size; the frames' heads tell their text's size or not.
std::string pzstdLayout(const std::string& bytes, size_t frameBytes, bool sizesTold)
{
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, sizesTold ? 1 : 0);
    std::string out;
    for (size_t from = 0; from < bytes.size(); from += frameBytes) {
        const size_t n = std::min(frameBytes, bytes.size() - from);
        std::string frame(ZSTD_compressBound(n), '\0');
        ZSTD_inBuffer in{bytes.data() + from, n, 0};
        ZSTD_outBuffer o{frame.data(), frame.size(), 0};
        while (ZSTD_compressStream2(c, &o, &in, ZSTD_e_end) != 0) {}
        frame.resize(o.pos);
        const uint32_t head[3] = {0x184D2A50, 4, static_cast<uint32_t>(frame.size())};
        out.append(reinterpret_cast<const char*>(head), sizeof head);
        out += frame;
    }
    ZSTD_freeCCtx(c);
    return out;
}

std::string xzInBlocks(const std::string& bytes, size_t blockBytes)
{
    RunOptions o;
    o.input = bytes;
    const RunResult r = runProcess({"xz", "-0", "-T1", "--block-size=" + std::to_string(blockBytes), "-c"}, o);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    return r.out;
}

// Empty where the compressed file, indexed from its parts and each frame
// read from the parts that hold it, gives the whole store of the text.
std::string compressedIndexDifferenceOrThrow(const std::string& path, const WholeRead& whole, unsigned threads);

std::string compressedIndexDifference(const std::string& path, const WholeRead& whole, unsigned threads)
{
    try {
        return compressedIndexDifferenceOrThrow(path, whole, threads);
    } catch (const DamagedData& d) {
        return std::string("damaged: ") + d.reason;
    } catch (const ReadFailure& f) {
        return "read failure " + std::to_string(f.error);
    }
}

std::string compressedIndexDifferenceOrThrow(const std::string& path, const WholeRead& whole, unsigned threads)
{
    StreakInput in;
    if (openStreakInput(path, OpenFor::reading, in) != 0) return "cannot open";
    struct Closed {
        StreakInput& in;
        ~Closed() { closeStreakInput(in); forgetDecompressedParts(); }
    } closed{in};
    identifyCompression(in);
    std::vector<CompressedPart> parts = compressedParts(in);
    if (parts.size() < 2) return "fewer than two parts";
    IndexPlan plan;
    plan.threads = threads;
    plan.pieceBytes = 97;
    plan.rules.vessel = VESSEL;
    const FrameIndex index = indexCompressedFile(in, parts, plan);
    uint64_t text = 0;
    for (const CompressedPart& p : index.parts) {
        if (p.textOffset != text) return "a part's text at " + std::to_string(p.textOffset) + ", not " + std::to_string(text);
        text += p.textBytes;
    }
    if (index.textEnd != text) return "the text ends at " + std::to_string(index.textEnd);
    const StoreSnapshot& store = whole.store;
    if (index.frameCount() != store.frameCount || bitsOf(index.state.parse.lowest) != bitsOf(store.valueMin) ||
        bitsOf(index.state.parse.highest) != bitsOf(store.valueMax))
        return "frame count or limits differ";
    const std::string shortLines = compareMisreads(whole.shortLines, index.state.parse.shortLines);
    if (!shortLines.empty()) return shortLines;
    for (size_t f = 0; f < store.frames.size(); ++f) {
        const CompressedText t = textOfParts(in, index.parts, index.state.frames[f].start, index.frameEnd(f));
        if (!t.bytes || t.origin > index.state.frames[f].start || t.origin + t.bytes->size() < index.frameEnd(f))
            return "the parts given for frame " + std::to_string(f) + " do not hold all its text";
        TextSource source;
        source.bytes = t.bytes->data();
        source.origin = t.origin;
        source.end = t.origin + t.bytes->size();
        OwnFrames frames;
        readIndexedFrame(source, index, f, threads, frames);
        const std::vector<Point>& want = store.frames[f];
        if (frames.x[0].size() != want.size()) return "frame " + std::to_string(f) + " holds another count";
        for (size_t i = 0; i < want.size(); ++i)
            if (frames.streakNo[0][i] != want[i].streakNo || bitsOf(frames.x[0][i]) != bitsOf(want[i].x) ||
                bitsOf(frames.value[0][i]) != bitsOf(want[i].value))
                return "frame " + std::to_string(f) + " point " + std::to_string(i) + " differs";
    }
    return "";
}

TEST(CompressedIndex, XzBlocksAndPzstdFramesGiveTheStoreFrameByFrameWhereverTheyCutTheLines)
{
    std::vector<std::string> texts;
    for (const AwkwardFile& f : awkwardFiles())
        if (f.bytes.size() > 40) texts.push_back(f.bytes);
    StreaklineGenerator g(SEED + 3);
    texts.push_back(g.file(3000));
    TempDir dir;
    for (size_t k = 0; k < texts.size(); ++k) {
        const std::string& text = texts[k];
        const WholeRead whole = [&] {
            writeFile(dir.file("plain.dat"), text);
            return readWhole(dir.file("plain.dat"));
        }();
        // Parts of a few bytes put their ends at every kind of place: in a
        // line, at its end, among blank lines, a byte before a frame's end.
        std::vector<size_t> steps{std::max<size_t>(7, text.size() / 9)};
        if (text.size() < 4000) steps.insert(steps.end(), {7, 11, 17});
        else steps.push_back(text.size() / 97);
        for (const size_t step : steps) {
            const struct {
                const char* name;
                std::string bytes;
            } files[] = {
                {"xz", xzInBlocks(text, step)},
                {"pzstd, sizes told", pzstdLayout(text, step, true)},
                {"pzstd, sizes not told", pzstdLayout(text, step + 3, false)},
            };
            for (const auto& c : files) {
                writeFile(dir.file("packed"), c.bytes);
                ASSERT_EQ(compressedIndexDifference(dir.file("packed"), whole, 1 + static_cast<unsigned>(k % 4)), "")
                    << c.name << ", parts of " << step << " bytes:\n" << escaped(text);
            }
        }
    }
}

TEST(CompressedIndex, AFileOfOnePartHasNoPartsToReadFromTheMiddle)
{
    TempDir dir;
    const std::string text = "# a 0.1 b -2\n1 2 3 4\n\n\n5 6 7 8\n";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"xz of one block", xzInBlocks(text, 1 << 20)},
        {"zstd of one frame", pzstdLayout(text, 1 << 20, true)},
        {"gzip", [&] {
             RunOptions o;
             o.input = text;
             return runProcess({"gzip", "-c"}, o).out;
         }()},
    };
    for (const Case& c : cases) {
        writeFile(dir.file("packed"), c.bytes);
        StreakInput in;
        ASSERT_EQ(openStreakInput(dir.file("packed"), OpenFor::reading, in), 0);
        identifyCompression(in);
        EXPECT_TRUE(compressedParts(in).empty()) << c.name;
        closeStreakInput(in);
    }
}

// The value from another column than the fourth: lines of six and more
// numbers, lines that reach only some of the columns, lines for the C
// library, across frames and cuts.
TEST(FrameIndex, AValueColumnIsIndexedAsTheReadingReadsIt)
{
    StreaklineGenerator g(SEED + 2);
    std::string bytes = "# dt: 0.05 T: -2\n";
    for (int f = 0; f < 30; ++f) {
        for (uint64_t n = g.below(60); n > 0; --n) {
            const uint64_t fields = g.chance(0.2) ? g.below(7) : 7;
            for (uint64_t k = 0; k < fields; ++k) bytes += (k > 0 ? " " : "") + (g.chance(0.05) ? g.trickyField() : g.wellFormedNumber());
            bytes += g.chance(0.1) ? "\n\n" : "\n";
        }
        bytes += "\n\n";
    }
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, bytes);
    for (const int column : {4, 5, 7}) {
        const WholeRead whole = readWhole(path, column);
        for (const uint64_t piece : {uint64_t{97}, uint64_t{1} << 20})
            ASSERT_EQ(indexDifference(path, whole, 3, piece, 1 << 18, column), "") << "--column " << column << ", pieces of " << piece;
    }
}

// A file rewritten after it was indexed: a frame read through the old index
// is told as changed when its text no longer holds the frame's points or
// frame separator, never read as a mix.
struct ChangedUnderTheIndex {
    const char* name;
    std::string before;  // what was indexed
    std::string after;   // what the frame's reading finds
    size_t frame;
};

class FrameOfAChangedFile : public testing::TestWithParam<ChangedUnderTheIndex> {};

TEST_P(FrameOfAChangedFile, IsToldAsChanged)
{
    const ChangedUnderTheIndex& c = GetParam();
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, c.before);
    StreakInput in;
    ASSERT_EQ(openStreakInput(path, OpenFor::reading, in), 0);
    IndexPlan plan;
    const FrameIndex index = indexRegularFile(in, in.size, plan);
    closeStreakInput(in);
    writeFile(path, c.after);
    ASSERT_EQ(openStreakInput(path, OpenFor::reading, in), 0);
    OwnFrames frames;
    int error = 0;
    try {
        readIndexedFrame(TextSource{&in, nullptr, in.size}, index, c.frame, 2, frames);
    } catch (const ReadFailure& f) {
        error = f.error;
    }
    closeStreakInput(in);
    EXPECT_EQ(error, FILE_CHANGED);
}

const std::string HEADER = "# a 0.1 b -2.0\n";

INSTANTIATE_TEST_SUITE_P(
    Files, FrameOfAChangedFile,
    testing::Values(
        ChangedUnderTheIndex{"FrameCutShort", HEADER + "1 1 1 1\n\n\n2 2 2 2\n3 3 3 3\n", HEADER + "1 1 1 1\n\n\n2 2 2 2\n",
                             1},
        ChangedUnderTheIndex{"PointBecomesBlank", HEADER + "1 1 1 1\n2 2 2 2\n\n\n3 3 3 3\n",
                             HEADER + "1 1 1 1\n\n       \n\n\n3 3 3 3\n", 0},
        ChangedUnderTheIndex{"SeparatorMovesIntoTheFrame", HEADER + "1 1 1 1\n22 2 2 2\n\n\n3 3 3 3\n",
                             HEADER + "1 1 1 1\n\n\n2 2 2 2\n\n3 3 3 3\n", 0},
        ChangedUnderTheIndex{"FileShrinks", HEADER + "1 1 1 1\n\n\n2 2 2 2\n", HEADER, 1}),
    [](const testing::TestParamInfo<ChangedUnderTheIndex>& p) { return std::string(p.param.name); });

}  // namespace
