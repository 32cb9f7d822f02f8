// The pictures drawn from vertex arrays (fastDraw) against those drawn point
// by point, in one window on Mesa: the same wherever no tracer point lies
// within a couple of pixels, and near the points only where a point and a
// segment meet at equal depth; and the GL state the tracers leave behind.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <thread>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "data/control_curve.h"
#include "data/frame_store.h"
#include "render/frame_renderer.h"
#include "render/tracer_array_cache.h"
#include "state/presentation.h"
#include "state/viewer_state.h"
#include "store_snapshot.h"
#include "viewer_window.h"

using namespace testsupport;

namespace {

constexpr int WIDTH = 450;  // window, pixels
constexpr int HEIGHT = 550;

// Pixels whose centre lies this far from a point's window position (each
// way) can show the point: its square of 3 pixels, and a pixel for rounding.
constexpr double NEAR_A_POINT = 2.5;

// Where a point and a segment meet at equal depth, the one drawn first
// keeps the pixel; drawing by type changes which.  Of the pixels near the
// points of frame 0 about 2 % differ in the view at start-up (a third of its
// streaks lie across the view axis, where every segment shares its points'
// depth), almost none in the others; points in a wrong colour, or missing,
// change a third of them and more.
constexpr double MOST_DIFFERING_NEAR_POINTS = 0.05;

// Frame 0: 150 streaks of 40 points across the window, a few pixels apart
// along each streak, so that most of every segment lies away from the points.
// A third lie in a plane across the view axis (seen from the start, their
// segments and points share depths), the rest on helices through it; the
// values run along each streak from 0 to 3, with -1 (no value) and NaN among
// them.  Frame 1: one streak across the label, then a point without a value
// (the colour drawn last is not that of the last segment); frame 2 is empty.
std::string fixture()
{
    std::ostringstream s;
    s.precision(9);
    s << "# dt: 0.25 T: -2\n";
    for (int streak = 0; streak < 150; ++streak) {
        const double a = 0.7 * streak, r = 0.01 + 0.07 * ((streak * 37) % 150) / 150.0;
        for (int k = 0; k < 40; ++k) {
            const double t = a + 0.12 * k;
            const double z = streak % 3 == 0 ? 0.01 : -0.05 + 0.0025 * k;
            const int kind = (streak * 40 + k) % 29;
            s << r * std::cos(t) << " " << r * std::sin(t) << " " << z << " ";
            if (kind == 3) s << "-1";
            else if (kind == 17) s << "nan";
            else s << 3.0 * ((streak + k) % 40) / 39.0;
            s << "\n";
        }
        s << "\n";
    }
    s << "\n-0.0855 -0.1021 0 2.0\n-0.045 -0.1021 0 0.5\n\n0.07 0.09 0 -1\n\n\n";
    return s.str();
}

struct View {
    const char* name;
    float rotX, rotZ, panX, panY, zoom;
    int polygonMode;
};
const View VIEWS[] = {
    {"the view at start-up", 0, 0, 0, 0, 0, GL_FILL},
    {"turned", -60, 30, 0, 0, 0, GL_FILL},
    {"nearer and panned", -20, 75, 0.01f, -0.01f, 0.8f, GL_FILL},
    {"turned, wire-frame", -60, 30, 0, 0, 0, GL_LINE},
};

void PrintTo(const View& v, std::ostream* out) { *out << v.name; }

void setView(const View& v)
{
    viewRotX = v.rotX;
    viewRotZ = v.rotZ;
    viewPanX = v.panX;
    viewPanY = v.panY;
    viewZoom = v.zoom;
    polygonMode = v.polygonMode;
    glPolygonMode(GL_FRONT_AND_BACK, static_cast<GLenum>(v.polygonMode));
}

// The picture of frame drawn point by point or from arrays.
Picture picture(int frame, bool fast)
{
    currentFrame = frame;
    fastDraw = fast;
    display();
    fastDraw = false;
    return grabWindow();
}

// For every pixel, whether a point of frame lies within NEAR_A_POINT of its
// centre in the current view (the matrices display() sets up).
std::vector<bool> nearPoints(int frame)
{
    glPushMatrix();
    glLoadIdentity();
    glTranslatef(viewPanX, viewPanY, viewZoom - 2.0f);
    glRotatef(viewRotX, 1, 0, 0);
    glRotatef(viewRotZ, 0, 0, 1);
    double modelview[16], projection[16];
    int viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
    glPopMatrix();
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::vector<bool> near(static_cast<size_t>(WIDTH) * HEIGHT, false);
    for (size_t i = 0; i < frameX[frame].size(); ++i) {
        double wx, wy, wz;
        gluProject(float(frameX[frame][i]), float(frameY[frame][i]), float(frameZ[frame][i]), modelview, projection,
                   viewport, &wx, &wy, &wz);
        for (int y = int(std::floor(wy - NEAR_A_POINT)); y <= int(std::ceil(wy + NEAR_A_POINT)); ++y)
            for (int x = int(std::floor(wx - NEAR_A_POINT)); x <= int(std::ceil(wx + NEAR_A_POINT)); ++x)
                if (x >= 0 && y >= 0 && x < WIDTH && y < HEIGHT && std::fabs(x + 0.5 - wx) <= NEAR_A_POINT &&
                    std::fabs(y + 0.5 - wy) <= NEAR_A_POINT)
                    near[static_cast<size_t>(y) * WIDTH + x] = true;
    }
    return near;
}

std::string describe(const Rgb& c)
{
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

bool same(const Rgb& a, const Rgb& b)
{
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

struct Differences {
    long away = 0;            // pixels away from every point that differ
    long near = 0;            // pixels near a point that differ
    long nearPixels = 0;      // pixels near a point
    long segmentPixels = 0;   // pixels away from the points that the tracers change
    std::string firstAway;    // where the first of the first kind is
};

// standard and fast: a frame drawn both ways; without: the same view with no tracers.
Differences compare(const Picture& standard, const Picture& fast, const Picture& without,
                    const std::vector<bool>& near)
{
    Differences d;
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const Rgb s = standard.at(x, y), f = fast.at(x, y);
            const bool isNear = near[static_cast<size_t>(y) * WIDTH + x];
            d.nearPixels += isNear;
            if (!isNear && !same(s, without.at(x, y))) ++d.segmentPixels;
            if (same(s, f)) continue;
            if (isNear) {
                ++d.near;
            } else if (d.away++ == 0) {
                d.firstAway = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") from the bottom: " +
                              describe(s) + " point by point, " + describe(f) + " from arrays";
            }
        }
    return d;
}

// The window, the fixture and a view.
class FastDrawWindow : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Both suites share the process's one window.
        static bool open = false;
        if (!open) openTestWindow(WIDTH, HEIGHT);
        open = true;
    }

    void SetUp() override
    {
        releaseTracerArrays();
        const ReadResult r = readStreaklineBytes(fixture());
        ASSERT_TRUE(r.store.arraysAgree);
        ASSERT_EQ(frameCount, 2);
        curveT = {0.0, 1.0};
        curveZ = {0.01, 0.03};
        setView(VIEWS[0]);
    }
    void TearDown() override
    {
        setView(VIEWS[0]);
        releaseTracerArrays();
    }
};

class FastDrawPicture : public FastDrawWindow, public testing::WithParamInterface<View> {
protected:
    void SetUp() override
    {
        FastDrawWindow::SetUp();
        setView(GetParam());
    }
};

}  // namespace

TEST_P(FastDrawPicture, DiffersFromThePictureDrawnPointByPointOnlyNearThePoints)
{
    const Picture without = picture(2, false);
    for (int frame : {0, 1, 2}) {
        const Picture standard = picture(frame, false);
        const Picture fast = picture(frame, true);
        const Differences d = compare(standard, fast, without, nearPoints(frame));
        EXPECT_EQ(d.away, 0) << "frame " << frame << ": " << d.away << " pixels away from the points differ, the first "
                             << d.firstAway;
        std::printf("%s, frame %d: %ld of %ld pixels near the points differ, none of the other %ld, of which the "
                    "tracers change %ld\n",
                    GetParam().name, frame, d.near, d.nearPixels, long(WIDTH) * HEIGHT - d.nearPixels,
                    d.segmentPixels);
        if (frame != 0) continue;
        const double share = double(d.near) / double(d.nearPixels);
        EXPECT_LE(share, MOST_DIFFERING_NEAR_POINTS)
            << d.near << " of the " << d.nearPixels << " pixels near a point differ";
        EXPECT_GT(d.segmentPixels, 5000) << "too few segment pixels away from the points to judge by";
    }
}

TEST_P(FastDrawPicture, AFrameThatGrowsIsDrawnWithItsNewPoints)
{
    picture(0, true);
    // A streak of its own across the window's upper part, where nothing else lies.
    for (int k = 0; k < 12; ++k) {
        frameStreakNo[0].push_back(frameStreakNo[0].back() + (k == 0));
        frameX[0].push_back(-0.06 + 0.01 * k);
        frameY[0].push_back(0.085);
        frameZ[0].push_back(0.0);
        frameValue[0].push_back(k % 5 == 2 ? -1.0 : 0.25 * k);
    }
    const Picture standard = picture(0, false);
    const Picture fast = picture(0, true);
    const Differences d = compare(standard, fast, picture(2, false), nearPoints(0));
    EXPECT_EQ(d.away, 0) << d.away << " pixels away from the points differ, the first " << d.firstAway;
}

INSTANTIATE_TEST_SUITE_P(Views, FastDrawPicture, testing::ValuesIn(VIEWS), [](const auto& p) {
    std::string name;
    for (const char* c = p.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

namespace {

// The state that what is drawn after the tracers reads.
struct TracerAftermath {
    std::array<float, 4> colour;
    bool vertexArray, colourArray, normalArray, textureArray, pointSmooth, lighting, depthTest, blend;
    float pointSize, lineWidth;
    int matrixMode;

    bool operator==(const TracerAftermath&) const = default;
};

TracerAftermath aftermath()
{
    TracerAftermath a{};
    glGetFloatv(GL_CURRENT_COLOR, a.colour.data());
    a.vertexArray = glIsEnabled(GL_VERTEX_ARRAY);
    a.colourArray = glIsEnabled(GL_COLOR_ARRAY);
    a.normalArray = glIsEnabled(GL_NORMAL_ARRAY);
    a.textureArray = glIsEnabled(GL_TEXTURE_COORD_ARRAY);
    a.pointSmooth = glIsEnabled(GL_POINT_SMOOTH);
    a.lighting = glIsEnabled(GL_LIGHTING);
    a.depthTest = glIsEnabled(GL_DEPTH_TEST);
    a.blend = glIsEnabled(GL_BLEND);
    glGetFloatv(GL_POINT_SIZE, &a.pointSize);
    glGetFloatv(GL_LINE_WIDTH, &a.lineWidth);
    glGetIntegerv(GL_MATRIX_MODE, &a.matrixMode);
    return a;
}

std::string describe(const TracerAftermath& a)
{
    std::ostringstream s;
    s << "colour (" << a.colour[0] << ", " << a.colour[1] << ", " << a.colour[2] << ", " << a.colour[3]
      << "), arrays vertex " << a.vertexArray << " colour " << a.colourArray << " normal " << a.normalArray
      << " texture " << a.textureArray << ", point smooth " << a.pointSmooth << ", lighting " << a.lighting
      << ", depth test " << a.depthTest << ", blend " << a.blend << ", point size " << a.pointSize
      << ", line width " << a.lineWidth << ", matrix mode " << a.matrixMode;
    return s.str();
}

// The tracers of frame as the picture draws them, then a square that takes
// the current colour, lit as the stirrer and vessel are; returns the state
// between the two and the picture.
std::pair<TracerAftermath, Picture> tracersThenSquare(int frame, bool fast)
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    glTranslatef(0, 0, -2);
    glColor3ub(0, 0, 0);  // as the label leaves it
    glLineWidth(1);
    glPointSize(3);
    glDisable(GL_LIGHTING);
    fastDraw = fast;
    drawFrameTracers(frame);
    fastDraw = false;
    const TracerAftermath state = aftermath();
    glEnable(GL_LIGHTING);
    glBegin(GL_QUADS);
    glNormal3f(0, 0, 1);
    for (const auto& [x, y] : {std::pair{0.05f, -0.1f}, {0.08f, -0.1f}, {0.08f, -0.07f}, {0.05f, -0.07f}})
        glVertex3f(x, y, 0.02f);
    glEnd();
    glPopMatrix();
    return {state, grabWindow()};
}

}  // namespace

TEST_F(FastDrawWindow, TheTracersLeaveTheStateAsWhenDrawnPointByPoint)
{
    for (int frame : {0, 1, 2}) {
        const auto [standardState, standard] = tracersThenSquare(frame, false);
        const auto [fastState, fast] = tracersThenSquare(frame, true);
        EXPECT_TRUE(standardState == fastState) << "frame " << frame << ": point by point " << describe(standardState)
                                                << "; from arrays " << describe(fastState);
        EXPECT_EQ(compare(standard, fast, standard, nearPoints(frame)).away, 0) << "frame " << frame;
    }
    // The full pictures after a frame drawn from arrays: the stirrer and
    // vessel as ever.
    picture(0, true);
    const Picture empty = picture(2, false), emptyAfterFast = picture(2, true);
    EXPECT_EQ(compare(empty, emptyAfterFast, empty, nearPoints(2)).away, 0) << "the empty frame";
}

// Each picture from arrays has the builder make those of the frame the loop
// shows next (after its last frame, frame 0), and the next picture takes
// them as they are, instead of making them on the drawing thread.
TEST_F(FastDrawWindow, EachPictureHasTheNextFramesArraysMadeAhead)
{
    for (const auto& [shown, next] : {std::pair{0, 1}, std::pair{1, 0}}) {
        picture(shown, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!tracerArraysReady(next) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(tracerArraysReady(next)) << "after a picture of frame " << shown << ", frame " << next
                                             << " was not made ahead";
        const TracerArrayCounts before = tracerArrayCounts();
        picture(next, true);
        EXPECT_EQ(tracerArrayCounts().prepared, before.prepared + 1) << "frame " << next;
        EXPECT_EQ(tracerArrayCounts().madeHere, before.madeHere) << "frame " << next << " made again";
    }
}
