// The vertex arrays of a frame, without a window: every point and every
// segment end in the colour that the drawing point by point gives it (the
// model of its rules in the tests' support), the frames' arrays made again when the
// colour scale changes or a frame grows, made ahead on the builder thread,
// and never more than two frames' worth of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/frame_store.h"
#include "render/tracer_array_cache.h"
#include "render/tracer_arrays.h"
#include "state/presentation.h"
#include "store_snapshot.h"
#include "tracer_model.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// What the arrays draw: the points in order, then each segment's two ends.
DrawnTracers drawnBy(const TracerArrays& a)
{
    DrawnTracers d;
    auto end = [&](size_t k) {
        const TracerVertex& v = a.vertices.at(k);
        return TracerEnd{v.x, v.y, v.z, {v.red, v.green, v.blue}};
    };
    for (size_t k = 0; k < a.points; ++k) d.points.push_back(end(k));
    for (size_t k = 0; k + 1 < a.segments.size(); k += 2)
        d.segments.push_back({end(a.segments[k]), end(a.segments[k + 1])});
    return d;
}

FramePoints view(const std::vector<Point>& frame, std::vector<int32_t>* s, std::vector<double>* x,
                 std::vector<double>* y, std::vector<double>* z, std::vector<double>* v)
{
    for (const Point& p : frame) {
        s->push_back(p.streakNo);
        x->push_back(p.x);
        y->push_back(p.y);
        z->push_back(p.z);
        v->push_back(p.value);
    }
    return {s->data(), x->data(), y->data(), z->data(), v->data(), frame.size()};
}

// Builds the arrays of frame into arrays.
void build(const std::vector<Point>& frame, double low, double high, TracerArrays* arrays)
{
    std::vector<int32_t> s;
    std::vector<double> x, y, z, v;
    ASSERT_TRUE(buildTracerArrays(view(frame, &s, &x, &y, &z, &v), low, high, arrays));
}

// Segment ends that need a vertex of their own: between a value and none.
size_t changesOfKind(const std::vector<Point>& frame)
{
    size_t n = 0;
    for (size_t i = 1; i < frame.size(); ++i)
        n += frame[i].streakNo == frame[i - 1].streakNo && (frame[i].value >= 0) != (frame[i - 1].value >= 0);
    return n;
}

const double NaN = std::nan("");

// Every kind of end, on a scale from 0.5 to 3.
const std::vector<Point> KINDS = {
    {1, 0.01, 0.02, 0.03, 1.0},    // the first point of a frame
    {1, 0.02, 0.02, 0.03, 2.5},    // valued to valued
    {1, 0.03, 0.02, 0.03, -1.0},   // valued to none: no-value colour at both ends
    {1, 0.04, 0.02, 0.03, 0.75},   // none to valued: from the scaled colour of -1
    {1, 0.05, 0.02, 0.03, NaN},    // NaN is none too
    {1, 0.06, 0.02, 0.03, 5.0},    // from the scaled NaN (the lowest colour) to red, clamped
    {2, 0.06, 0.02, 0.03, 2.0},    // same place, next streak: not joined
    {3, -0.01, 0.0, 0.0, -1.0},    // a streak of one point without a value
    {4, -0.02, 0.0, 0.0, -1.0},    // none to none: no vertex of its own
    {4, -0.03, 0.0, 0.0, -0.25},   // none to none
    {4, -0.04, 0.0, 0.0, -0.0},    // -0 has a value
    {4, -0.05, 0.0, 0.0, 0.1},     // below the scale: blue
    {5, 1e-7, -2e-7, 0.0123456789, 3.0},  // a single point, positions rounded to float
};

struct Scale {
    const char* name;
    double low, high;
};
const Scale SCALES[] = {
    {"the file's limits", 0.5, 3.0},
    {"a fixed range below -1", -2.0, 2.0},  // -1 is then no longer the lowest colour
    {"equal limits: every value blue", 1.0, 1.0},
};

// A frame as a simulation gives it: streaks of 1 to 400 points, 3 % of the
// values -1, some NaN, more points than the builder takes between checks.
std::vector<Point> generatedFrame(size_t points, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Point> frame;
    int streak = 0;
    while (frame.size() < points) {
        ++streak;
        const size_t length = std::min<size_t>(points - frame.size(), 1 + rng() % 400);
        for (size_t k = 0; k < length; ++k) {
            const double u = std::uniform_real_distribution<double>(0, 1)(rng);
            const double value = u < 0.03 ? -1.0 : u < 0.035 ? NaN : 4.0 * u;
            frame.push_back({streak, 0.05 * std::cos(0.01 * double(frame.size())), 0.05 * std::sin(0.013 * double(k)),
                             1e-4 * double(k), value});
        }
    }
    return frame;
}

}  // namespace

TEST(TracerArrays, EveryPointAndSegmentEndHasTheColourOfTheDrawingPointByPoint)
{
    const std::vector<Point> large = generatedFrame(40000, 7);
    for (const Scale& scale : SCALES)
        for (const auto* frame : {&KINDS, &large}) {
            TracerArrays arrays;
            build(*frame, scale.low, scale.high, &arrays);
            EXPECT_EQ(compareDrawn(drawnPointByPoint(*frame, scale.low, scale.high), drawnBy(arrays)), "")
                << scale.name << ", frame of " << frame->size() << " points";
            // The colour the drawing point by point leaves current: the last point's.
            const TracerColour last = drawnPointByPoint(*frame, scale.low, scale.high).points.back().colour;
            EXPECT_TRUE(sameColour({arrays.lastColour.red, arrays.lastColour.green, arrays.lastColour.blue}, last))
                << scale.name;
            // A vertex a point, and one more only where an end needs a colour of its own.
            EXPECT_EQ(arrays.vertices.size(), frame->size() + changesOfKind(*frame)) << scale.name;
        }
}

TEST(TracerArrays, ASmallerFrameAfterALargerOneKeepsNothingOfIt)
{
    TracerArrays arrays;
    build(generatedFrame(30000, 1), 0.0, 4.0, &arrays);
    build(KINDS, 0.5, 3.0, &arrays);
    EXPECT_EQ(compareDrawn(drawnPointByPoint(KINDS, 0.5, 3.0), drawnBy(arrays)), "");
    EXPECT_EQ(arrays.vertices.size(), KINDS.size() + changesOfKind(KINDS));
    build({}, 0.5, 3.0, &arrays);
    EXPECT_EQ(arrays.points, 0u);
    EXPECT_TRUE(arrays.segments.empty());
}

TEST(TracerArrays, ABuildThatIsNoLongerWantedEndsEarly)
{
    std::vector<int32_t> s;
    std::vector<double> x, y, z, v;
    const FramePoints frame = view(generatedFrame(100000, 3), &s, &x, &y, &z, &v);
    struct Asked {
        int times = 0;
    } asked;
    TracerArrays arrays;
    const bool made = buildTracerArrays(frame, 0.0, 4.0, &arrays, [](const void* c) {
        return ++const_cast<Asked*>(static_cast<const Asked*>(c))->times < 2;
    }, &asked);
    EXPECT_FALSE(made);
    EXPECT_EQ(asked.times, 2) << "asked again after it was told to stop";
}

// ---------------------------------------------------------------------------
// The arrays of the store's frames, as the drawing asks for them.

namespace {

// Frames of 30 000, 700 and 20 000 points; the file's trailing frame is empty.
std::vector<std::vector<Point>> storeFrames()
{
    return {generatedFrame(30000, 11), generatedFrame(700, 12), generatedFrame(20000, 13)};
}

std::string fileOf(const std::vector<std::vector<Point>>& frames)
{
    std::ostringstream s;
    s.precision(17);
    s << "# dt: 0.1 T: -2\n";
    for (const auto& frame : frames) {
        for (size_t i = 0; i < frame.size(); ++i) {
            if (i > 0 && frame[i].streakNo != frame[i - 1].streakNo) s << "\n";
            s << frame[i].x << " " << frame[i].y << " " << frame[i].z << " " << frame[i].value << "\n";
        }
        s << "\n\n";
    }
    return s.str();
}

// The store's frame as the model reads it.
std::vector<Point> storedFrame(int f)
{
    std::vector<Point> frame;
    for (size_t i = 0; i < frameStreakNo[f].size(); ++i)
        frame.push_back({frameStreakNo[f][i], frameX[f][i], frameY[f][i], frameZ[f][i], frameValue[f][i]});
    return frame;
}

size_t segmentsOf(const std::vector<Point>& frame)
{
    size_t segments = 0;
    for (size_t i = 1; i < frame.size(); ++i) segments += frame[i].streakNo == frame[i - 1].streakNo;
    return segments;
}

class TracerArrayCache : public testing::Test {
protected:
    void SetUp() override
    {
        releaseTracerArrays();
        const ReadResult r = readStreaklineBytes(fileOf(storeFrames()));
        ASSERT_TRUE(r.store.arraysAgree);
        ASSERT_EQ(frameCount, 3);
        fixedColourRange = false;
    }
    void TearDown() override
    {
        releaseTracerArrays();
        fixedColourRange = false;
    }

    // The arrays of frame f against the model on the current scale.
    static std::string check(int f)
    {
        const TracerArrays* arrays = tracerArraysFor(f);
        if (arrays == nullptr) return "no arrays for frame " + std::to_string(f);
        return compareDrawn(drawnPointByPoint(storedFrame(f), colourScaleLow(), colourScaleHigh()), drawnBy(*arrays));
    }

    // Waits until the builder has frame f ready.
    static bool awaitReady(int f)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!tracerArraysReady(f)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

}  // namespace

TEST_F(TracerArrayCache, MadeAgainWhenTheColourScaleChangesOrTheFrameGrows)
{
    EXPECT_EQ(check(0), "");
    fixedColourRange = true;
    colourRangeMin = -2.0;
    colourRangeMax = 1.5;
    EXPECT_EQ(check(0), "") << "after the scale changed to -2 ... 1.5";
    colourRangeMax = 2.5;
    EXPECT_EQ(check(0), "") << "after its upper end moved";

    // A point more at the end of the frame's last streak, and a streak of
    // its own after it: a segment and two points more.
    const auto grow = [](int f) {
        for (const Point& p : {Point{frameStreakNo[f].back(), 0.01, 0.01, 0.01, -1.0},
                               Point{frameStreakNo[f].back() + 1, 0.02, 0.01, 0.01, 1.0}}) {
            frameStreakNo[f].push_back(p.streakNo);
            frameX[f].push_back(p.x);
            frameY[f].push_back(p.y);
            frameZ[f].push_back(p.z);
            frameValue[f].push_back(p.value);
        }
    };
    const TracerArrays* before = tracerArraysFor(0);
    const size_t points = before->points, ends = before->segments.size();
    grow(0);
    EXPECT_EQ(check(0), "") << "after the frame grew";
    EXPECT_EQ(tracerArraysFor(0)->points, points + 2);
    EXPECT_EQ(tracerArraysFor(0)->segments.size(), ends + 2);

    // The frame the builder is making grows once it is held.
    prepareTracerArrays(2);
    holdTracerBuilder();
    grow(2);
    EXPECT_FALSE(tracerArraysReady(2));
    EXPECT_EQ(check(2), "") << "after the frame the builder was making grew";
}

TEST_F(TracerArrayCache, TheBuilderMakesTheNextFrameAndTheDrawingTakesItAsItIs)
{
    ASSERT_EQ(check(0), "");
    prepareTracerArrays(2);
    ASSERT_TRUE(awaitReady(2)) << "the builder never had frame 2 ready";
    const TracerArrayCounts before = tracerArrayCounts();
    EXPECT_EQ(check(2), "");
    const TracerArrayCounts after = tracerArrayCounts();
    EXPECT_EQ(after.prepared, before.prepared + 1);
    EXPECT_EQ(after.madeHere, before.madeHere) << "made again although the builder had them";

    // Ready, but for a scale that is no longer the one shown: made again.
    prepareTracerArrays(1);
    ASSERT_TRUE(awaitReady(1));
    fixedColourRange = true;
    colourRangeMin = 0.0;
    colourRangeMax = 1.0;
    EXPECT_FALSE(tracerArraysReady(1));
    EXPECT_EQ(check(1), "");
    EXPECT_EQ(tracerArrayCounts().madeHere, after.madeHere + 1);
}

// The builder held while it makes a frame's arrays (as when the file grows
// at another frame): the build is given up half-way, and what it left is
// not taken for that frame's arrays, which still has all its points.  A
// build that ended before the hold left whole arrays, which pass as well.
TEST_F(TracerArrayCache, ABuildGivenUpIsNotTakenForTheFramesArrays)
{
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(check(1), "");
        const uint64_t begun = tracerArrayCounts().begun;
        prepareTracerArrays(0);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (tracerArrayCounts().begun == begun && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_GT(tracerArrayCounts().begun, begun) << "the builder never began frame 0";
        holdTracerBuilder();
        EXPECT_EQ(check(0), "") << "round " << round << ", after the builder was held making frame 0";
        releaseTracerArrays();
    }
}

TEST_F(TracerArrayCache, NeverMoreThanTwoFramesArraysWhateverIsShown)
{
    // Played forwards with the next frame made ahead, stepped back, the scale
    // changed, and frames asked for in any order.
    std::mt19937 rng(5);
    const int frames = frameCount + 1;
    int shown = 0;
    for (int step = 0; step < 200; ++step) {
        const auto what = rng() % 10;
        if (what < 5) shown = (shown + 1) % frames;
        else if (what < 8) shown = int(rng() % frames);
        else fixedColourRange = !fixedColourRange;
        colourRangeMin = 0.0;
        colourRangeMax = 2.0 + double(step % 3);
        ASSERT_EQ(check(shown), "") << "step " << step << ", frame " << shown;
        prepareTracerArrays(rng() % 2 == 0 ? (shown + 1) % frames : int(rng() % frames));
    }
    // Each of the two holds room for the most vertices and the most
    // segments of any frame, and no more.
    size_t vertices = 0, segments = 0;
    for (int f = 0; f < frames; ++f) {
        const std::vector<Point> frame = storedFrame(f);
        vertices = std::max(vertices, frame.size() + changesOfKind(frame));
        segments = std::max(segments, segmentsOf(frame));
    }
    const size_t largest = vertices * sizeof(TracerVertex) + 2 * segments * sizeof(uint32_t);
    EXPECT_LE(tracerArrayBytes(), 2 * largest) << "one frame's arrays at most " << largest << " bytes";
    EXPECT_GT(tracerArrayBytes(), 0u);
    releaseTracerArrays();
    EXPECT_EQ(tracerArrayBytes(), 0u) << "released, but still held";
}
