// The pixels of the time bar of --timebar, drawn in a real GLUT window on
// Mesa and read back, against a model of what it shows: the track found in
// the picture (a long black-edged strip), the marker of frame k of n at k /
// (n - 1) of the way along it, the trailing frame's marker past its end, the
// ticks at the round frame numbers expected for the frame count and the
// window's size, longer ones with a label under them that meets no other,
// the frame's number and time above the marker.  Also: the bar lies over the
// scene with the GL state given back, and the time label moves up above it
// whole.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/control_curve.h"
#include "render/frame_renderer.h"
#include "render/gl_state.h"
#include "render/timebar.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"
#include "store_snapshot.h"
#include "viewer_window.h"

using namespace testsupport;

namespace {

// 8 bits a channel: half a level of quantisation each side, and a level for Mesa's blending.
constexpr int TOLERANCE = 2;
const Rgb GREY{191, 191, 191};   // the track's inside: 0.75
const Rgb RED{217, 26, 26};      // the marker: 0.85, 0.1, 0.1
const Rgb BLACK{0, 0, 0};

bool near(Rgb a, Rgb b, int tolerance = TOLERANCE)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

bool dark(Rgb c)
{
    return c.r < 80 && c.g < 80 && c.b < 80;
}

std::string text(Rgb c)
{
    return std::to_string(c.r) + " " + std::to_string(c.g) + " " + std::to_string(c.b);
}

// The window resized to width x height, its events handled until it is.
void resizeWindow(int width, int height)
{
    glutReshapeWindow(width, height);
    for (int i = 0; i < 2000 && (glutGet(GLUT_WINDOW_WIDTH) != width || glutGet(GLUT_WINDOW_HEIGHT) != height); ++i) {
        glutPostRedisplay();
        handleEvents();
    }
    ASSERT_EQ(glutGet(GLUT_WINDOW_WIDTH), width);
    ASSERT_EQ(glutGet(GLUT_WINDOW_HEIGHT), height);
    // The toolkit may call the reshape callback only on a later round.
    reshape(width, height);
}

// The bar alone over a white window.
Picture drawBar(int frame, int frames, int width, int height)
{
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawTimebar(frame, frames, 0.05f, width, height);
    glutSwapBuffers();
    return grabWindow();
}

// The track as the picture shows it: the rows of its black top and bottom
// edges and the columns of its ends, edges included.
struct Track {
    int bottom = -1, top = -1, left = -1, right = -1;
};

Track findTrack(const Picture& p)
{
    Track t;
    for (int y = 0; y < p.height / 4; ++y) {
        int first = -1, last = -1, black = 0;
        for (int x = 0; x < p.width; ++x)
            if (near(p.at(x, y), BLACK)) {
                ++black;
                if (first < 0) first = x;
                last = x;
            }
        if (black < p.width * 4 / 5) continue;
        if (t.bottom < 0) t.bottom = y, t.left = first, t.right = last;
        t.top = y;
    }
    return t;
}

// The red columns of a row: the marker's first and last.
std::pair<int, int> redRun(const Picture& p, int y)
{
    int first = -1, last = -1;
    for (int x = 0; x < p.width; ++x)
        if (near(p.at(x, y), RED)) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

// How many rows of black hang from the track's bottom edge at column x.
int tickLength(const Picture& p, const Track& t, int x)
{
    int n = 0;
    while (t.bottom - 1 - n >= 0 && near(p.at(x, t.bottom - 1 - n), BLACK)) ++n;
    return n;
}

// The dark columns of the rows [y0, y1): where texts stand.
std::vector<bool> darkColumns(const Picture& p, int y0, int y1)
{
    std::vector<bool> columns(static_cast<size_t>(p.width), false);
    for (int y = std::max(0, y0); y < y1; ++y)
        for (int x = 0; x < p.width; ++x)
            if (dark(p.at(x, y))) columns[static_cast<size_t>(x)] = true;
    return columns;
}

struct TickSteps {
    int frames;
    long long step, labelStep;  // round frame numbers ticked and labelled
};

// Worked out for each window: a tick at least 6 pixels (scaled with the
// window's height past 550) from the next, a label at least its digits and 8
// pixels (scaled) from the next, each the smallest round step that does it.
struct SizeCase {
    int width, height;
    std::vector<TickSteps> steps;
};

const SizeCase SIZES[] = {
    {450, 550, {{1, 1, 1}, {10, 1, 1}, {120, 2, 10}, {1000, 20, 100}, {1000000, 20000, 200000}}},
    // Letters of Helvetica 18, whose digits are 10 pixels wide, and sizes 1.82 times as large.
    {900, 1000, {{1, 1, 1}, {10, 1, 1}, {120, 2, 10}, {1000, 20, 100}, {1000000, 20000, 100000}}},
};

class TimebarPicture : public testing::Test {
protected:
    static void SetUpTestSuite() { openTestWindow(450, 550); }
    void TearDown() override { showTimebar = false; }
};

}  // namespace

TEST_F(TimebarPicture, TrackMarkerTicksLabelsAndReadoutStandWhereTheFrameCountPutsThem)
{
    for (const SizeCase& size : SIZES) {
        resizeWindow(size.width, size.height);
        // The track with both its ends in sight: the marker of the trailing frame lies past them.
        const Track track = findTrack(drawBar(10, 10, size.width, size.height));
        ASSERT_GE(track.bottom, 0) << size.width << "x" << size.height << ": no track";
        for (const TickSteps& steps : size.steps) {
            const int n = steps.frames;
            for (const int k : {0, n / 3, n - 1, n}) {
                char name[96];
                std::snprintf(name, sizeof name, "%dx%d, frame %d of %d", size.width, size.height, k, n);
                const Picture p = drawBar(k, n, size.width, size.height);
                const Track t = track;
                const Track here = findTrack(p);
                ASSERT_TRUE(here.bottom == t.bottom && here.top == t.top) << name << ": the track moved";
                ASSERT_GT(t.top, t.bottom + 2) << name << ": the track has no inside";
                EXPECT_GE(t.right - t.left, size.width * 9 / 10) << name << ": a short track";
                const int middle = (t.bottom + t.top) / 2;
                EXPECT_TRUE(near(p.at((t.left + t.right) / 2 + 20, middle), GREY) || k == n)
                    << name << ": inside the track " << text(p.at((t.left + t.right) / 2 + 20, middle));

                // The marker, standing out of the track above it.
                const auto [m0, m1] = redRun(p, t.top + 1);
                ASSERT_GE(m0, 0) << name << ": no marker";
                EXPECT_EQ(redRun(p, middle), std::make_pair(m0, m1)) << name << ": the marker is not across the track";
                const double centre = (m0 + m1) / 2.0;
                if (k == n) {
                    EXPECT_GT(m0, t.right) << name << ": the trailing frame's marker is not past the track's end";
                    EXPECT_LT(m1, size.width) << name;
                } else {
                    const double expected = n > 1 ? t.left + static_cast<double>(k) * (t.right - t.left) / (n - 1)
                                                  : t.left;
                    EXPECT_NEAR(centre, expected, 1.0) << name << ": the marker";
                }

                // The ticks: frames j * step, at the place the marker of that frame has.
                std::vector<int> ticks;
                for (int x = t.left; x <= t.right; ++x)
                    if (tickLength(p, t, x) > 0) ticks.push_back(x);
                std::vector<long long> at;
                for (long long f = 0; f < n; f += steps.step) at.push_back(f);
                size_t found = 0, hidden = 0;
                int longest = 0, shortest = 1 << 20;
                std::vector<int> labelled;
                for (const long long f : at) {
                    const double x = n > 1 ? t.left + static_cast<double>(f) * (t.right - t.left) / (n - 1) : t.left;
                    if (std::fabs(x - centre) <= (m1 - m0) / 2.0 + 1.5) {
                        ++hidden;  // under the marker, or beside it
                        ticks.erase(std::remove_if(ticks.begin(), ticks.end(),
                                                   [&](int c) { return std::fabs(c - x) <= 1.0; }),
                                    ticks.end());
                        continue;
                    }
                    const auto hit = std::find_if(ticks.begin(), ticks.end(), [&](int c) { return std::fabs(c - x) <= 1.0; });
                    if (hit == ticks.end()) {
                        ADD_FAILURE() << name << ": no tick for frame " << f << " near column " << x;
                        continue;
                    }
                    ++found;
                    const int length = tickLength(p, t, *hit);
                    if (f % steps.labelStep == 0) {
                        labelled.push_back(*hit);
                        longest = std::max(longest, length);
                    } else {
                        shortest = std::min(shortest, length);
                    }
                    ticks.erase(hit);
                }
                EXPECT_TRUE(ticks.empty()) << name << ": " << ticks.size() << " ticks at no round frame, the first at "
                                           << (ticks.empty() ? 0 : ticks[0]);
                EXPECT_EQ(found + hidden, at.size()) << name;
                if (shortest < (1 << 20)) {
                    EXPECT_GT(longest, shortest) << name << ": labelled ticks are no longer";
                }

                // A label under each labelled tick, and blank columns between two.
                const std::vector<bool> labels = darkColumns(p, 0, t.bottom - longest);
                for (size_t i = 0; i < labelled.size(); ++i) {
                    const int c = labelled[i];
                    bool under = false;
                    for (int x = std::max(0, c - 3); x <= std::min(size.width - 1, c + 3); ++x) under = under || labels[x];
                    EXPECT_TRUE(under || c < 10 || c > size.width - 40) << name << ": no label under the tick at " << c;
                    if (i == 0) continue;
                    bool apart = false;
                    for (int x = labelled[i - 1] + 1; x < c; ++x) apart = apart || !labels[x];
                    EXPECT_TRUE(apart) << name << ": the labels at " << labelled[i - 1] << " and " << c << " meet";
                }

                // The frame and its time above the marker, centred on it unless the window's side is near.
                const std::vector<bool> readout = darkColumns(p, t.top + (t.top - t.bottom), p.height / 4);
                const int first = static_cast<int>(std::find(readout.begin(), readout.end(), true) - readout.begin());
                const int last = static_cast<int>(readout.rend() - std::find(readout.rbegin(), readout.rend(), true)) - 1;
                ASSERT_LT(first, size.width) << name << ": no text above the track";
                const int half = (last - first) / 2;
                if (centre > half + 20 && centre < size.width - half - 20) {
                    EXPECT_NEAR((first + last) / 2.0, centre, 6.0) << name << ": the readout is not over the marker";
                }
                EXPECT_GT(first, 0) << name;
                EXPECT_LT(last, size.width - 1) << name;
            }
        }
        // No frame separator: the track holds no frame, and the marker stands at its start.
        const Picture empty = drawBar(0, 0, size.width, size.height);
        const Track& t = track;
        const int middle = (t.bottom + t.top) / 2;
        EXPECT_TRUE(near(empty.at((t.left + t.right) / 2, middle), {255, 255, 255}))
            << "an empty track is not empty: " << text(empty.at((t.left + t.right) / 2, middle));
        const auto [m0, m1] = redRun(empty, t.top + 1);
        EXPECT_NEAR((m0 + m1) / 2.0, t.left, 1.0) << "frameCount 0: the marker";
        for (int x = t.left; x <= t.right; ++x) EXPECT_EQ(tickLength(empty, t, x), 0) << "a tick at " << x;
    }
    resizeWindow(450, 550);
}

// Over a dark scene: a light ground across the whole width up to the bar's
// top, the scene untouched above it, the GL state as the scene left it.
TEST_F(TimebarPicture, LiesOverTheSceneAcrossTheWidthAndGivesTheStateBack)
{
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    polygonMode = GL_LINE;
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    GLint projectionDepth = 0, modelviewDepth = 0;
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &modelviewDepth);
    drawTimebar(5, 10, 0.05f, 450, 550);
    GLint mode[2] = {0, 0}, depth = 0, matrixMode = 0;
    glGetIntegerv(GL_POLYGON_MODE, mode);
    EXPECT_EQ(mode[0], GL_LINE);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    EXPECT_EQ(matrixMode, GL_MODELVIEW);
    glGetIntegerv(GL_PROJECTION_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, projectionDepth);
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    EXPECT_EQ(depth, modelviewDepth);
    polygonMode = GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glutSwapBuffers();
    const Picture p = grabWindow();
    glClearColor(1, 1, 1, 1);

    // White at 0.75 over the scene.
    const Rgb ground{204, 217, 230}, scene{51, 102, 153};
    int top = 0;
    while (top < p.height && near(p.at(1, top), ground)) ++top;
    EXPECT_GT(top, 20) << "no ground at the bottom: " << text(p.at(1, 0));
    EXPECT_LE(top, 55) << "the bar takes more than a tenth of the window";
    EXPECT_TRUE(near(p.at(1, top), scene)) << text(p.at(1, top));
    for (const int x : {0, 225, 449}) {
        EXPECT_TRUE(near(p.at(x, top - 1), ground)) << "column " << x << ": " << text(p.at(x, top - 1));
        EXPECT_TRUE(near(p.at(x, top), scene)) << "column " << x << ": " << text(p.at(x, top));
    }
}

// The time label stays whole and readable: the picture with the bar holds
// above the bar's ground what the picture without it holds at the bottom.
TEST_F(TimebarPicture, TheTimeLabelMovesUpAboveTheBarWhole)
{
    const ReadResult r = readStreaklineBytes("# dt: 0.25 T: -2\n0.01 0.01 0 1\n\n\n0.01 0.02 0 2\n\n\n");
    ASSERT_TRUE(r.store.arraysAgree);
    curveT = {0.0};
    curveZ = {0.0};
    viewRotX = viewRotZ = viewPanX = viewPanY = viewZoom = 0;
    currentFrame = 1;
    // A background the bar's ground shows on.
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    showTimebar = false;
    display();
    const Picture plain = grabWindow();
    showTimebar = true;
    display();
    const Picture withBar = grabWindow();
    showTimebar = false;
    glClearColor(1, 1, 1, 1);

    const Rgb ground{204, 217, 230};
    int top = 0;  // the ground's top
    while (top < withBar.height && near(withBar.at(1, top), ground)) ++top;
    ASSERT_GT(top, 20) << "no bar";
    const int LABEL_W = 120, LABEL_H = 16;  // the label's box from the picture's corner
    int labelPixels = 0;
    for (int y = 0; y < LABEL_H; ++y)
        for (int x = 0; x < LABEL_W; ++x) labelPixels += dark(plain.at(x, y));
    ASSERT_GT(labelPixels, 40) << "no label in the picture without the bar";
    int shift = -1;
    for (int d = 1; d < 150 && shift < 0; ++d) {
        bool same = true;
        for (int y = 0; y < LABEL_H && same; ++y)
            for (int x = 0; x < LABEL_W && same; ++x) same = near(plain.at(x, y), withBar.at(x, y + d), 0);
        if (same) shift = d;
    }
    ASSERT_GT(shift, 0) << "the label is not whole in the picture with the bar";
    EXPECT_GE(shift, top) << "the label's box reaches into the bar, whose ground ends at row " << top;
    EXPECT_LE(shift, top + 4) << "the label is far above the bar";
}

// What the bar says: the frame shown and its time (the product in double,
// as the time label prints it); and under the ticks the frame numbers of the
// labelled ones, in order, none cut by the window's sides, however many
// frames and however narrow the window.
TEST_F(TimebarPicture, SaysTheFrameAndItsTimeAndLabelsOnlyWhatFitsInTheWindow)
{
    char time[64];
    std::snprintf(time, sizeof time, "%f", 42 * static_cast<double>(0.05f));
    EXPECT_EQ(timebarLayout(42, 120, 0.05f, 450, 550).readout, std::string("Frame 42  t:") + time + " s");
    EXPECT_EQ(timebarLayout(0, 0, 0.1f, 450, 550).readout, "Frame 0  t:0.000000 s");
    for (const auto& [width, height] : {std::pair{450, 550}, std::pair{97, 550}, std::pair{1600, 1800}})
        for (const int frames : {2, 11, 99, 101, 1001, 10001, 100001, 12345}) {
            const TimebarLayout l = timebarLayout(0, frames, 0.1f, width, height);
            const std::string what = std::to_string(width) + "x" + std::to_string(height) + ", " +
                                     std::to_string(frames) + " frames";
            std::vector<int> labelled;
            for (const TimebarLayout::Tick& t : l.ticks)
                if (t.labelled) labelled.push_back(t.column);
            long long before = -1;
            for (const TimebarLayout::Label& label : l.labels) {
                const int w = glutBitmapLength(l.font, reinterpret_cast<const unsigned char*>(label.text.c_str()));
                EXPECT_GE(label.x, 0) << what << ": label " << label.text << " cut on the left";
                EXPECT_LE(label.x + w, width) << what << ": label " << label.text << " cut on the right";
                const long long frame = std::stoll(label.text);
                EXPECT_GT(frame, before) << what << ": labels out of order";
                EXPECT_LT(frame, frames) << what << ": a label past the loop";
                before = frame;
            }
            EXPECT_LE(l.labels.size(), labelled.size()) << what;
        }
}
