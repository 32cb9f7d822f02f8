// The real viewer on its own X server, steered by real X input (xdotool):
// playing, pausing, stepping, resetting, wire-frame, the three drags, hiding
// the window, and quitting.  What it shows is read from screenshots: one
// tracer point whose colour names its frame, at a position that a model of
// the view transform and projection predicts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const int WIDTH = 450, HEIGHT = 550;  // the viewer's window, pixels
const int FRAMES = 6;                 // frames with a point; frame 6 is the empty trailing one

// The probe point of every frame, in scene units, just below the vessel's lid
// and clear of the stirrer, whose blade stays below z = 0.02 at height 0.
const double PX = 0.03, PY = 0.02, PZ = 0.05;

// Frame k's point has the value k / 5, so its colour is the ramp at n = k / 5.
const double RAMP[FRAMES][3] = {{0, 0, 1},     {0, 0.913, 1}, {0, 1, 0.603},
                                {0.603, 1, 0}, {1, 0.913, 0}, {1, 0, 0}};

std::string fixture()
{
    std::string s = "# dt: 0.1 T: -2.0\n";
    char line[128];
    for (int k = 0; k < FRAMES; ++k) {
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f %.3f\n\n\n", PX, PY, PZ, k / 5.0);
        s += line;
    }
    return s;
}

struct View {
    double rotX = 0, rotZ = 0, panX = 0, panY = 0, zoom = 0;
};

struct Pixel {
    int x, y;  // column, row from the top
};

// Where the probe point lands: turned about z, then about x, moved by pan and
// zoom, seen through a 6 degree perspective in a 450 x 550 viewport.
Pixel project(const View& v)
{
    const double deg = M_PI / 180;
    const double cz = std::cos(v.rotZ * deg), sz = std::sin(v.rotZ * deg);
    const double x1 = PX * cz - PY * sz, y1 = PX * sz + PY * cz, z1 = PZ;
    const double cx = std::cos(v.rotX * deg), sx = std::sin(v.rotX * deg);
    const double y2 = y1 * cx - z1 * sx, z2 = y1 * sx + z1 * cx;
    const double ex = x1 + v.panX, ey = y2 + v.panY, ez = z2 + v.zoom - 2;
    const double f = 1 / std::tan(3 * deg), aspect = double(WIDTH) / HEIGHT;
    const double wx = (f / aspect * ex / -ez + 1) / 2 * WIDTH;
    const double wy = (f * ey / -ez + 1) / 2 * HEIGHT;
    return {static_cast<int>(std::floor(wx)), HEIGHT - 1 - static_cast<int>(std::floor(wy))};
}

// The colour of frame k's point as seen: through the lid, white at alpha 0.2,
// unless the surfaces are drawn as wire-frame.
bool showsFrame(const Image& img, Pixel p, int k, bool wireFrame = false)
{
    if (img.empty() || p.x < 0 || p.y < 0 || p.x >= img.width || p.y >= img.height) return false;
    for (int c = 0; c < 3; ++c) {
        const double want = wireFrame ? RAMP[k][c] : 0.8 * RAMP[k][c] + 0.2;
        if (std::abs(img.at(p.x, p.y, c) - want * 255) > 4) return false;
    }
    return true;
}

// The frame whose point shows at p, or -1.
int frameAt(const Image& img, Pixel p, bool wireFrame = false)
{
    for (int k = 0; k < FRAMES; ++k)
        if (showsFrame(img, p, k, wireFrame)) return k;
    return -1;
}

std::string describe(const Image& img, Pixel p)
{
    if (img.empty()) return "no screenshot";
    char s[96];
    std::snprintf(s, sizeof s, "pixel (%d, %d) is %d %d %d", p.x, p.y, img.at(p.x, p.y, 0), img.at(p.x, p.y, 1),
                  img.at(p.x, p.y, 2));
    return s;
}

const double IDLE_CPU = 0.06;  // seconds per half second: the loop sleeps
const double BUSY_CPU = 0.1;   // seconds per half second: frames are drawn

class Interaction : public testing::Test {
protected:
    void SetUp() override
    {
        writeFile(dir_.file("streaks.dat"), fixture());
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0\n");
        viewer_ = std::make_unique<ViewerRun>(dir_.path(), std::vector<std::string>{"streaks.dat"});
        ASSERT_FALSE(viewer_->window().empty()) << viewer_->process().err();
    }

    Image shot() { return screenshot(viewer_->x(), viewer_->window()); }

    // Presses the keys, given as xdotool names separated by blanks, in turn.
    void key(const std::string& keys)
    {
        std::vector<std::string> argv{"xdotool", "key", "--window", viewer_->window()};
        std::istringstream names(keys);
        for (std::string name; names >> name;) argv.push_back(name);
        RunResult r = runOnDisplay(viewer_->x(), argv);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << "xdotool key " << keys << ": " << r.err;
    }

    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        RunResult r = runOnDisplay(viewer_->x(), args);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    }

    // A drag with button from (x0, y0) by (dx, dy), in `steps` motion events.
    void drag(int button, int x0, int y0, int dx, int dy, int steps = 4)
    {
        const std::string b = std::to_string(button);
        xdotool({"mousemove", "--sync", std::to_string(x0), std::to_string(y0), "mousedown", b});
        for (int i = 1; i <= steps; ++i)
            xdotool({"mousemove", "--sync", std::to_string(x0 + dx * i / steps), std::to_string(y0 + dy * i / steps)});
        xdotool({"mouseup", b});
    }

    // Waits until the screenshot satisfies the condition; the last one tried.
    Image waitFor(const std::function<bool(const Image&)>& condition, std::chrono::milliseconds timeout = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        Image img;
        do {
            img = shot();
            if (condition(img)) return img;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return img;
    }

    // Processor time the viewer uses in half a second: near 0 while no idle
    // callback is installed, since the event loop then sleeps.
    double busy()
    {
        const double before = cpuSeconds(viewer_->process().pid());
        std::this_thread::sleep_for(500ms);
        return cpuSeconds(viewer_->process().pid()) - before;
    }

    // Pauses with a frame step and returns the frame then shown.  A slow
    // viewer (sanitized, under load) may handle the key well after it was
    // sent, and until then a playing viewer goes on changing frames; so the
    // test waits for the step, not a fixed time: for another frame than the
    // one before the key, then for the event loop to sleep, as it does once
    // the step has paused the frames.
    int stepAndRead(const std::string& arrow, Pixel at)
    {
        const int before = frameAt(shot(), at);
        key(arrow);
        waitFor([&](const Image& i) {
            const int k = frameAt(i, at);
            return k >= 0 && k != before;
        }, 3s);
        for (int tries = 0; tries < 10 && busy() >= IDLE_CPU; ++tries) {
        }
        return frameAt(waitFor([&](const Image& i) { return frameAt(i, at) >= 0; }, 3s), at);
    }

    TempDir dir_;
    std::unique_ptr<ViewerRun> viewer_;
};

}  // namespace

TEST_F(Interaction, FramesAdvanceByThemselvesAndPPausesAndResumes)
{
    const Pixel at = project({});
    // Playing: every frame's point shows up at the probe in turn.
    std::vector<bool> seen(FRAMES, false);
    waitFor([&](const Image& i) {
        const int k = frameAt(i, at);
        if (k >= 0) seen[k] = true;
        return std::count(seen.begin(), seen.end(), true) >= 3;
    });
    EXPECT_GE(std::count(seen.begin(), seen.end(), true), 3) << "frames do not advance";
    EXPECT_GT(busy(), BUSY_CPU);

    key("p");
    std::this_thread::sleep_for(200ms);
    const Image paused = shot();
    EXPECT_LT(busy(), IDLE_CPU) << "paused viewer still draws";
    EXPECT_EQ(shot(), paused) << "picture changes while paused";

    key("p");
    EXPECT_GT(busy(), BUSY_CPU) << "p did not resume";
    const Image moved = waitFor([&](const Image& i) { return !(i == paused); });
    EXPECT_FALSE(moved == paused) << "picture does not change after resuming";
}

TEST_F(Interaction, UpAndDownStepOneFrameAndPause)
{
    const Pixel at = project({});
    const int first = stepAndRead("Up", at);
    ASSERT_GE(first, 0) << describe(shot(), at);
    EXPECT_LT(busy(), IDLE_CPU) << "a frame step does not pause";
    int k = first;
    for (int i = 0; i < FRAMES + 1; ++i) {  // up wraps from frame 5 to 0
        const int next = stepAndRead("Up", at);
        EXPECT_EQ(next, (k + 1) % FRAMES) << "up from frame " << k;
        k = next;
    }
    if (k == 0) k = stepAndRead("Up", at);  // down from 0 is the empty trailing frame, tested below
    EXPECT_EQ(stepAndRead("Down", at), k - 1) << "down from frame " << k;
    EXPECT_LT(busy(), IDLE_CPU);
}

TEST_F(Interaction, DownFromFrameZeroShowsTheEmptyTrailingFrame)
{
    const Pixel at = project({});
    int k = stepAndRead("Up", at);
    ASSERT_GE(k, 0);
    while (k != 0) k = stepAndRead("Up", at);
    key("Down");
    const Image img = waitFor([&](const Image& i) { return frameAt(i, at) < 0; }, 3s);
    EXPECT_EQ(frameAt(img, at), -1) << "frame 6 holds no point; " << describe(img, at);
    EXPECT_EQ(stepAndRead("Down", at), FRAMES - 1);
}

TEST_F(Interaction, SpaceSwitchesToWireFrameAndBack)
{
    const Pixel at = project({});
    ASSERT_GE(stepAndRead("Up", at), 0);
    const int k = frameAt(shot(), at);
    key("space");
    Image wire = waitFor([&](const Image& i) { return showsFrame(i, at, k, true); }, 3s);
    EXPECT_TRUE(showsFrame(wire, at, k, true)) << "no lid blended over the point in wire-frame; "
                                                << describe(wire, at);
    key("space");
    Image filled = waitFor([&](const Image& i) { return showsFrame(i, at, k); }, 3s);
    EXPECT_TRUE(showsFrame(filled, at, k)) << describe(filled, at);
}

struct DragCase {
    const char* name;
    int button;
    int dx, dy;  // pixels
    View view;   // what the drag should leave
};

TEST_F(Interaction, DragsRotateZoomAndPan)
{
    const DragCase cases[] = {
        {"left drag rotates", 1, 40, 0, View{0, -40, 0, 0, 0}},
        {"middle drag zooms", 2, 0, 10, View{0, -40, 0, 0, 0.1}},
        {"right drag pans", 3, -15, 10, View{0, -40, -0.03, -0.02, 0.1}},
    };
    ASSERT_GE(stepAndRead("Up", project({})), 0);
    const int k = frameAt(shot(), project({}));
    for (const auto& c : cases) {
        const Pixel before = project({});
        drag(c.button, 200, 300, c.dx, c.dy);
        const Pixel want = project(c.view);
        const Image img = waitFor([&](const Image& i) { return showsFrame(i, want, k); }, 3s);
        EXPECT_TRUE(showsFrame(img, want, k)) << c.name << ": point expected at (" << want.x << ", " << want.y
                                              << "), " << describe(img, want);
        EXPECT_FALSE(want.x == before.x && want.y == before.y) << c.name;
    }
}

TEST_F(Interaction, RResetsTheViewButNotTheZoom)
{
    ASSERT_GE(stepAndRead("Up", project({})), 0);
    const int k = frameAt(shot(), project({}));
    key("Left Left Left ctrl+Down alt+Left alt+Down");
    const View turned{0, -15, -0.05, -0.05, 0.05};
    Image img = waitFor([&](const Image& i) { return showsFrame(i, project(turned), k); }, 3s);
    ASSERT_TRUE(showsFrame(img, project(turned), k)) << describe(img, project(turned));

    key("r");
    // r shows frame 0 again and leaves the play state as it was (paused).
    const View reset{0, 0, 0, 0, 0.05};
    img = waitFor([&](const Image& i) { return showsFrame(i, project(reset), 0); }, 3s);
    EXPECT_TRUE(showsFrame(img, project(reset), 0)) << describe(img, project(reset));
    EXPECT_FALSE(showsFrame(img, project({}), 0)) << "zoom was reset";
    EXPECT_LT(busy(), IDLE_CPU);
}

TEST_F(Interaction, HidingTheWindowStopsTheFramesUnlessPausedShowingResumes)
{
    EXPECT_GT(busy(), BUSY_CPU);
    xdotool({"windowunmap", "--sync", viewer_->window()});
    EXPECT_LT(busy(), IDLE_CPU) << "frames go on while the window is hidden";
    xdotool({"windowmap", "--sync", viewer_->window()});
    EXPECT_GT(busy(), BUSY_CPU) << "frames do not resume when the window shows again";

    key("p");
    xdotool({"windowunmap", "--sync", viewer_->window()});
    xdotool({"windowmap", "--sync", viewer_->window()});
    EXPECT_LT(busy(), IDLE_CPU) << "showing the window resumed a paused animation";
}

TEST_F(Interaction, QEndsTheViewerWithStatusZeroUpperCaseQDoesNot)
{
    key("Q");
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(viewer_->process().running()) << "Q ended the viewer";
    // q ends the viewer on the key press, so the release may find no window.
    runOnDisplay(viewer_->x(), {"xdotool", "key", "--window", viewer_->window(), "q"});
    RunResult r = viewer_->process().wait(10s);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST_F(Interaction, EscapeEndsTheViewerWithStatusZero)
{
    runOnDisplay(viewer_->x(), {"xdotool", "key", "--window", viewer_->window(), "Escape"});
    RunResult r = viewer_->process().wait(10s);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
}
