// Frames read through the index as users meet them, in the real programs:
// every picture the exporter writes and every line it prints are those of
// the whole-file reading, whatever the memory given, the frames chosen and
// the drawing; the index is kept and taken again, made again for a changed
// file, written where --index names and never in the way where nothing can
// be written; files that cannot be read from the middle are refused with
// how to recompress them; the viewer shows after every step and jump what
// the whole-file viewer shows; and under a memory limit far below a file's
// store both programs read it through its index by themselves, where
// --whole-file runs out of memory, and both programs' frames and their
// drawing keep within the memory given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "memory_cap.h"
#include "process.h"
#include "streakline_generator.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string EXPORT = QUIRLWERK_EXPORT_BINARY;
const char CURVE[] = "0 0\n0.6 0.02\n1.3 -0.01\n";

// Frames that a fault in the file makes long, odd or empty: runs of blank
// lines, CRLF, lines of fewer numbers at a frame's start that keep the
// numbers of the frame before, values that are none or not a number,
// points outside the vessel, one frame far longer than the rest.
std::string oddFramesFile(uint64_t seed, int frames, int longFrame = -1, int longPoints = 0)
{
    StreaklineGenerator g(seed);
    std::string s = "# dt: 0.05 T: -2\n";
    char line[160];
    for (int f = 0; f < frames; ++f) {
        const int points = f == longFrame ? longPoints : static_cast<int>(g.below(f % 5 == 2 ? 1 : 400));
        for (int i = 0; i < points; ++i) {
            if (i > 0 && i % 90 == 0) s += "\n";
            if (i < 2 && f % 3 == 1) {
                s += i == 0 ? "0.01\n" : "kein Wert\n";  // the rest from the point before, across the frame's start
                continue;
            }
            const double a = 0.07 * i + 0.3 * f, r = 0.0004 * (i % 90) + (f % 11 == 4 ? 0.7 : 0.0);
            const double value = i % 37 == 0 ? -1.0 : 0.01 * ((i * 7 + f) % 50);
            std::snprintf(line, sizeof line, "%.5f %.5f %.5f %s%s", r * std::cos(a), r * std::sin(a),
                          -0.05 + 0.0002 * (i % 400), i % 53 == 5 ? "nan" : std::to_string(value).c_str(),
                          g.chance(0.1) ? "\r\n" : "\n");
            s += line;
        }
        s += f % 9 == 8 ? "\n\n\n\n" : "\n\n";
    }
    return s;
}

// One run of the exporter into its own folder, and what it wrote.
struct Export {
    RunResult run;
    std::map<std::string, std::string> pngs;  // name: bytes
};

class ExportsThroughTheIndex : public testing::Test {
protected:
    void SetUp() override { writeFile(dir_.file("kurve.dat"), CURVE); }

    std::vector<std::string> environment() const { return {"XDG_CACHE_HOME=" + dir_.file("cache")}; }

    Export exportOf(const std::string& file, const std::string& folder, const std::vector<std::string>& options,
                    const std::vector<std::string>& environmentInstead = {},
                    const std::vector<std::string>& launcher = {})
    {
        std::vector<std::string> argv = launcher;
        argv.push_back(EXPORT);
        argv.push_back(file);
        argv.push_back(folder);
        argv.insert(argv.end(), options.begin(), options.end());
        RunOptions run;
        run.workingDirectory = dir_.path();
        run.environment = environmentInstead.empty() ? environment() : environmentInstead;
        run.timeout = 180s;
        Export e;
        e.run = runProcess(argv, run);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.file(folder), error))
            e.pngs[entry.path().filename().string()] = readFile(entry.path().string());
        return e;
    }

    // What the exporter with these options needs for a file of one frame:
    // the less of two runs, since the first may be charged with libraries
    // that come into the page cache for it, which stay there for the next;
    // 0 where no memory group can be made.
    uint64_t oneFrameNeed(const std::vector<std::string>& options, const std::vector<std::string>& environment)
    {
        uint64_t need = UINT64_MAX;
        writeFile(dir_.file("one.dat"), "# dt: 0.05 T: -2\n0 0 0 1\n0.01 0 0 2\n");
        for (int run = 0; run < 2; ++run) {
            MemoryCap measure(uint64_t{1} << 40);
            if (!measure.available()) return 0;
            EXPECT_EQ(exportOf("one.dat", "one", options, environment, measure.launcher()).run.exitStatus, 0);
            need = std::min(need, measure.peak());
        }
        return need;
    }

    // Empty where the two exports wrote the same files and said the same
    // (their folders' names aside, and the lines of their X servers and of
    // the index); else the first difference.
    static std::string difference(const Export& whole, const std::string& wholeFolder, const Export& indexed,
                                  const std::string& indexedFolder)
    {
        if (!whole.run.exited || whole.run.exitStatus != 0) return "the whole-file export failed: " + whole.run.err;
        if (!indexed.run.exited || indexed.run.exitStatus != 0)
            return "the export through the index failed (" + std::to_string(indexed.run.exitStatus) + "): " +
                   indexed.run.err;
        if (whole.pngs.size() != indexed.pngs.size())
            return std::to_string(indexed.pngs.size()) + " files instead of " + std::to_string(whole.pngs.size());
        for (const auto& [name, bytes] : whole.pngs) {
            const auto other = indexed.pngs.find(name);
            if (other == indexed.pngs.end()) return name + " is missing";
            if (other->second != bytes) return name + " differs";
        }
        auto replaced = [](std::string text, const std::string& folder) {
            const std::string from = " in " + folder + " geschrieben";
            for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, from.size(), " in OUT geschrieben");
            return text;
        };
        if (replaced(indexed.run.out, indexedFolder) != replaced(whole.run.out, wholeFolder))
            return "printed\n" + indexed.run.out + "instead of\n" + whole.run.out;
        if (ownLines(indexed.run.err) != ownLines(whole.run.err))
            return "said\n" + indexed.run.err + "instead of\n" + whole.run.err;
        return "";
    }

    // Standard error without the lines of the private X server, the progress and the index.
    static std::string ownLines(const std::string& err)
    {
        std::istringstream in(err);
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("# Kein Display", 0) != 0 && line.rfind("# Frame ", 0) != 0 && line.rfind("# Hinweis: die Frames der", 0) != 0 &&
                line.rfind("# Hinweis: der Index", 0) != 0)
                kept += line + "\n";
        return kept;
    }

    std::vector<std::string> cached() const
    {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.file("cache/quirlwerk"), error))
            names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir dir_;
};

struct ExportCase {
    const char* name;
    std::vector<std::string> options;  // with the index
    std::vector<std::string> whole;    // the same pictures read whole
};

const ExportCase EXPORT_CASES[] = {
    {"OnDemand", {"--on-demand"}, {"--whole-file"}},
    {"OnDemandInAByteOfMemory", {"--on-demand", "--memory", "1"}, {"--whole-file"}},
    // A part of the frames: the index by itself.
    {"APartByStride", {"--first", "3", "--last", "40", "--stride", "3"}, {"--first", "3", "--last", "40", "--stride", "3", "--whole-file"}},
    {"AShareFastDrawnWithLegendAndTimebar",
     {"--chunk", "1/3", "--fast-draw", "--legend", "--timebar", "--memory", "200K"},
     {"--chunk", "1/3", "--fast-draw", "--legend", "--timebar", "--whole-file"}},
    {"TheLongFrameAndTheTrailingOneInLittleMemory",
     {"--first", "20", "--last", "47", "--memory", "100K"},
     {"--first", "20", "--last", "47", "--whole-file"}},
};

class ExportedPictures : public ExportsThroughTheIndex, public testing::WithParamInterface<ExportCase> {};

TEST_P(ExportedPictures, AreTheWholeFilesPicturesAndLines)
{
    // 47 frames and the trailing one; frame 21 of 60 000 points, over the hint's 50 000.
    writeFile(dir_.file("streaks.dat"), oddFramesFile(5, 47, 21, 60000));
    const Export whole = exportOf("streaks.dat", "whole", GetParam().whole);
    const Export indexed = exportOf("streaks.dat", "indexed", GetParam().options);
    EXPECT_EQ(difference(whole, "whole", indexed, "indexed"), "");
    EXPECT_GT(whole.pngs.size(), 5u);
    EXPECT_EQ(cached().size(), 1u) << "the index is kept in the cache folder";
}

INSTANTIATE_TEST_SUITE_P(Options, ExportedPictures, testing::ValuesIn(EXPORT_CASES),
                         [](const testing::TestParamInfo<ExportCase>& p) { return std::string(p.param.name); });

TEST_F(ExportsThroughTheIndex, TheBundledExampleAndALastLineWithoutItsLineFeed)
{
    const std::string example = std::string(QUIRLWERK_SOURCE_DIR) + "/examples/streaklines.dat";
    const std::vector<std::string> part{"--first", "2", "--last", "59", "--stride", "19"};
    std::vector<std::string> withMemory = part;
    withMemory.insert(withMemory.end(), {"--memory", "20K"});
    std::vector<std::string> whole = part;
    whole.push_back("--whole-file");
    EXPECT_EQ(difference(exportOf(example, "w1", whole), "w1", exportOf(example, "i1", withMemory), "i1"), "");

    writeFile(dir_.file("open.dat"), "# dt: 0.1 T: -2\r\n0 0 0 1\r\n\r\n\r\n0.01 0.02 0 2\r\n0.02 0.02 0 3");
    EXPECT_EQ(difference(exportOf("open.dat", "w2", {"--whole-file"}), "w2", exportOf("open.dat", "i2", {"--on-demand"}),
                         "i2"),
              "");
}

TEST_F(ExportsThroughTheIndex, AKeptIndexIsTakenAndAChangedFileIsIndexedAgain)
{
    const std::string first = oddFramesFile(8, 30);
    writeFile(dir_.file("streaks.dat"), first);
    const std::vector<std::string> part{"--first", "4", "--last", "9"};
    ASSERT_EQ(exportOf("streaks.dat", "a", part).run.exitStatus, 0);
    ASSERT_EQ(cached().size(), 1u);
    const std::string kept = dir_.file("cache/quirlwerk/" + cached()[0]);
    struct stat before, after;
    ASSERT_EQ(::stat(kept.c_str(), &before), 0);
    const std::string keptBytes = readFile(kept);

    // Taken again as it is: not written anew.
    const Export again = exportOf("streaks.dat", "b", part);
    ASSERT_EQ(::stat(kept.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the index was made again for the same file";
    EXPECT_EQ(difference(exportOf("streaks.dat", "w", {"--first", "4", "--last", "9", "--whole-file"}), "w", again, "b"),
              "");

    // Other values of as many bytes, written later: made again, the new file's pictures.
    std::string second = first;
    for (char& c : second)
        if (c == '3') c = '7';
    ASSERT_EQ(second.size(), first.size());
    writeFile(dir_.file("streaks.dat"), second);
    const timespec times[2] = {{before.st_mtim.tv_sec + 5, 0}, {before.st_mtim.tv_sec + 5, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir_.file("streaks.dat").c_str(), times, 0), 0);
    const Export changed = exportOf("streaks.dat", "c", part);
    EXPECT_NE(readFile(kept), keptBytes) << "the index of the changed file is the old one";
    EXPECT_EQ(cached().size(), 1u) << "one index a file";
    EXPECT_EQ(difference(exportOf("streaks.dat", "w2", {"--first", "4", "--last", "9", "--whole-file"}), "w2", changed, "c"),
              "");
}

TEST_F(ExportsThroughTheIndex, TheIndexGoesWhereItIsNamedAndNowhereWhereNothingCanBeWritten)
{
    writeFile(dir_.file("streaks.dat"), oddFramesFile(9, 20));
    const Export whole = exportOf("streaks.dat", "w", {"--first", "2", "--last", "12", "--whole-file"});

    const Export named = exportOf("streaks.dat", "n", {"--first", "2", "--last", "12", "--index", "shared/run.index"});
    EXPECT_EQ(difference(whole, "w", named, "n"), "");
    EXPECT_FALSE(readFile(dir_.file("shared/run.index")).empty());
    EXPECT_TRUE(cached().empty()) << "an index named is not kept in the cache folder too";
    EXPECT_EQ(runProcess({"ls", "-A", dir_.file("shared")}).out, "run.index\n") << "a temporary name left behind";

    // A cache folder that is a file (Mesa's shader cache says so too): one
    // line on standard error, the same pictures.
    writeFile(dir_.file("not a folder"), "");
    const std::vector<std::string> noFolder{"XDG_CACHE_HOME=" + dir_.file("not a folder")};
    const Export nowhere = exportOf("streaks.dat", "x", {"--first", "2", "--last", "12"}, noFolder);
    EXPECT_EQ(difference(exportOf("streaks.dat", "w2", {"--first", "2", "--last", "12", "--whole-file"}, noFolder), "w2",
                         nowhere, "x"),
              "");
    size_t notices = 0;
    std::istringstream err(nowhere.run.err);
    for (std::string line; std::getline(err, line);)
        if (line.rfind("# Hinweis: der Index der Streakline-Datei streaks.dat l\xE4sst sich nicht in ", 0) == 0) ++notices;
    EXPECT_EQ(notices, 1u) << nowhere.run.err;
}

TEST_F(ExportsThroughTheIndex, WhatCannotBeReadFromTheMiddleIsRefusedUnderOnDemandAndReadWholeOtherwise)
{
    writeFile(dir_.file("streaks.dat"), oddFramesFile(10, 6));
    ASSERT_EQ(runProcess({"gzip", "-k", dir_.file("streaks.dat")}).exitStatus, 0);
    const Export refused = exportOf("streaks.dat.gz", "r", {"--on-demand"});
    EXPECT_TRUE(refused.run.exited && refused.run.exitStatus == 2) << refused.run.err;
    EXPECT_NE(refused.run.err.find("--on-demand liest Frames aus der Mitte der Datei, und streaks.dat.gz ist mit gzip "
                                   "in einem St\xFC" "ck komprimiert"),
              std::string::npos)
        << refused.run.err;
    EXPECT_NE(refused.run.err.find("pzstd"), std::string::npos) << refused.run.err;
    EXPECT_TRUE(refused.pngs.empty());
    // Without it, a part of the frames is read whole, as before.
    EXPECT_EQ(difference(exportOf("streaks.dat.gz", "w", {"--first", "1", "--last", "3", "--whole-file"}), "w",
                         exportOf("streaks.dat.gz", "g", {"--first", "1", "--last", "3"}), "g"),
              "");
}

TEST_F(ExportsThroughTheIndex, CompressedFilesOfPartsThatDecompressAloneAreReadThroughTheirIndex)
{
    // Some 7 MB of text: pzstd -1 writes frames of about 2 MB, so several.
    writeFile(dir_.file("streaks.dat"), oddFramesFile(12, 30, 7, 150000));
    const struct {
        const char* name;
        std::vector<std::string> command;  // writes the file
        const char* file;
    } cases[] = {
        {"xz in blocks", {"xz", "-k", "-0", "-T1", "--block-size=40000", dir_.file("streaks.dat")}, "streaks.dat.xz"},
        {"pzstd", {"pzstd", "-q", "-p", "4", "-1", "-k", dir_.file("streaks.dat")}, "streaks.dat.zst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.file("cache"));
        ASSERT_EQ(runProcess(c.command).exitStatus, 0);
        const std::string compressed = c.file;
        const Export whole = exportOf(compressed, std::string("w-") + c.file, {"--first", "3", "--last", "25", "--whole-file"});
        const Export parted = exportOf(compressed, std::string("p-") + c.file, {"--first", "3", "--last", "25"});
        EXPECT_EQ(difference(whole, std::string("w-") + c.file, parted, std::string("p-") + c.file), "");
        EXPECT_EQ(cached().size(), 1u) << "no index kept: the compressed file was read whole";
        // Under --on-demand, the same, from the index kept.
        const Export again = exportOf(compressed, std::string("o-") + c.file, {"--first", "3", "--last", "25", "--on-demand"});
        EXPECT_EQ(difference(whole, std::string("w-") + c.file, again, std::string("o-") + c.file), "");
    }
}

TEST_F(ExportsThroughTheIndex, OptionsOfTheReadingThatCannotStandTogetherAreRefused)
{
    writeFile(dir_.file("streaks.dat"), oddFramesFile(10, 3));
    struct Case {
        std::vector<std::string> options;
        const char* said;
    };
    const Case cases[] = {
        {{"--on-demand", "--whole-file"}, "--on-demand und --whole-file schlie\xDF" "en einander aus"},
        {{"--whole-file", "--index", "x.index"}, "--whole-file und --index schlie\xDF" "en einander aus"},
        {{"--memory", "2G", "--whole-file"}, "--whole-file und --memory schlie\xDF" "en einander aus"},
        {{"--memory", "zwei"}, "--memory erwartet eine Gr\xF6\xDF" "e wie 2G"},
        {{"--memory", "0"}, "--memory erwartet eine Gr\xF6\xDF" "e wie 2G"},
    };
    for (const Case& c : cases) {
        const Export e = exportOf("streaks.dat", "o", c.options);
        EXPECT_TRUE(e.run.exited && e.run.exitStatus == 2) << testing::PrintToString(c.options);
        EXPECT_NE(e.run.err.find(c.said), std::string::npos) << e.run.err;
        std::vector<std::string> viewer{QUIRLWERK_BINARY, "streaks.dat"};
        viewer.insert(viewer.end(), c.options.begin(), c.options.end());
        RunOptions run;
        run.workingDirectory = dir_.path();
        run.environment = environment();
        const RunResult v = runProcess(viewer, run);
        EXPECT_TRUE(v.exited && v.exitStatus == 2) << testing::PrintToString(c.options) << v.err;
        EXPECT_NE(v.err.find(c.said), std::string::npos) << v.err;
    }
}

// ---- Under a memory limit ----

// A file whose store takes far more than the memory a limit leaves the
// program: 2.2 million points, 79 MB of store, 65 MB of text.
std::string fileLargerThanTheLimit()
{
    std::string s = "# dt: 0.05 T: -2\n";
    s.reserve(size_t{66} << 20);
    char line[96];
    for (int f = 0; f < 110; ++f) {
        for (int i = 0; i < 20000; ++i) {
            if (i > 0 && i % 200 == 0) s += "\n";
            std::snprintf(line, sizeof line, "%.5f %.5f %.4f %.3f\n", 0.0002 * (i % 200), 0.0003 * (i / 200),
                          -0.05 + 0.001 * f, 0.001 * ((i + f) % 1000));
            s += line;
        }
        s += "\n\n";
    }
    return s;
}

// Frames of 100 000 points, 500 streaklines of 200 in helices through the
// vessel, as a large simulation writes them: 3.6 MB of store each, and
// drawing one takes llvmpipe tens of MB of its own.
std::string framesOfAHundredThousandPoints(int frames)
{
    std::string s = "# dt: 0.05 T: -2\n";
    s.reserve((size_t{4} << 20) * static_cast<size_t>(frames));
    char line[96];
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 100000; ++i) {
            const int streak = i / 200, k = i % 200;
            if (i > 0 && k == 0) s += "\n";
            const double a = 0.37 * streak + 0.05 * k + 0.1 * f, r = 0.004 + 0.0009 * (streak % 50);
            std::snprintf(line, sizeof line, "%.6e %.6e %.6e %.6e\n", r * std::cos(a), r * std::sin(a),
                          -0.055 + 0.00055 * k, 0.001 * ((streak + k + f) % 1000));
            s += line;
        }
        s += "\n\n";
    }
    return s;
}

// What the limit leaves a program beside what it needs for a file of one
// frame (its libraries, its X server, a sanitizer's own): 40 MB, half the
// file's store.
const uint64_t ROOM_BESIDE = uint64_t{40} << 20;

// A sanitizer keeps what is freed for a while, and its leak check at the
// end takes memory of its own; under a limit, neither (the other tests look
// for leaks).
const std::vector<std::string> LIMITED = {"ASAN_OPTIONS=quarantine_size_mb=4:detect_leaks=0"};

TEST_F(ExportsThroughTheIndex, UnderAMemoryLimitFarBelowTheStoreTheIndexIsTakenByItself)
{
    std::vector<std::string> environment = this->environment();
    environment.insert(environment.end(), LIMITED.begin(), LIMITED.end());
    const uint64_t need = oneFrameNeed({}, environment);
    if (need == 0) GTEST_SKIP() << MemoryCap(uint64_t{1} << 40).whyNot();
    const uint64_t limit = need + ROOM_BESIDE;
    MemoryCap cap(limit);
    ASSERT_TRUE(cap.available()) << cap.whyNot();
    writeFile(dir_.file("big.dat"), fileLargerThanTheLimit());
    const std::vector<std::string> frames{"--stride", "23", "--first", "40"};
    std::vector<std::string> whole = frames;
    whole.push_back("--whole-file");
    const Export free = exportOf("big.dat", "free", whole);
    // All frames from 40 on, within the limit: through the index, one line saying so.
    const Export capped = exportOf("big.dat", "capped", {"--stride", "23", "--first", "40", "--last", "109"}, environment,
                                   cap.launcher());
    EXPECT_EQ(difference(free, "free", capped, "capped"), "") << "within " << limit << " bytes";
    EXPECT_LE(cap.peak(), limit);
    // Read whole, the same file cannot be had in that memory: the fault mended.
    const Export wholeCapped = exportOf("big.dat", "wc", whole, environment, cap.launcher());
    EXPECT_FALSE(wholeCapped.run.exited && wholeCapped.run.exitStatus == 0) << "read whole within " << limit << " bytes";
    // And without --first and --last, the notice.
    const Export all = exportOf("big.dat", "all", {"--stride", "50"}, environment, cap.launcher());
    EXPECT_TRUE(all.run.exited && all.run.exitStatus == 0) << all.run.err;
    EXPECT_EQ(all.pngs.size(), 3u);
    size_t notices = 0;
    std::istringstream err(all.run.err);
    for (std::string line; std::getline(err, line);)
        if (line.rfind("# Hinweis: die Frames der Streakline-Datei big.dat brauchen etwa ", 0) == 0) ++notices;
    EXPECT_EQ(notices, 1u) << all.run.err;
    // A file whose samples promise a store that fits: the whole reading
    // gives up once it has counted the points, before it takes the memory.
    writeFile(dir_.file("misleading.dat"), manyPointsInFortyOneFrames(true));
    const Export misled = exportOf("misleading.dat", "misled", {"--stride", "20"}, environment, cap.launcher());
    EXPECT_TRUE(misled.run.exited && misled.run.exitStatus == 0) << misled.run.err;
    EXPECT_EQ(misled.pngs.size(), 3u);
    EXPECT_NE(misled.run.err.find("# Hinweis: die Frames der Streakline-Datei misleading.dat brauchen etwa "),
              std::string::npos)
        << misled.run.err;
}

TEST_F(ExportsThroughTheIndex, FramesAndTheirDrawingKeepWithinTheMemoryGiven)
{
    std::vector<std::string> environment = this->environment();
    environment.insert(environment.end(), LIMITED.begin(), LIMITED.end());
    const uint64_t need = oneFrameNeed({"--fast-draw"}, environment);
    if (need == 0) GTEST_SKIP() << MemoryCap(uint64_t{1} << 40).whyNot();
    // As for the viewer below: frames that would fill the memory given,
    // room beside it for less than the drawing.
    const uint64_t memory = uint64_t{48} << 20, room = uint64_t{20} << 20;
    writeFile(dir_.file("large.dat"), framesOfAHundredThousandPoints(16));
    const uint64_t limit = need + memory + room;
    for (const char* drawing : {"--fast-draw", ""}) {
        SCOPED_TRACE(*drawing ? drawing : "point by point");
        MemoryCap cap(limit);
        ASSERT_TRUE(cap.available()) << cap.whyNot();
        std::vector<std::string> options{"--first", "0", "--last", "15", "--memory", std::to_string(memory)};
        if (*drawing) options.push_back(drawing);
        const Export e = exportOf("large.dat", *drawing ? "fast" : "standard", options, environment, cap.launcher());
        EXPECT_TRUE(e.run.exited && e.run.exitStatus == 0)
            << e.run.err << " within " << limit << " bytes, " << need << " for one frame; the group held " << cap.peak();
        EXPECT_EQ(e.pngs.size(), 16u);
        EXPECT_LE(cap.peak(), limit) << need << " for one frame";
    }
}

// ---- The viewer ----

class ViewerThroughTheIndex : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir_.file("streaks.dat"), oddFramesFile(12, 40));
        writeFile(dir_.file("kurve.dat"), CURVE);
    }

    std::unique_ptr<ViewerRun> start(const std::vector<std::string>& reading)
    {
        std::vector<std::string> arguments{"streaks.dat", "--paused", "--frame", "13", "--keys", "--legend", "--timebar"};
        arguments.insert(arguments.end(), reading.begin(), reading.end());
        auto viewer = std::make_unique<ViewerRun>(dir_.path(), arguments,
                                                  std::vector<std::string>{"XDG_CACHE_HOME=" + dir_.file("cache")});
        EXPECT_FALSE(viewer->window().empty()) << viewer->process().err();
        return viewer;
    }

    // Presses the keys and returns the picture once the viewer has drawn it and stands still.
    static Image afterKeys(ViewerRun& v, const std::string& keys)
    {
        const uint64_t asked = v.frames().redisplays();
        if (!keys.empty()) {
            std::vector<std::string> args{"xdotool", "key", "--window", v.window()};
            std::istringstream names(keys);
            for (std::string name; names >> name;) args.push_back(name);
            EXPECT_EQ(runOnDisplay(v.x(), args).exitStatus, 0);
            EXPECT_TRUE(v.frames().awaitRedisplays(asked + 1)) << keys << ": " << v.frames().describe();
        } else {
            EXPECT_TRUE(v.frames().awaitSwaps(1)) << v.frames().describe();
        }
        EXPECT_TRUE(v.frames().awaitQuiet()) << v.frames().describe();
        return screenshot(v.x(), v.window());
    }

    // What the viewer with these options takes playing a file of one frame:
    // the less of two runs; 0 where no memory group can be made.
    uint64_t oneFrameNeed(const std::vector<std::string>& options, const std::vector<std::string>& environment)
    {
        uint64_t need = UINT64_MAX;
        writeFile(dir_.file("one.dat"), "# dt: 0.05 T: -2\n0 0 0 1\n0.01 0 0 2\n");
        std::vector<std::string> arguments{"one.dat"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        for (int run = 0; run < 2; ++run) {
            MemoryCap measure(uint64_t{1} << 40);
            if (!measure.available()) return 0;
            ViewerRun viewer(dir_.path(), arguments, environment, measure.launcher());
            EXPECT_FALSE(viewer.window().empty()) << viewer.process().err();
            EXPECT_TRUE(viewer.frames().awaitSwaps(100)) << viewer.frames().describe();
            need = std::min(need, measure.peak());
            runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
            EXPECT_EQ(viewer.process().wait(60s).exitStatus, 0);
        }
        return need;
    }

    // The viewer's sanitizer options are this process's with the preload's
    // (preloading()): the limited quarantine goes there while it lives.
    struct LimitedQuarantine {
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string before = asan != nullptr ? asan : "";
        LimitedQuarantine()
        {
            setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + LIMITED[0].substr(std::string("ASAN_OPTIONS=").size())).c_str(), 1);
        }
        ~LimitedQuarantine() { asan != nullptr ? setenv("ASAN_OPTIONS", before.c_str(), 1) : unsetenv("ASAN_OPTIONS"); }
    };

    TempDir dir_;
};

TEST_F(ViewerThroughTheIndex, ShowsTheWholeFilesPictureAfterEveryStepAndJump)
{
    const auto whole = start({"--whole-file"});
    const auto indexed = start({"--on-demand", "--memory", "1"});
    // The start at --frame 13, steps on and back, down to the trailing
    // frame from 0, the keys of --keys to the ends and by tens, a number typed.
    for (const char* keys : {"", "Up", "Up Up", "Down", "Home", "Down", "End", "Page_Down", "Page_Up Page_Up",
                             "2 7 Return", "Home Up"}) {
        const Image want = afterKeys(*whole, keys);
        const Image got = afterKeys(*indexed, keys);
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(difference(want, got), "") << "after " << (*keys ? keys : "the start");
    }
    // The window goes with the key's press, before xdotool sends its release.
    for (ViewerRun* v : {whole.get(), indexed.get()}) runOnDisplay(v->x(), {"xdotool", "key", "--window", v->window(), "q"});
    const RunResult a = whole->process().wait(60s), b = indexed->process().wait(60s);
    EXPECT_TRUE(a.exited && a.exitStatus == 0 && b.exited && b.exitStatus == 0) << a.err << b.err;
    EXPECT_EQ(b.out, a.out);
}

TEST_F(ViewerThroughTheIndex, UnderAMemoryLimitFarBelowTheStoreReadsThroughTheIndexByItselfAndPlays)
{
    const std::vector<std::string> environment{"XDG_CACHE_HOME=" + dir_.file("cache")};
    const LimitedQuarantine quarantine;
    // What the viewer needs for a file of one frame, playing.
    const uint64_t need = oneFrameNeed({}, environment);
    if (need == 0) GTEST_SKIP() << MemoryCap(uint64_t{1} << 40).whyNot();
    const uint64_t limit = need + ROOM_BESIDE;
    MemoryCap cap(limit);
    ASSERT_TRUE(cap.available()) << cap.whyNot();
    writeFile(dir_.file("big.dat"), fileLargerThanTheLimit());
    ViewerRun viewer(dir_.path(), {"big.dat"}, environment, cap.launcher());
    ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
    // Playing: pictures of frames read ahead or when needed, past the file's end and round again.
    ASSERT_TRUE(viewer.frames().awaitSwaps(250))
        << viewer.frames().describe() << " within " << limit << " bytes, " << need << " for one frame; the group held "
        << cap.peak() << "\n" << viewer.process().err();
    runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
    const RunResult end = viewer.process().wait(60s);
    EXPECT_TRUE(end.exited && end.exitStatus == 0) << end.err;
    EXPECT_LE(cap.peak(), limit);
    EXPECT_NE(end.err.find("# Hinweis: die Frames der Streakline-Datei big.dat brauchen etwa "), std::string::npos)
        << end.err;
    EXPECT_EQ(end.out.substr(0, end.out.find("# Lese die Steuerkurve")),
              "# Lese die Streakline-Datei... big.dat\nT: 2.000000s, dt: 0.050000s\n"
              "# Limits von |grad(Phi)*v|: 0.000000 bis 0.999000\n# ...fertig\n");

    // Followed, the same: read through the index by itself, and what is
    // appended joins the index, within the limit.
    ViewerRun followed(dir_.path(), {"big.dat", "--follow"}, environment, cap.launcher());
    ASSERT_FALSE(followed.window().empty()) << followed.process().err();
    ASSERT_TRUE(followed.frames().awaitSwaps(50)) << followed.frames().describe() << followed.process().err();
    appendFile(dir_.file("big.dat"), "0.01 0 0 2\n\n\n0.02 0 0 3\n");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const std::string grown = "# 111 Frames\n# Limits von |grad(Phi)*v|: 0.000000 bis 3.000000\n";
    while (followed.process().out().find(grown) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(followed.process().out().find(grown), std::string::npos) << followed.process().out();
    const uint64_t swapped = followed.frames().swaps();
    EXPECT_TRUE(followed.frames().awaitSwaps(swapped + 50)) << followed.frames().describe();
    runOnDisplay(followed.x(), {"xdotool", "key", "--window", followed.window(), "q"});
    const RunResult followEnd = followed.process().wait(60s);
    EXPECT_TRUE(followEnd.exited && followEnd.exitStatus == 0) << followEnd.err;
    EXPECT_LE(cap.peak(), limit);
    EXPECT_NE(followEnd.err.find("# Hinweis: die Frames der Streakline-Datei big.dat brauchen etwa "), std::string::npos)
        << followEnd.err;
}

TEST_F(ViewerThroughTheIndex, FramesAndTheirDrawingKeepWithinTheMemoryGiven)
{
    const std::vector<std::string> environment{"XDG_CACHE_HOME=" + dir_.file("cache")};
    const LimitedQuarantine quarantine;
    // The viewer's own memory, playing a file of one frame.
    const uint64_t need = oneFrameNeed({"--fast-draw"}, environment);
    if (need == 0) GTEST_SKIP() << MemoryCap(uint64_t{1} << 40).whyNot();
    // 16 frames, 58 MB of store, more than the memory given: the frames
    // read fill it unless the drawing takes its share.  Beside the memory
    // given, room for the reading's own (a few MB) and less than the
    // drawing's (some 30 MB): a viewer that keeps frames for all of
    // --memory and draws beside them goes beyond the limit.
    const uint64_t memory = uint64_t{48} << 20, room = uint64_t{20} << 20;
    writeFile(dir_.file("large.dat"), framesOfAHundredThousandPoints(16));
    const uint64_t limit = need + memory + room;
    for (const char* drawing : {"--fast-draw", ""}) {
        SCOPED_TRACE(*drawing ? drawing : "point by point");
        MemoryCap cap(limit);
        ASSERT_TRUE(cap.available()) << cap.whyNot();
        std::vector<std::string> arguments{"large.dat", "--on-demand", "--memory", std::to_string(memory)};
        if (*drawing) arguments.push_back(drawing);
        ViewerRun viewer(dir_.path(), arguments, environment, cap.launcher());
        ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
        // Twice round the loop, every frame read and drawn.
        ASSERT_TRUE(viewer.frames().awaitSwaps(34, 300s))
            << viewer.frames().describe() << " within " << limit << " bytes, " << need << " for one frame; the group held "
            << cap.peak() << "\n" << viewer.process().err();
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult end = viewer.process().wait(60s);
        EXPECT_TRUE(end.exited && end.exitStatus == 0) << end.err;
        EXPECT_LE(cap.peak(), limit) << need << " for one frame";
    }
}

}  // namespace
