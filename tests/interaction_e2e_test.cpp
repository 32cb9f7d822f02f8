// The real viewer on its own X server, steered by real X input (xdotool):
// playing, pausing, stepping, resetting, wire-frame, the three drags, hiding
// the window, and quitting; and a window hidden, or put out of sight, in the
// moment before it is shown.  What it shows is read from screenshots: one
// tracer point whose colour names its frame, at a position that a model of
// the view transform and projection predicts.  Whether it plays is read from
// the buffer swaps and redisplay requests it makes (frame_counter.so): none
// across a quiet second once paused or hidden, more and more while playing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "process.h"
#include "viewer_run.h"

#include <X11/Xlib.h>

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

// Where the probe point lands in the 450 x 550 window.
Pixel project(const View& v)
{
    return projectToWindow(PX, PY, PZ, v, WIDTH, HEIGHT);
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

// The viewer on the fixture, and what tells whether it plays.
class Steered : public testing::Test {
protected:
    void startViewer(const std::vector<std::string>& environment = {}, const std::vector<std::string>& preloads = {})
    {
        writeFile(dir_.file("streaks.dat"), fixture());
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0\n");
        viewer_ = std::make_unique<ViewerRun>(dir_.path(), std::vector<std::string>{"streaks.dat"}, environment,
                                              std::vector<std::string>{}, preloads);
    }

    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        RunResult r = runOnDisplay(viewer_->x(), args);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    }

    const FrameCounts& frames() { return viewer_->frames(); }

    // Frames are drawn: the viewer shows ten more pictures.
    testing::AssertionResult playing()
    {
        const uint64_t from = frames().swaps();
        if (frames().awaitSwaps(from + 10)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no 10 pictures after " << from << " within 60 s: " << frames().describe();
    }

    // The frames have stopped: a second passes in which the viewer neither
    // draws a picture nor asks for one.  A viewer that goes on playing fails
    // only after the timeout; one that stops passes a second later.
    testing::AssertionResult stopped()
    {
        if (frames().awaitQuiet()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "still drawing or asking for pictures after 60 s: " << frames().describe();
    }

    TempDir dir_;
    std::unique_ptr<ViewerRun> viewer_;
};

class Interaction : public Steered {
protected:
    void SetUp() override
    {
        startViewer();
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
    Image waitFor(const std::function<bool(const Image&)>& condition, std::chrono::milliseconds timeout = 60s)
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

    // Steps a frame with the arrow key and returns the frame then shown.  The
    // key asks for a picture; once the frames have stopped, that picture is
    // the step's.  From playing, a slow viewer (sanitized, under load) goes
    // on until it handles the key, so the frame is read only after the stop.
    int stepAndRead(const std::string& arrow, Pixel at)
    {
        const uint64_t asked = frames().redisplays();
        key(arrow);
        EXPECT_TRUE(frames().awaitRedisplays(asked + 1)) << arrow << " asked for no picture: " << frames().describe();
        EXPECT_TRUE(stopped()) << "a frame step with " << arrow << " does not pause";
        return frameAt(waitFor([&](const Image& i) { return frameAt(i, at) >= 0; }), at);
    }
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
    EXPECT_TRUE(playing());

    key("p");
    ASSERT_TRUE(stopped()) << "p did not pause";
    const Image paused = shot();
    const uint64_t swapsPaused = frames().swaps();
    EXPECT_TRUE(stopped());
    EXPECT_EQ(frames().swaps(), swapsPaused) << "paused viewer still draws";
    EXPECT_EQ(shot(), paused) << "picture changes while paused";

    key("p");
    EXPECT_TRUE(playing()) << "p did not resume";
    const Image moved = waitFor([&](const Image& i) { return !(i == paused); });
    EXPECT_FALSE(moved == paused) << "picture does not change after resuming";
}

TEST_F(Interaction, UpAndDownStepOneFrameAndPause)
{
    const Pixel at = project({});
    const int first = stepAndRead("Up", at);
    ASSERT_GE(first, 0) << describe(shot(), at);
    int k = first;
    for (int i = 0; i < FRAMES + 1; ++i) {  // up wraps from frame 5 to 0
        const int next = stepAndRead("Up", at);
        EXPECT_EQ(next, (k + 1) % FRAMES) << "up from frame " << k;
        k = next;
    }
    if (k == 0) k = stepAndRead("Up", at);  // down from 0 is the empty trailing frame, tested below
    EXPECT_EQ(stepAndRead("Down", at), k - 1) << "down from frame " << k;
}

TEST_F(Interaction, DownFromFrameZeroShowsTheEmptyTrailingFrame)
{
    const Pixel at = project({});
    int k = stepAndRead("Up", at);
    ASSERT_GE(k, 0);
    for (int i = 0; i < FRAMES && k != 0; ++i) k = stepAndRead("Up", at);
    ASSERT_EQ(k, 0) << "up did not come round to frame 0";
    key("Down");
    const Image img = waitFor([&](const Image& i) { return !i.empty() && frameAt(i, at) < 0; });
    EXPECT_EQ(frameAt(img, at), -1) << "frame 6 holds no point; " << describe(img, at);
    EXPECT_TRUE(stopped()) << "down to the trailing frame does not stay paused";
    EXPECT_EQ(stepAndRead("Down", at), FRAMES - 1);
}

TEST_F(Interaction, SpaceSwitchesToWireFrameAndBack)
{
    const Pixel at = project({});
    ASSERT_GE(stepAndRead("Up", at), 0);
    const int k = frameAt(shot(), at);
    key("space");
    Image wire = waitFor([&](const Image& i) { return showsFrame(i, at, k, true); });
    EXPECT_TRUE(showsFrame(wire, at, k, true)) << "no lid blended over the point in wire-frame; "
                                                << describe(wire, at);
    key("space");
    Image filled = waitFor([&](const Image& i) { return showsFrame(i, at, k); });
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
        const Image img = waitFor([&](const Image& i) { return showsFrame(i, want, k); });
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
    Image img = waitFor([&](const Image& i) { return showsFrame(i, project(turned), k); });
    ASSERT_TRUE(showsFrame(img, project(turned), k)) << describe(img, project(turned));

    key("r");
    // r shows frame 0 again and leaves the play state as it was (paused).
    const View reset{0, 0, 0, 0, 0.05};
    img = waitFor([&](const Image& i) { return showsFrame(i, project(reset), 0); });
    EXPECT_TRUE(showsFrame(img, project(reset), 0)) << describe(img, project(reset));
    EXPECT_FALSE(showsFrame(img, project({}), 0)) << "zoom was reset";
    EXPECT_TRUE(stopped()) << "r resumed the paused animation";
}

TEST_F(Interaction, HidingTheWindowStopsTheFramesUnlessPausedShowingResumes)
{
    EXPECT_TRUE(playing());
    xdotool({"windowunmap", "--sync", viewer_->window()});
    EXPECT_TRUE(stopped()) << "frames go on while the window is hidden";
    const uint64_t hidden = frames().swaps();
    xdotool({"windowmap", "--sync", viewer_->window()});
    EXPECT_TRUE(frames().awaitSwaps(hidden + 10))
        << "frames do not resume when the window shows again: " << frames().describe();

    key("p");
    ASSERT_TRUE(stopped()) << "p did not pause";
    xdotool({"windowunmap", "--sync", viewer_->window()});
    const uint64_t paused = frames().swaps();
    xdotool({"windowmap", "--sync", viewer_->window()});
    // The window shown again gets its picture: the viewer has seen it show.
    EXPECT_TRUE(frames().awaitSwaps(paused + 1)) << "no picture of the window shown again: " << frames().describe();
    EXPECT_TRUE(stopped()) << "showing the window resumed a paused animation";
}

TEST_F(Interaction, PResumesAtOnceWhileHiddenAndTheFramesShowWithTheWindow)
{
    xdotool({"windowunmap", "--sync", viewer_->window()});
    ASSERT_TRUE(stopped()) << "frames go on while the window is hidden";
    // Paused and resumed while hidden: frames are asked for although none
    // can be seen.
    const uint64_t asked = frames().redisplays();
    key("p p");
    EXPECT_TRUE(frames().awaitRedisplays(asked + 100))
        << "p does not resume while the window is hidden: " << frames().describe();
    const uint64_t hidden = frames().swaps();
    xdotool({"windowmap", "--sync", viewer_->window()});
    EXPECT_TRUE(frames().awaitSwaps(hidden + 10)) << "frames do not show with the window: " << frames().describe();
}

TEST_F(Interaction, QEndsTheViewerWithStatusZeroUpperCaseQDoesNot)
{
    // The p after it is handled after Q: once it has paused the frames, Q
    // has had its chance.
    key("Q p");
    ASSERT_TRUE(stopped()) << "p after Q did not pause";
    EXPECT_TRUE(viewer_->process().running()) << "Q ended the viewer";
    // q ends the viewer on the key press, so the release may find no window.
    runOnDisplay(viewer_->x(), {"xdotool", "key", "--window", viewer_->window(), "q"});
    RunResult r = viewer_->process().wait(60s);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST_F(Interaction, EscapeEndsTheViewerWithStatusZero)
{
    runOnDisplay(viewer_->x(), {"xdotool", "key", "--window", viewer_->window(), "Escape"});
    RunResult r = viewer_->process().wait(60s);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
}

// ---------------------------------------------------------------------------
// The viewer held at the request that maps its window (map_hold.so): what a
// script or a window manager does to the window in that moment, before it is
// shown, which on a busy machine it sometimes does by chance.

namespace {

// The map state xwininfo reports for the window: "IsViewable", "IsUnMapped",
// or "IsUnviewable" (mapped inside a window that is not).
std::string mapState(const Xvfb& x, const std::string& window)
{
    const RunResult r = runOnDisplay(x, {"xwininfo", "-id", window});
    const std::string label = "Map State: ";
    const size_t at = r.out.find(label);
    if (at == std::string::npos) return "no map state: " + r.err;
    return r.out.substr(at + label.size(), r.out.find('\n', at) - at - label.size());
}

// A frame of a window manager's, never mapped, that the viewer's window is
// put into before it is mapped: as on a desktop that is not shown.  The
// window goes back to the screen when the frame goes.
class OutOfSight {
public:
    OutOfSight(const Xvfb& x, const std::string& window)
        : display_(XOpenDisplay(x.display().c_str())), window_(std::strtoul(window.c_str(), nullptr, 16))
    {
        if (display_ == nullptr) return;
        frame_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, WIDTH, HEIGHT, 0, 0, 0);
        XReparentWindow(display_, window_, frame_, 0, 0);
        XSync(display_, False);
    }
    ~OutOfSight()
    {
        if (display_ == nullptr) return;
        XReparentWindow(display_, window_, DefaultRootWindow(display_), 0, 0);
        XCloseDisplay(display_);
    }
    OutOfSight(const OutOfSight&) = delete;
    OutOfSight& operator=(const OutOfSight&) = delete;

    bool ready() const { return display_ != nullptr; }
    // The desktop is shown: the frame, and the window in it, appear.
    void show()
    {
        XMapWindow(display_, frame_);
        XSync(display_, False);
    }

private:
    Display* display_;
    ::Window window_;
    ::Window frame_ = 0;
};

class BeforeItShows : public Steered {
protected:
    void SetUp() override
    {
        startViewer({hold_.environment()}, {hold_.preload()});
        window_ = hold_.awaitHeld();
        ASSERT_FALSE(window_.empty()) << "not held before its window was mapped: " << viewer_->process().err();
    }

    // Waits until the window's map state is the one named.
    bool awaitMapState(const std::string& state)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (mapState(viewer_->x(), window_) != state) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    MapHold hold_;
    std::string window_;  // the viewer's window, as the hold names it
};

}  // namespace

TEST_F(BeforeItShows, AWindowHiddenAsSoonAsItCanBeFoundByItsTitleStaysHiddenAndStill)
{
    // A script that hides the window as soon as it finds it by its title.
    // Found before it is mapped, hiding it would do nothing, and the window
    // would show a moment later.
    auto hideIfFound = [&] {
        const RunResult r = runOnDisplay(viewer_->x(), {"xdotool", "search", "--name", "^Quirlwerk$"});
        const std::string found = r.out.substr(0, r.out.find('\n'));
        if (found.empty()) return false;
        xdotool({"windowunmap", "--sync", found});
        return true;
    };
    const bool foundBeforeShown = hideIfFound();
    hold_.release();
    if (!foundBeforeShown) {
        ASSERT_FALSE(findWindow(viewer_->x(), "^Quirlwerk$").empty()) << viewer_->process().err();
        ASSERT_TRUE(hideIfFound());
    }
    EXPECT_TRUE(stopped()) << "frames go on in a window hidden as soon as it could be found"
                           << (foundBeforeShown ? ", which was before it was shown" : "");
    EXPECT_EQ(mapState(viewer_->x(), window_), "IsUnMapped");
}

TEST_F(BeforeItShows, AWindowMappedOutOfSightPlaysOnlyOnceItShows)
{
    OutOfSight desktop(viewer_->x(), window_);
    ASSERT_TRUE(desktop.ready());
    hold_.release();
    ASSERT_TRUE(awaitMapState("IsUnviewable")) << mapState(viewer_->x(), window_);
    EXPECT_TRUE(stopped()) << "frames play in a window that cannot be seen";
    desktop.show();
    EXPECT_EQ(mapState(viewer_->x(), window_), "IsViewable");
    EXPECT_TRUE(playing()) << "frames do not start when the window shows";
}
