// Pixels of the pictures that display draws for a small streakline file, in
// a real GLUT window on Mesa: background, tracer colours, streak segments,
// stirrer and vessel, wire-frame outlines and the time label.  Expected
// colours come from a model of the fixed-function pipeline written here
// (lighting by one directional light, blending); positions from gluProject
// with the projection and view the picture should use.
#include <GL/freeglut.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "state/viewer_state.h"
#include "data/control_curve.h"
#include "data/frame_store.h"
#include "process.h"
#include "render/frame_renderer.h"
#include "store_snapshot.h"
#include "viewer_run.h"
#include "viewer_window.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr int WIDTH = 450;   // window, pixels
constexpr int HEIGHT = 550;

// 8 bits per channel: half a level of quantisation on each side, plus a
// level for the rounding of Mesa's lighting, interpolation and blending.
constexpr double TOLERANCE = 2.0;  // levels of 255

// The fixture: values from 1 (blue) to 3 (red), -1 for no value.  Frame 0
// (t = 0) holds streaks outside the vessel at y = 0.09 and one point inside;
// frame 1 (t = 0.25) a streak across the label at the window's bottom.
// The stirrer turns -45 degrees per 0.25 s (period 2, header -2).
const std::string STREAKS =
    "# dt: 0.25 T: -2\n"
    "-0.07 0.09 0 1.0\n"      // blue, green, red, joined
    "-0.04 0.09 0 2.0\n"
    "-0.01 0.09 0 3.0\n"
    "\n"
    "-0.006 0.09 0 -1\n"      // a new streak 10 pixels on: no segment between
    "0.02 0.09 0 -1\n"        // ends without a value: all in the no-value colour
    "0.05 0.09 0 3.0\n"       // from the clamped ramp colour of -1 (blue) to red
    "\n"
    "0.07 0.09 0 2.5\n"       // a streak of one point: yellow
    "\n"
    "0.03 0.03 0 1.5\n"       // inside the vessel: cyan under the lid
    "\n"
    "\n"
    "-0.0855 -0.1021 0 2.0\n"  // green, across the label
    "-0.045 -0.1021 0 2.0\n";

// The stirrer's height: 0.01 at t = 0, rising by 0.02 per second.
const std::vector<double> CURVE_T = {0.0, 1.0};
const std::vector<double> CURVE_Z = {0.01, 0.03};

struct Colour {
    double r, g, b;  // 0 ... 1
};

const Colour WHITE{1, 1, 1};
const Colour NO_VALUE{0, 0.5, 1};
const Colour BLUE{0, 0, 1};
const Colour GREEN{0, 1, 0};
const Colour RED{1, 0, 0};
const Colour YELLOW{1, 1, 0};
const Colour CYAN{0, 1, 1};

Colour mix(const Colour& a, const Colour& b, double t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Fixed-function lighting with GL's defaults and the viewer's light: global
// ambient 0.2, light 0 diffuse white from the eye direction (1, 1, 4), no
// specular; the material is the current colour.  normal in eye coordinates.
Colour lit(const Colour& material, std::array<double, 3> normal)
{
    const double length = std::sqrt(18.0);
    const double diffuse = std::max(0.0, (normal[0] + normal[1] + 4.0 * normal[2]) / length);
    auto channel = [&](double m) { return std::min(1.0, 0.2 * m + diffuse * m); };
    return {channel(material.r), channel(material.g), channel(material.b)};
}

Colour blend(const Colour& source, double alpha, const Colour& destination)
{
    return mix(destination, source, alpha);
}

// The vessel is white with alpha 0.2; its lid faces the eye in the top view,
// its floor away from it.
const Colour LID = lit(WHITE, {0, 0, 1});
const Colour FLOOR = lit(WHITE, {0, 0, -1});
Colour underLid(const Colour& c) { return blend(LID, 0.2, c); }
const Colour EMPTY_VESSEL = underLid(blend(FLOOR, 0.2, WHITE));
// The red stirrer lit from in front, and the front of its blade seen through the lid.
const Colour STIRRER_FRONT = lit(RED, {0, 0, 1});

struct WindowPoint {
    double x, y;  // window pixels from the lower-left corner
};

// Where a scene point lands, for the view rotated by rotX about x.
WindowPoint project(double x, double y, double z, double rotX = 0.0)
{
    // Projection of a 450 x 550 window, written out from gluPerspective's
    // definition (6 degrees, near 0.5, far 10).
    const double f = 1.0 / std::tan(3.0 * M_PI / 180.0), n = 0.5, far = 10.0;
    const double projection[16] = {f * HEIGHT / WIDTH, 0, 0, 0, 0, f, 0, 0, 0, 0, (far + n) / (n - far), -1,
                                   0, 0, 2 * far * n / (n - far), 0};
    // The view: moved 2 from the eye, turned by rotX about x.
    const double c = std::cos(rotX * M_PI / 180.0), s = std::sin(rotX * M_PI / 180.0);
    const double modelview[16] = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, -2, 1};
    const int viewport[4] = {0, 0, WIDTH, HEIGHT};
    double wx, wy, wz;
    gluProject(x, y, z, modelview, projection, viewport, &wx, &wy, &wz);
    return {wx, wy};
}

std::string describe(const Rgb& c)
{
    std::ostringstream s;
    s << "(" << c.r << ", " << c.g << ", " << c.b << ")";
    return s.str();
}

std::string describe(const Colour& c)
{
    std::ostringstream s;
    s << "(" << c.r * 255 << ", " << c.g * 255 << ", " << c.b * 255 << ")";
    return s.str();
}

bool near(const Rgb& observed, const Colour& expected, double tolerance)
{
    return std::fabs(observed.r - expected.r * 255) <= tolerance && std::fabs(observed.g - expected.g * 255) <= tolerance &&
           std::fabs(observed.b - expected.b * 255) <= tolerance;
}

// One pixel of a picture, at the pixel that holds a scene point.
struct Probe {
    const char* name;
    double x, y, z;  // scene point
    Colour expected;
    double extraTolerance = 0;  // where the colour runs along a segment
};

void expectProbes(const Picture& picture, const std::vector<Probe>& probes, double rotX, const std::string& what)
{
    for (const Probe& p : probes) {
        const WindowPoint w = project(p.x, p.y, p.z, rotX);
        const int px = static_cast<int>(std::floor(w.x)), py = static_cast<int>(std::floor(w.y));
        const Rgb observed = picture.at(px, py);
        EXPECT_TRUE(near(observed, p.expected, TOLERANCE + p.extraTolerance))
            << what << ", " << p.name << " at scene (" << p.x << ", " << p.y << ", " << p.z << "), pixel (" << px
            << ", " << py << "): expected " << describe(p.expected) << ", observed " << describe(observed);
    }
}

// Along a segment of length in pixels whose ends differ by at most 1 in a
// channel, a pixel centre half a pixel off the exact point changes its colour
// by this much.
double alongSegment(double fromX, double toX)
{
    const WindowPoint a = project(fromX, 0.09, 0), b = project(toX, 0.09, 0);
    return 255.0 * 0.75 / std::fabs(b.x - a.x);
}

// The stirrer's blade at its mid-length, on its top face, for a turn of
// angleDegrees from its rest direction -x and the height h.
Probe bladeProbe(const char* name, double angleDegrees, double h, const Colour& expected)
{
    const double a = (180.0 + angleDegrees) * M_PI / 180.0;
    return {name, 0.03 * std::cos(a), 0.03 * std::sin(a), h + 0.02, expected};
}

class PictureTest : public testing::Test {
protected:
    static void SetUpTestSuite() { openTestWindow(WIDTH, HEIGHT); }

    void SetUp() override
    {
        load(STREAKS);
        curveT = CURVE_T;
        curveZ = CURVE_Z;
    }

    static void load(const std::string& streaks)
    {
        const ReadResult r = readStreaklineBytes(streaks);
        ASSERT_TRUE(r.store.arraysAgree);
        viewRotX = viewRotZ = viewPanX = viewPanY = viewZoom = 0;
    }

    // The picture of a frame, in the view turned by rotX about x.
    static Picture render(int frame, float rotX = 0)
    {
        currentFrame = frame;
        viewRotX = rotX;
        display();
        viewRotX = 0;
        return grabWindow();
    }

    // The label text as drawn straight with the bitmap font, black at (2, 2)
    // on the white background, for comparison with what display draws.
    static Picture referenceLabel(const std::string& text)
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, WIDTH, 0, HEIGHT, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glDisable(GL_LIGHTING);
        glColor3f(0, 0, 0);
        glRasterPos2i(2, 2);
        for (char c : text) glutBitmapCharacter(GLUT_BITMAP_8_BY_13, c);
        glEnable(GL_LIGHTING);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glutSwapBuffers();
        return grabWindow();
    }
};

// The label's corner of the window: 8 x 13 glyphs from (2, 2), with room.
constexpr int LABEL_BOX_WIDTH = 200;
constexpr int LABEL_BOX_HEIGHT = 24;

// Empty when the label corner of both pictures is equal, else the first difference.
std::string compareLabelCorner(const Picture& expected, const Picture& actual)
{
    for (int y = 0; y < LABEL_BOX_HEIGHT; ++y)
        for (int x = 0; x < LABEL_BOX_WIDTH; ++x) {
            const Rgb e = expected.at(x, y), a = actual.at(x, y);
            if (std::abs(e.r - a.r) > TOLERANCE || std::abs(e.g - a.g) > TOLERANCE || std::abs(e.b - a.b) > TOLERANCE)
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " + describe(e) +
                       ", observed " + describe(a);
        }
    return "";
}

int blackPixels(const Picture& p)
{
    int n = 0;
    for (int y = 0; y < LABEL_BOX_HEIGHT; ++y)
        for (int x = 0; x < LABEL_BOX_WIDTH; ++x) {
            const Rgb c = p.at(x, y);
            if (c.r <= TOLERANCE && c.g <= TOLERANCE && c.b <= TOLERANCE) ++n;
        }
    return n;
}

// What frame 0 of the fixture shows in the initial view, at t = 0: the
// stirrer unturned at the height 0.01.
std::vector<Probe> frameZeroProbes()
{
    const double midBlueGreen = alongSegment(-0.07, -0.04);
    const double midLast = alongSegment(0.02, 0.05);
    return {
        {"background, upper right", 0.084, 0.103, 0, WHITE},
        {"background, lower right", 0.084, -0.095, 0, WHITE},
        {"background, left of the vessel", -0.075, 0.0, 0, WHITE},
        {"point of value 1 (valueMin)", -0.07, 0.09, 0, BLUE},
        {"point of value 2", -0.04, 0.09, 0, GREEN},
        {"point of value 3 (valueMax)", -0.01, 0.09, 0, RED},
        {"segment from blue to green, midway", -0.055, 0.09, 0, mix(BLUE, GREEN, 0.5), midBlueGreen},
        {"segment from green to red, a quarter on", -0.0325, 0.09, 0, mix(GREEN, RED, 0.25), midBlueGreen},
        {"gap between two streaks 10 pixels apart", -0.008, 0.09, 0, WHITE},
        {"point without a value", -0.006, 0.09, 0, NO_VALUE},
        {"segment ending without a value, midway", 0.007, 0.09, 0, NO_VALUE},
        {"point without a value, second", 0.02, 0.09, 0, NO_VALUE},
        {"segment from no value to red, midway", 0.035, 0.09, 0, mix(BLUE, RED, 0.5), midLast},
        {"segment from no value to red, a quarter on", 0.0275, 0.09, 0, mix(BLUE, RED, 0.25), midLast},
        {"gap after a streak's last point", 0.06, 0.09, 0, WHITE},
        {"streak of one point", 0.07, 0.09, 0, YELLOW},
        {"point inside the vessel, seen through the lid", 0.03, 0.03, 0, underLid(CYAN)},
        {"vessel between point and stirrer: floor and lid over white", 0.035, -0.01, 0.06, EMPTY_VESSEL},
        {"top of the shaft, above the lid", 0.0, 0.0, 0.07, STIRRER_FRONT},
        bladeProbe("blade unturned, seen through the lid", 0, 0.01, underLid(STIRRER_FRONT)),
        bladeProbe("no blade where it would be turned by -45 degrees", -45, 0.01, EMPTY_VESSEL),
    };
}

}  // namespace

TEST_F(PictureTest, FrameZeroShowsTracersInTheirColoursTheStirrerAndTheVessel)
{
    expectProbes(render(0), frameZeroProbes(), 0, "frame 0");
}

TEST_F(PictureTest, TheStirrerTurnsAndRisesWithTheTime)
{
    // Frame 1: t = 0.25, a turn of 360 * 0.25 / -2 = -45 degrees, height 0.015.
    expectProbes(render(1),
                 {
                     bladeProbe("blade turned by -45 degrees", -45, 0.015, underLid(STIRRER_FRONT)),
                     bladeProbe("no blade at rest direction", 0, 0.015, EMPTY_VESSEL),
                     bladeProbe("no blade turned the other way", 45, 0.015, EMPTY_VESSEL),
                 },
                 0, "frame 1");

    // From the side (the view turned by -90 degrees about x, scene z up) the
    // shaft's top, 0.06 above the stirrer's height, stands above the vessel.
    struct Height {
        int frame;
        double h;
    };
    for (const Height s : {Height{0, 0.01}, Height{1, 0.015}}) {
        const double top = s.h + 0.06;
        const double front = -0.015;  // the shaft's side facing the eye
        expectProbes(render(s.frame, -90),
                     {
                         {"shaft just below its top", 0, front, top - 0.003, STIRRER_FRONT},
                         {"nothing just above the shaft", 0, front, top + 0.0015, WHITE},
                         {"shaft inside the vessel, seen through its wall", 0, front, 0.0, underLid(STIRRER_FRONT)},
                     },
                     -90, "side view of frame " + std::to_string(s.frame));
    }
}

TEST_F(PictureTest, AStirrerPeriodOfZeroLeavesTheStirrerUnturned)
{
    // Without the period the angle would be infinite at any time after 0.
    load("# dt: 0.25 T: 0\n\n\n");
    ASSERT_EQ(frameCount, 1);
    ASSERT_TRUE(stirrerPeriod == 0.0f);
    expectProbes(render(1),
                 {
                     bladeProbe("blade at rest direction", 0, 0.015, underLid(STIRRER_FRONT)),
                     {"top of the shaft, above the lid", 0.0, 0.0, 0.075, STIRRER_FRONT},
                 },
                 0, "frame 1 with period 0");
}

TEST_F(PictureTest, WireFrameShowsOutlinesOnly)
{
    // As the space key switches it: the variable and GL's mode together.
    polygonMode = GL_LINE;
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    const Picture lines = render(0);
    polygonMode = GL_FILL;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    const Picture filled = render(0);

    // Between the spokes (every 20 degrees from +y, so +x lies midway) and
    // rings (at half and full radius) of the disks, and inside the blade's
    // outline, nothing is filled any more; the tracers stay as they were.
    const std::vector<Probe> fill = {
        {"vessel between its lines", 0.035, 0.0, 0.06, EMPTY_VESSEL},
        {"top of the shaft between its lines", 0.011, 0.0, 0.07, STIRRER_FRONT},
        bladeProbe("blade inside its outline", 0, 0.01, underLid(STIRRER_FRONT)),
        {"tracer point", -0.04, 0.09, 0, GREEN},
    };
    std::vector<Probe> line = fill;
    for (int i = 0; i < 3; ++i) line[static_cast<size_t>(i)].expected = WHITE;
    expectProbes(filled, fill, 0, "filled");
    expectProbes(lines, line, 0, "wire frame");

    // The lines themselves, found within two pixels of where they run: a
    // spoke of the vessel's floor at 10 degrees (grey, and lighter where the
    // lid's spoke lies over it), the long edge of the blade (red).
    struct Outline {
        const char* name;
        double x, y, z;
        std::vector<Colour> candidates;
    };
    const double spoke = 10.0 * M_PI / 180.0;
    const Colour floorLine = blend(FLOOR, 0.2, WHITE);
    const Outline outlines[] = {
        {"spoke of the vessel's floor", 0.04 * std::cos(spoke), 0.04 * std::sin(spoke), -0.06,
         {floorLine, underLid(floorLine)}},
        {"long edge of the blade", -0.03, 0.005, 0.03, {RED, lit(RED, {0, 1, 0})}},
    };
    for (const Outline& o : outlines) {
        const WindowPoint w = project(o.x, o.y, o.z);
        bool found = false;
        for (int dy = -2; dy <= 2 && !found; ++dy)
            for (int dx = -2; dx <= 2 && !found; ++dx) {
                const Rgb c = lines.at(static_cast<int>(std::floor(w.x)) + dx, static_cast<int>(std::floor(w.y)) + dy);
                for (const Colour& e : o.candidates) found = found || near(c, e, TOLERANCE);
            }
        EXPECT_TRUE(found) << o.name << " near pixel (" << w.x << ", " << w.y << "): no pixel in "
                           << describe(o.candidates[0]) << " or " << describe(o.candidates[1]);
    }
}

TEST_F(PictureTest, TheLabelIsBlackAtTheLowerLeftCornerAndShowsTheTimeInDoublePrecision)
{
    // The label prints the frame index times the float time step in double
    // precision: 1000 * 0.1f reads 100.000001 although the float time is 100.
    load("# dt: 0.1 T: -2\n" + std::string(12346, '\n'));
    ASSERT_EQ(frameCount, 12345);
    struct Label {
        int frame;
        const char* text;
    };
    for (const Label l : {Label{0, "t:0.000000 s"}, Label{1000, "t:100.000001 s"}, Label{12345, "t:1234.500018 s"}}) {
        const Picture expected = referenceLabel(l.text);
        ASSERT_GT(blackPixels(expected), 40) << l.text;
        const Picture actual = render(l.frame);
        EXPECT_EQ(compareLabelCorner(expected, actual), "") << "frame " << l.frame << ", label \"" << l.text << "\"";
        EXPECT_EQ(currentTime, static_cast<float>(l.frame) * 0.1f);
    }
    EXPECT_EQ(currentTime, 1234.5f);
}

TEST_F(PictureTest, SceneGeometryCoversTheLabel)
{
    // Frame 1 has a green streak that runs across the label's glyphs.
    const Picture label = referenceLabel("t:0.250000 s");
    const Picture picture = render(1);
    const WindowPoint from = project(-0.0855, -0.1021, 0), to = project(-0.045, -0.1021, 0);
    const int row = static_cast<int>(std::floor(from.y));
    ASSERT_GT(row, 2);
    ASSERT_LT(row, 12);
    int blackUnder = 0;
    for (int x = static_cast<int>(from.x) + 3; x < static_cast<int>(to.x) - 2; ++x) {
        const Rgb l = label.at(x, row);
        if (l.r == 0 && l.g == 0 && l.b == 0) ++blackUnder;
        const Rgb c = picture.at(x, row);
        EXPECT_TRUE(near(c, GREEN, TOLERANCE)) << "segment over the label at pixel (" << x << ", " << row
                                               << "): expected " << describe(GREEN) << ", observed " << describe(c);
    }
    EXPECT_GT(blackUnder, 3) << "the segment's row should cross the glyphs";
    // Away from the segment's row and its end points the label is unchanged.
    for (int y = 0; y < LABEL_BOX_HEIGHT; ++y) {
        if (std::abs(y - row) <= 2) continue;
        for (int x = 0; x < LABEL_BOX_WIDTH; ++x) {
            const Rgb e = label.at(x, y), a = picture.at(x, y);
            ASSERT_TRUE(e.r == a.r && e.g == a.g && e.b == a.b)
                << "label pixel (" << x << ", " << y << "): expected " << describe(e) << ", observed " << describe(a);
        }
    }
}

TEST_F(PictureTest, AFrameWithoutPointsShowsOnlyLabelStirrerAndVessel)
{
    load("# dt: 0.25 T: -2\n-0.07 0.09 0 1.0\n-0.04 0.09 0 3.0\n\n\n");
    ASSERT_EQ(frameCount, 1);
    const Picture picture = render(1);
    expectProbes(picture,
                 {
                     {"no point", -0.07, 0.09, 0, WHITE},
                     {"no segment", -0.055, 0.09, 0, WHITE},
                     bladeProbe("stirrer turned by -45 degrees", -45, 0.015, underLid(STIRRER_FRONT)),
                     {"vessel", 0.035, 0.0, 0.06, EMPTY_VESSEL},
                 },
                 0, "empty frame 1");
    EXPECT_EQ(compareLabelCorner(referenceLabel("t:0.250000 s"), picture), "");
}

// The real viewer, as a user starts it, on frame 0 of the fixture alone: it
// shows t = 0 whatever frame the animation has reached.
TEST_F(PictureTest, TheRealViewerShowsThePictureOfItsFileInItsWindow)
{
    TempDir dir;
    const std::string frameZero = STREAKS.substr(0, STREAKS.find("\n\n\n") + 1);
    writeFile(dir.file("streaks.dat"), frameZero);
    writeFile(dir.file("kurve.dat"), "0 0.01\n1 0.03\n");
    ViewerRun viewer(dir.path(), {"streaks.dat"});
    ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
    // Two more pictures once the window is there and moved: the second was
    // drawn whole at the window's new place.
    const uint64_t moved = viewer.frames().swaps();
    ASSERT_TRUE(viewer.frames().awaitSwaps(moved + 2)) << viewer.frames().describe();
    RunResult shot = runOnDisplay(viewer.x(), {"import", "-window", viewer.window(), "-depth", "8", "rgb:-"});
    ASSERT_EQ(shot.exitStatus, 0) << shot.err;
    const Picture picture = pictureFromRgb(WIDTH, HEIGHT, shot.out);
    ASSERT_EQ(picture.width, WIDTH) << "screenshot of " << shot.out.size() << " bytes";

    expectProbes(picture, frameZeroProbes(), 0, "real viewer");
    EXPECT_EQ(compareLabelCorner(referenceLabel("t:0.000000 s"), picture), "");
    runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
    EXPECT_EQ(viewer.process().wait(60s).exitStatus, 0);
}
