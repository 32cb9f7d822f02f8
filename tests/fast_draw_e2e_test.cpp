// --fast-draw in the real programs: both command lines take it; the viewer
// traced by apitrace draws each picture's tracers in two calls, all points
// and all segments, from arrays whose every vertex has the colour the
// drawing point by point gives it; the exporter's pictures with it are the
// viewer's window with it, pixel for pixel; and without it, files whose
// largest frame holds more than 50 000 points get a hint on standard error
// that names it, after everything reading printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/viewer_options.h"
#include "export/export_options.h"
#include "process.h"
#include "state/presentation.h"
#include "store_snapshot.h"
#include "tracer_model.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// frames of the given point counts, streaks of up to 500 points.
std::string framesOf(const std::vector<int>& counts)
{
    std::ostringstream s;
    s << "# dt: 0.1 T: -2\n";
    for (int n : counts) {
        for (int i = 0; i < n; ++i) {
            if (i > 0 && i % 500 == 0) s << "\n";
            // Within the vessel: x up to 0.0449, y up to 0.0119.
            s << 0.00009 * (i % 500) << " " << 0.0001 * (i / 500 % 120) << " 0 " << (i % 97 == 0 ? -1 : i % 7) << "\n";
        }
        s << "\n\n";
    }
    return s.str();
}

const char HINT[] = "# Hinweis: der gr\xF6\xDF" "te Frame hat ";

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct HintCase {
    const char* name;
    std::vector<int> frames;  // points in each
    bool hinted;
};

const HintCase HINT_CASES[] = {
    {"a frame of 50 001 points", {50001}, true},
    {"a frame of exactly 50 000 points", {50000}, false},
    {"more points in all, at most 50 000 a frame", {30000, 50000, 30000}, false},
    {"the largest frame after small ones", {10, 60000, 10}, true},
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << c.name; }

class FastDrawHint : public testing::TestWithParam<HintCase> {
protected:
    void SetUp() override
    {
        writeFile(dir_.file("streaks.dat"), framesOf(GetParam().frames));
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0.01\n");
    }

    // What the viewer prints until its window has shown a picture, both
    // streams into one (as on a console) or standard error alone.
    std::string viewerSays(bool bothStreams, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments{"streaks.dat"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const std::vector<std::string> merged{"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
        ViewerRun viewer(dir_.path(), arguments, {}, bothStreams ? merged : std::vector<std::string>{});
        EXPECT_FALSE(viewer.window().empty()) << viewer.process().err();
        EXPECT_TRUE(viewer.frames().awaitSwaps(1)) << viewer.frames().describe();
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult end = viewer.process().wait(60s);
        EXPECT_TRUE(end.exited && end.exitStatus == 0) << end.err;
        return bothStreams ? end.out : end.err;
    }

    TempDir dir_;
};

}  // namespace

TEST_P(FastDrawHint, OneLineAfterWhatReadingPrintedWhenTheLargestFrameHasMoreThan50000Points)
{
    const std::vector<std::string> lines = linesOf(viewerSays(true));
    size_t hints = 0, hintAt = 0;
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].rfind(HINT, 0) == 0) ++hints, hintAt = k;
    ASSERT_EQ(hints, GetParam().hinted ? 1u : 0u) << testing::PrintToString(lines);
    if (!GetParam().hinted) return;
    // Last, after the limits, "# ...fertig" and the control curve's lines.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(hintAt, lines.size() - 1) << testing::PrintToString(lines);
    EXPECT_EQ(lines[hintAt - 3], "# ...fertig");
    EXPECT_EQ(lines[hintAt - 1], "# 2 Steuerkurven-St\xFCtzpunkte");
    const std::string& hint = lines[hintAt];
    int largest = 0;
    for (int n : GetParam().frames) largest = std::max(largest, n);
    EXPECT_NE(hint.find(std::to_string(largest) + " Punkte"), std::string::npos) << hint;
    EXPECT_NE(hint.find("--fast-draw"), std::string::npos) << hint;
    // On standard error, and there alone; not when the option is given.
    EXPECT_EQ(linesOf(viewerSays(false)), std::vector<std::string>{hint});
    EXPECT_EQ(viewerSays(false, {"--fast-draw"}), "");
}

INSTANTIATE_TEST_SUITE_P(Files, FastDrawHint, testing::ValuesIn(HINT_CASES), [](const auto& p) {
    std::string name;
    for (const char* c = p.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

// Under --follow the hint comes once, when a closed frame of the loop first
// holds more than 50 000 points: not for the frame still being written, and
// not again for the next big one.
TEST(FastDrawHintFollowed, ComesOnceWhenAClosedFrameFirstPassesTheMark)
{
    TempDir dir;
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n");
    const std::string path = dir.file("run.dat");
    writeFile(path, "# dt: 0.1 T: -2\n0.001 0 0 0.5\n\n\n");
    ViewerRun viewer(dir.path(), {"run.dat", "--follow"});
    ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
    auto append = [&](const std::string& text) {
        std::ofstream out(path, std::ios::app | std::ios::binary);
        out << text;
    };
    auto awaitOut = [&](const std::string& part) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (viewer.process().out().find(part) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return viewer.process().out().find(part) != std::string::npos;
    };
    auto hints = [&] {
        const std::vector<std::string> lines = linesOf(viewer.process().err());
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind(HINT, 0) == 0; });
    };
    // The big frame still being written: its values widen the limits, and
    // that line tells it was taken in.
    std::string big = framesOf({60000});
    big = big.substr(big.find('\n') + 1);
    append(big.substr(0, big.size() - 2));
    ASSERT_TRUE(awaitOut(" bis 6.000000\n")) << viewer.process().out();
    EXPECT_EQ(hints(), 0) << "a hint for the frame still being written: " << viewer.process().err();
    append("\n\n");
    ASSERT_TRUE(awaitOut("# 2 Frames\n")) << viewer.process().out();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (hints() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(hints(), 1) << viewer.process().err();
    EXPECT_NE(viewer.process().err().find(std::string(HINT) + "60000 Punkte"), std::string::npos)
        << viewer.process().err();
    append(big);
    ASSERT_TRUE(awaitOut("# 3 Frames\n")) << viewer.process().out();
    runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
    const RunResult end = viewer.process().wait(60s);
    EXPECT_EQ(end.exitStatus, 0);
    EXPECT_EQ(hints(), 1) << "hinted again: " << end.err;
}

TEST(FastDrawHintExport, TheExporterHintsAsWell)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), framesOf({50001}));
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n");
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};
    const RunResult r = runProcess({QUIRLWERK_EXPORT_BINARY, "streaks.dat", "out"}, o);
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    EXPECT_NE(r.err.find(std::string(HINT) + "50001 Punkte"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Hinweis"), std::string::npos) << r.out;
}

TEST(FastDrawOption, BothCommandLinesTakeItAsASwitch)
{
    std::vector<std::string> args{"quirlwerk", "s.dat", "--fast-draw", "-display", ":3"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    ViewerOptions viewer;
    ASSERT_EQ(takeViewerOptions(&argc, argv.data(), &viewer), "");
    EXPECT_TRUE(viewer.presentation.fastDraw);
    EXPECT_EQ(argc, 4) << "the toolkit's options stay";
    EXPECT_EQ(applyViewerOptions(viewer), "");
    EXPECT_TRUE(fastDraw);
    EXPECT_EQ(applyViewerOptions(ViewerOptions{}), "");
    EXPECT_FALSE(fastDraw) << "on without the option";

    const ParsedOptions exported = parseExportOptions({"s.dat", "--fast-draw", "out"});
    ASSERT_EQ(exported.error, "");
    EXPECT_TRUE(exported.options.presentation.fastDraw);
    EXPECT_FALSE(parseExportOptions({"s.dat", "out"}).options.presentation.fastDraw);
    EXPECT_EQ(parseExportOptions({"s.dat", "out", "--fast-draw=1"}).error, "--fast-draw nimmt keinen Wert");
}

namespace {

// ---------------------------------------------------------------------------
// The calls of the viewer's pictures, recorded by apitrace.

// Frames 0 to 3 of distinct sizes (the animation plays them; frame 4 is
// empty): every kind of segment end, between values and none and NaN, a
// streak of one point; 700 points in streaks of 70; one point; 20 000
// points in streaks of 200, a frame large enough for its segments to wait
// for its points.
std::string callFixture()
{
    std::ostringstream s;
    s.precision(9);
    s << "# dt: 0.1 T: -2\n";
    s << "0.01 0.02 0.03 1.0\n0.02 0.02 0.03 2.5\n0.03 0.02 0.03 -1\n0.04 0.02 0.03 0.75\n"
         "0.05 0.02 0.03 nan\n0.06 0.02 0.03 5\n\n0.06 0.02 0.03 2\n\n-0.01 0 0 -1\n\n"
         "-0.02 0 0 -1\n-0.03 0 0 -0.25\n-0.04 0 0 -0\n-0.05 0 0 0.1\n\n\n";
    for (int i = 0; i < 700; ++i) {
        if (i > 0 && i % 70 == 0) s << "\n";
        s << 0.0004 * (i % 70) - 0.014 << " " << 0.003 * (i / 70) - 0.015 << " " << 0.0001 * i << " "
          << (i % 23 == 5 ? "-1" : i % 41 == 7 ? "nan" : std::to_string(0.01 * (i % 300))) << "\n";
    }
    s << "\n\n0.001 0.002 0.003 3\n\n\n";
    for (int i = 0; i < 20000; ++i) {
        if (i > 0 && i % 200 == 0) s << "\n";
        const double a = 0.37 * (i / 200) + 0.05 * (i % 200), r = 0.004 + 0.0004 * (i / 200);
        s << r * std::cos(a) << " " << r * std::sin(a) << " " << 0.0005 * (i % 200) - 0.05 << " " << 0.001 * (i % 997)
          << "\n";
    }
    s << "\n\n";
    return s.str();
}

struct Call {
    std::string name;
    std::string args;  // between the parentheses
};

std::vector<Call> callsOf(const std::string& dump)
{
    std::vector<Call> calls;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || line.rfind("//", 0) == 0) continue;
        calls.push_back({line.substr(0, open), line.substr(open + 1, close - open - 1)});
    }
    return calls;
}

// The file of the blob("...") among the arguments.
std::string blobOf(const std::string& args)
{
    const size_t open = args.find("blob(\""), close = args.find("\")", open);
    return open == std::string::npos || close == std::string::npos ? "" : args.substr(open + 6, close - open - 6);
}

// The floats of a vertex array's blob, three at the start of each stride.
std::vector<std::array<float, 3>> triples(const std::string& bytes, size_t stride)
{
    std::vector<std::array<float, 3>> out;
    for (size_t at = 0; at + 12 <= bytes.size(); at += stride) {
        std::array<float, 3> t;
        std::memcpy(t.data(), bytes.data() + at, 12);
        out.push_back(t);
    }
    return out;
}

// The tracers of one picture as its calls hand them to GL; empty problem when
// they are drawn as two calls from arrays.
struct PictureTracers {
    DrawnTracers drawn;
    std::vector<float> colourAfter;  // glColor3f after the arrays
    bool finishBetween = false;      // a glFinish after the points' draw, before the segments'
    std::string problem;
};

PictureTracers tracersOf(const std::vector<Call>& calls, size_t from, size_t to, const std::string& blobs)
{
    PictureTracers t;
    std::vector<std::array<float, 3>> positions, colours;
    int pointDraws = 0, segmentDraws = 0;
    for (size_t k = from; k < to; ++k) {
        const Call& c = calls[k];
        if (c.name == "glBegin" || c.name == "glVertex3f") {
            t.problem = "immediate mode among the tracers: " + c.name + "(" + c.args + ")";
            return t;
        }
        if (c.name == "glVertexPointer" || c.name == "glColorPointer") {
            if (c.args.rfind("3, GL_FLOAT, 24, ", 0) != 0) t.problem = "an array not of TracerVertex: " + c.args;
            (c.name == "glVertexPointer" ? positions : colours) = triples(readFile(blobs + "/" + blobOf(c.args)), 24);
        }
        auto at = [&](size_t i) {
            if (i >= positions.size() || i >= colours.size()) return TracerEnd{-1, -1, -1, {-1, -1, -1}};
            return TracerEnd{positions[i][0], positions[i][1], positions[i][2],
                             {colours[i][0], colours[i][1], colours[i][2]}};
        };
        if (c.name == "glDrawArrays") {
            ++pointDraws;
            int first = -1, count = -1;
            if (std::sscanf(c.args.c_str(), "GL_POINTS, %d, %d", &first, &count) != 2 || first != 0)
                t.problem = "not all points in one call: glDrawArrays(" + c.args + ")";
            for (int i = 0; i < count; ++i) t.drawn.points.push_back(at(size_t(i)));
        }
        if (c.name == "glDrawElements") {
            ++segmentDraws;
            int count = -1;
            if (std::sscanf(c.args.c_str(), "GL_LINES, %d, GL_UNSIGNED_INT", &count) != 1)
                t.problem = "not segments from 32-bit indices: glDrawElements(" + c.args + ")";
            const std::string indices = readFile(blobs + "/" + blobOf(c.args));
            if (indices.size() != size_t(count) * 4)
                t.problem = "indices blob of " + std::to_string(indices.size()) + " bytes";
            for (size_t i = 0; i + 8 <= indices.size(); i += 8) {
                uint32_t ends[2];
                std::memcpy(ends, indices.data() + i, 8);
                t.drawn.segments.push_back({at(ends[0]), at(ends[1])});
            }
        }
        if (c.name == "glFinish" && pointDraws == 1 && segmentDraws == 0) t.finishBetween = true;
        if (c.name == "glColor3f") {
            t.colourAfter.clear();
            std::istringstream values(c.args);
            for (std::string v; std::getline(values, v, ',');) t.colourAfter.push_back(std::stof(v));
        }
    }
    if (pointDraws > 1 || segmentDraws > 1)
        t.problem = std::to_string(pointDraws) + " point draws, " + std::to_string(segmentDraws) + " segment draws";
    return t;
}

}  // namespace

TEST(FastDrawCallStream, EachPictureDrawsAllPointsInOneCallAndAllSegmentsInAnother)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), callFixture());
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n");
    // The frames and the limits as the reader gives them.
    const ReadResult read = readStreaklineBytes(callFixture());
    ASSERT_EQ(read.store.frameCount, 4);
    const std::string trace = dir.file("run.trace");
    {
        ViewerRun viewer(dir.path(), {"streaks.dat", "--fast-draw"}, {},
                         {"apitrace", "trace", "--api", "gl", "-o", trace});
        ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
        ASSERT_TRUE(viewer.frames().awaitSwaps(12)) << viewer.frames().describe();
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult end = viewer.process().wait(60s);
        ASSERT_EQ(end.exitStatus, 0) << end.err;
    }
    const std::string blobs = dir.file("blobs");
    std::filesystem::create_directory(blobs);
    RunOptions o;
    o.workingDirectory = blobs;
    const RunResult dump =
        runProcess({"apitrace", "dump", "--call-nos=no", "--arg-names=no", "--blobs", "--calls=0-20000", trace}, o);
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    const std::vector<Call> calls = callsOf(dump.out);

    // Each picture's tracers lie between the lighting turned off and on.
    std::map<size_t, int> frameOfPoints;  // frames told apart by their point counts
    for (int f = 0; f < 4; ++f) frameOfPoints[read.store.frames[size_t(f)].size()] = f;
    std::map<int, int> pictures;
    for (size_t k = 0; k < calls.size(); ++k) {
        if (calls[k].name != "glDisable" || calls[k].args != "GL_LIGHTING") continue;
        size_t end = k;
        while (end < calls.size() && !(calls[end].name == "glEnable" && calls[end].args == "GL_LIGHTING")) ++end;
        if (end == calls.size()) break;
        const PictureTracers t = tracersOf(calls, k, end, blobs);
        ASSERT_EQ(t.problem, "") << "picture " << pictures.size();
        ASSERT_EQ(frameOfPoints.count(t.drawn.points.size()), 1u) << t.drawn.points.size() << " points drawn";
        const int f = frameOfPoints[t.drawn.points.size()];
        const DrawnTracers expected =
            drawnPointByPoint(read.store.frames[size_t(f)], read.store.valueMin, read.store.valueMax);
        EXPECT_EQ(compareDrawn(expected, t.drawn), "") << "frame " << f;
        // The last point's colour is current again, as after the drawing point by point.
        const TracerColour last = expected.points.back().colour;
        ASSERT_EQ(t.colourAfter.size(), 3u) << "no colour set after the arrays, frame " << f;
        EXPECT_TRUE(sameColour({t.colourAfter[0], t.colourAfter[1], t.colourAfter[2]}, last)) << "frame " << f;
        // A large frame's segments wait until its points are drawn, which
        // bounds the renderer's memory; a small frame's calls go on at once.
        EXPECT_EQ(t.finishBetween, t.drawn.points.size() >= 16384) << "frame " << f << ", " << t.drawn.points.size() << " points";
        ++pictures[f];
        k = end;
    }
    for (int f = 0; f < 4; ++f) EXPECT_GT(pictures[f], 0) << "frame " << f << " was never recorded";
}

namespace {

// ---------------------------------------------------------------------------
// The exporter's pictures against the viewer's window.

// Frame 0: 60 streaks of 50 points in a plane across the view axis, where
// segments and points share their depths and the two drawings differ in
// many pixels; frame 1 one streak.
std::string pictureFixture()
{
    std::ostringstream s;
    s.precision(9);
    s << "# dt: 0.2 T: -2\n";
    for (int streak = 0; streak < 60; ++streak) {
        for (int k = 0; k < 50; ++k) {
            const double t = 0.9 * streak + 0.1 * k, r = 0.005 + 0.07 * ((streak * 13) % 60) / 60.0;
            const double value = (streak + k) % 9 == 4 ? -1.0 : 0.1 * ((streak + k) % 30);
            s << r * std::cos(t) << " " << r * std::sin(t) << " 0.01 " << value << "\n";
        }
        s << "\n";
    }
    s << "\n0.01 0.01 0 1\n0.02 0.01 0 2\n";
    return s.str();
}

}  // namespace

TEST(FastDrawExport, ThePngIsTheViewersWindowWithTheOption)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), pictureFixture());
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n");
    ViewerRun viewer(dir.path(), {"streaks.dat", "--fast-draw"});
    const std::string window = viewer.window();
    ASSERT_FALSE(window.empty()) << viewer.process().err();
    // Up pauses, r shows frame 0 in the view of the start and keeps it paused.
    const RunResult keys = runOnDisplay(viewer.x(), {"xdotool", "key", "--window", window, "Up", "r"});
    ASSERT_EQ(keys.exitStatus, 0) << keys.err;

    auto exported = [&](const std::vector<std::string>& options) {
        std::vector<std::string> argv{QUIRLWERK_EXPORT_BINARY, "streaks.dat", "out", "--first", "0", "--last", "0"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {"DISPLAY="};
        const RunResult r = runProcess(argv, o);
        EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
        return readPng(dir.file("out/frame_00000.png"));
    };
    const Image fast = exported({"--fast-draw"});
    const Image standard = exported({});
    EXPECT_NE(difference(standard, fast), "") << "--fast-draw draws as without it: the option is not taken";

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string why;
    do {
        why = difference(fast, screenshot(viewer.x(), window));
        if (why.empty()) break;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(why, "") << "the export with --fast-draw against the viewer's window with it";
}

namespace {

// ---------------------------------------------------------------------------
// Which of a point and a segment keeps the pixels where they meet at equal
// depth: in a plane across the view axis at the start, above the stirrer
// and under the lid.  A valued point whose segment leads to a point without
// a value (the segment in the no-value colour), and a point without a value
// whose segment leads to a valued one (the segment starting in the lowest
// colour, blue); beside them lone points of each colour, drawn alone, as
// the reference.  The values run from 0 to 3.
const double PLANE_Z = 0.03;
struct PlanePoint {
    const char* name;
    double x, y, value;
};
const PlanePoint VALUED_START{"the valued point a segment leaves", -0.0299, 0.0299, 3.0};
const PlanePoint NO_VALUE_START{"the point without a value a segment leaves", 0.01, 0.0299, -1.0};
const PlanePoint RED{"a lone red point", -0.0299, -0.0299, 3.0};
const PlanePoint NO_VALUE{"a lone point without a value", 0.01, -0.0299, -1.0};
const PlanePoint BLUE{"a lone blue point", 0.0299, -0.0299, 0.0};

std::string planeFixture()
{
    std::ostringstream s;
    s.precision(9);
    s << "# dt: 0.2 T: -2\n";
    auto line = [&](double x, double y, double value) { s << x << " " << y << " " << PLANE_Z << " " << value << "\n"; };
    line(VALUED_START.x, VALUED_START.y, VALUED_START.value);
    line(-0.01, 0.0299, -1.0);
    s << "\n";
    line(NO_VALUE_START.x, NO_VALUE_START.y, NO_VALUE_START.value);
    line(0.0299, 0.0299, 3.0);
    for (const PlanePoint* p : {&RED, &NO_VALUE, &BLUE}) {
        s << "\n";
        line(p->x, p->y, p->value);
    }
    s << "\n\n";
    return s.str();
}

// The centre of a point's square of 3 pixels, and the pixel on its right,
// which the segment leaving it to the right crosses too.
std::array<Pixel, 2> contested(const PlanePoint& p)
{
    const Pixel c = projectToWindow(p.x, p.y, PLANE_Z, View{}, 450, 550);
    return {c, Pixel{c.x + 1, c.y}};
}

std::string colourAt(const Image& img, Pixel at)
{
    return std::to_string(img.at(at.x, at.y, 0)) + " " + std::to_string(img.at(at.x, at.y, 1)) + " " +
           std::to_string(img.at(at.x, at.y, 2));
}

// Within the 8-bit framebuffer's rounding.
bool sameColourAt(const Image& img, Pixel a, Pixel b)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(img.at(a.x, a.y, c) - img.at(b.x, b.y, c)) > 2) return false;
    return true;
}

}  // namespace

// In both drawings a point is drawn before the segment that leaves it, so
// that where the two meet at equal depth the point keeps its pixels: it
// shows in its own colour, not in the segment's.
TEST(PointsOverSegments, APointKeepsItsPixelsAgainstTheSegmentThatLeavesIt)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), planeFixture());
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n");
    struct Start {
        const PlanePoint& point;
        const PlanePoint& own;      // a lone point of its colour
        const PlanePoint& segment;  // a lone point of the colour its segment starts in
    };
    const Start starts[] = {{VALUED_START, RED, NO_VALUE}, {NO_VALUE_START, NO_VALUE, BLUE}};
    for (const char* drawing : {"", "--fast-draw"}) {
        std::vector<std::string> argv{QUIRLWERK_EXPORT_BINARY, "streaks.dat", "out", "--last", "0"};
        if (*drawing) argv.push_back(drawing);
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {"DISPLAY="};
        const RunResult r = runProcess(argv, o);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
        const Image img = readPng(dir.file("out/frame_00000.png"));
        ASSERT_EQ(img.width, 450);
        const std::string how = *drawing ? "with --fast-draw" : "point by point";
        for (const Start& s : starts) {
            const Pixel own = contested(s.own)[0], segment = contested(s.segment)[0];
            ASSERT_FALSE(sameColourAt(img, own, segment)) << how << ": the two colours cannot be told apart";
            for (const Pixel at : contested(s.point))
                EXPECT_TRUE(sameColourAt(img, at, own))
                    << how << ", " << s.point.name << " at (" << at.x << ", " << at.y << "): expected "
                    << colourAt(img, own) << " as " << s.own.name << ", observed " << colourAt(img, at)
                    << (sameColourAt(img, at, segment) ? ", the colour of its segment" : "");
        }
    }
}
