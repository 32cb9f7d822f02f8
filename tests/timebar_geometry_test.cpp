// Where the time bar of --timebar lies and where its frames lie on it,
// without a window: every frame of the loop reachable by the pointer in
// order, its marker in the middle of the columns that give it, the trailing
// frame's marker past the track's end, and ticks at round frame numbers that
// stay apart from 1 to 2^31 - 1 frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>

#include "state/timebar_geometry.h"

namespace {

struct Size {
    int width, height;
};

// The viewer's window, smaller and larger ones, and one too small for a bar.
const Size SIZES[] = {{450, 550}, {320, 240}, {1600, 1800}, {900, 1000}, {30, 20}};

std::string named(Size s, int frames)
{
    char text[64];
    std::snprintf(text, sizeof text, "%dx%d, %d frames", s.width, s.height, frames);
    return text;
}

bool round125(long long v)
{
    while (v % 10 == 0 && v >= 10) v /= 10;
    return v == 1 || v == 2 || v == 5;
}

long long roundBelow(long long v)
{
    long long power = 1;
    while (power * 10 <= v) power *= 10;
    const long long m = v / power;
    return m == 1 ? power / 10 * 5 : m == 2 ? power : 2 * power;
}

}  // namespace

TEST(TimebarGeometry, TheBarLiesAtTheBottomWithTheTrackAndMarkerInsideIt)
{
    for (const Size s : SIZES) {
        const TimebarGeometry g = timebarGeometry(s.width, s.height);
        const std::string what = named(s, 0);
        EXPECT_LE(g.labelBaseline + g.digitHeight, g.trackBottom - g.tickLength) << what << ": labels reach the ticks";
        EXPECT_LT(g.markerBottom, g.trackBottom) << what;
        EXPECT_GT(g.markerTop, g.trackTop) << what << ": the marker does not stand out of the track";
        EXPECT_LE(g.markerTop, g.readoutBaseline) << what << ": the readout touches the marker";
        EXPECT_LE(g.readoutBaseline + g.digitHeight, g.barTop) << what;
        EXPECT_LT(g.trackLeft, g.trackRight) << what;
        if (s.width >= 100) {
            EXPECT_GE(g.trackRight - g.trackLeft, s.width * 9 / 10) << what << ": the track is short";
            EXPECT_LT(g.trailingColumn + g.markerHalfWidth, s.width) << what << ": the trailing marker leaves the window";
        }
    }
    // The viewer's window: a strip of 44 of its 550 rows, larger in a larger window.
    EXPECT_EQ(timebarGeometry(450, 550).barTop, 44);
    EXPECT_GT(timebarGeometry(1600, 1800).barTop, 44 * 2);
}

TEST(TimebarGeometry, PressesOnTheStripAndOnlyThereAreOnTheBar)
{
    const TimebarGeometry g = timebarGeometry(450, 550);
    const struct {
        int x, y;  // y from the top, as the toolkit reports it
        bool on;
    } cases[] = {
        {0, 549, true},   {449, 549, true},  {200, 550 - 44, true}, {200, 550 - 45, false},
        {200, 0, false},  {-1, 549, false},  {450, 549, false},     {200, 550, false},
    };
    for (const auto& c : cases) EXPECT_EQ(onTimebar(g, c.x, c.y, 450, 550), c.on) << c.x << ", " << c.y;
}

// The pointer's column picks the frame nearest to it: left to right in
// order, the track's ends and beyond them the loop's first and last frames;
// with no more frames than columns each frame has columns of its own, and
// its marker stands on them: in their middle, at the track's end for the
// first and the last.
TEST(TimebarGeometry, EveryFrameLiesOnTheTrackInOrderWithItsMarkerInTheMiddleOfItsColumns)
{
    for (const Size s : SIZES) {
        const TimebarGeometry g = timebarGeometry(s.width, s.height);
        const int columns = g.trackRight - g.trackLeft;
        for (const int frames : {1, 2, 10, 120, columns - 1, columns, columns + 1, 1000, 1000000, INT_MAX}) {
            if (frames < 1) continue;
            const std::string what = named(s, frames);
            EXPECT_EQ(timebarFrameAtColumn(g, g.trackLeft - 50, frames), 0) << what;
            EXPECT_EQ(timebarFrameAtColumn(g, g.trackLeft, frames), 0) << what;
            EXPECT_EQ(timebarFrameAtColumn(g, g.trackRight - 1, frames), frames - 1) << what;
            EXPECT_EQ(timebarFrameAtColumn(g, g.trackRight + 50, frames), frames - 1) << what;
            int before = 0;
            int first = g.trackLeft;  // the first column of the frame `before`
            for (int x = g.trackLeft; x <= g.trackRight; ++x) {
                const int f = x < g.trackRight ? timebarFrameAtColumn(g, x, frames) : frames;
                ASSERT_GE(f, before) << what << ": column " << x << " goes back";
                if (frames <= columns) {
                    ASSERT_LE(f, before + 1) << what << ": column " << x << " passes a frame over";
                }
                if (f == before) continue;
                if (frames <= columns) {
                    // Frame `before` has the columns first ... x - 1.
                    const int marker = timebarMarkerColumn(g, before, frames);
                    ASSERT_TRUE(marker >= first && marker < x) << what << ": frame " << before << "'s marker at "
                                                               << marker << " off its columns " << first << "-" << x - 1;
                    if (before == 0) {
                        ASSERT_EQ(marker, g.trackLeft) << what;
                    } else if (before == frames - 1) {
                        ASSERT_EQ(marker, g.trackRight - 1) << what;
                    } else {
                        ASSERT_LE(std::abs(2 * marker - (first + x - 1)), 2) << what << ": frame " << before;
                    }
                }
                before = f;
                first = x;
            }
            for (const int k : {0, frames / 2, frames - 1}) {
                const int marker = timebarMarkerColumn(g, k, frames);
                EXPECT_TRUE(marker >= g.trackLeft && marker < g.trackRight) << what << ": frame " << k;
            }
            // The trailing frame, down from frame 0: wholly past the track's end.
            EXPECT_GE(timebarMarkerColumn(g, frames, frames) - g.markerHalfWidth, g.trackRight) << what;
        }
        // No frame separator: an empty track, the marker at its start, and frame 0 wherever the pointer is.
        EXPECT_EQ(timebarMarkerColumn(g, 0, 0), g.trackLeft);
        for (const int x : {-5, g.trackLeft, (g.trackLeft + g.trackRight) / 2, g.trackRight + 5})
            EXPECT_EQ(timebarFrameAtColumn(g, x, 0), 0) << x;
    }
}

struct TickCase {
    const char* name;
    int frames, trackWidth, minGap, labelWidth;
    long long step, labelStep;
};

TEST(TimebarTicks, RoundFrameNumbersAsCloseAsTheGapAllowsAndLabelsThatDoNotMeet)
{
    // The viewer's track is 426 pixels wide; a label of d digits of 8 pixels
    // and a gap of 8 takes 8 d + 8.
    const TickCase cases[] = {
        {"one frame", 1, 426, 6, 16, 1, 1},
        {"ten frames: every frame labelled", 10, 426, 6, 16, 1, 1},
        {"the bundled example, 3.55 pixels a frame", 120, 426, 6, 32, 2, 10},
        {"a thousand frames", 1000, 426, 6, 32, 20, 100},
        {"a million frames", 1000000, 426, 6, 56, 20000, 200000},
        {"the most an int holds", INT_MAX, 426, 6, 88, 50000000, 500000000},
        {"a label step of 5 is no multiple of the tick step 2 and is passed over", 120, 426, 6, 16, 2, 10},
        {"a track too short for two ticks: frame 0 alone", 10, 1, 6, 16, 10, 10},
        {"no frame separator: no ticks", 0, 426, 6, 16, 0, 0},
    };
    for (const TickCase& c : cases) {
        const TimebarTicks t = timebarTicks(c.frames, c.trackWidth, c.minGap, c.labelWidth);
        EXPECT_EQ(t.step, c.step) << c.name;
        EXPECT_EQ(t.labelStep, c.labelStep) << c.name;
    }
}

TEST(TimebarTicks, StayApartAndAreTheClosestRoundStepThatDoes)
{
    for (int frames = 1; frames <= 3000000; frames = frames * 3 / 2 + 1) {
        for (const int width : {200, 426, 1573}) {
            const int gap = 6, label = 8 * static_cast<int>(std::to_string(frames - 1).size()) + 8;
            const TimebarTicks t = timebarTicks(frames, width, gap, label);
            const std::string what = std::to_string(frames) + " frames on " + std::to_string(width) + " pixels";
            const double pixelsAFrame = static_cast<double>(width) / frames;
            ASSERT_TRUE(round125(t.step)) << what << ": step " << t.step;
            const auto apart = [&](long long step) { return static_cast<double>(step) * pixelsAFrame; };
            ASSERT_TRUE(apart(t.step) >= gap || t.step >= frames) << what << ": ticks closer than the gap";
            if (t.step > 1) {
                ASSERT_LT(apart(roundBelow(t.step)), gap) << what << ": a closer step would do";
            }
            ASSERT_TRUE(round125(t.labelStep)) << what << ": label step " << t.labelStep;
            ASSERT_EQ(t.labelStep % t.step, 0) << what << ": a label without its tick";
            ASSERT_TRUE(apart(t.labelStep) >= label || t.labelStep >= frames) << what << ": labels meet";
        }
    }
}
