// The mouse and keys of --timebar through the stand-in toolkit: a left press
// on the bar goes to the frame under the pointer and scrubs, every other
// press and drag does exactly what the standard callbacks do, the wheel
// steps a frame and leaves a drag as it is; the speed keys change the
// pacing the animation asks the toolkit for, and b the direction of play.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "data/frame_store.h"
#include "fake_glut.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"
#include "input/play_speed.h"
#include "input/timebar_input.h"
#include "state/key_state.h"
#include "state/presentation.h"
#include "state/timebar_geometry.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"

namespace {

const int WIDTH = 450, HEIGHT = 550;  // the window, pixels
const int BOTTOM = HEIGHT - 1;        // the window's lowest row, as the toolkit counts from the top
const int WHEEL_UP = 3, WHEEL_DOWN = 4;
const unsigned char ENTER = 13;

// Everything the mouse and the speed keys change.
struct Snapshot {
    float rotX, rotZ, panX, panY, zoom;
    int frame, mouseX, mouseY, mouseButton;
    bool animating;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot()
{
    return {viewRotX, viewRotZ, viewPanX, viewPanY, viewZoom, currentFrame, mouseX, mouseY, mouseButton, animating};
}

std::string describe(const Snapshot& s)
{
    char text[200];
    std::snprintf(text, sizeof text, "rot %g %g pan %g %g zoom %g frame %d mouse %d %d button %d %s", s.rotX, s.rotZ,
                  s.panX, s.panY, s.zoom, s.frame, s.mouseX, s.mouseY, s.mouseButton,
                  s.animating ? "playing" : "paused");
    return text;
}

// The viewer playing a loop of frames, unpaced or at fps, as start-up leaves
// it with --timebar; the callbacks installed are those of --timebar over the
// standard ones (over those of --keys with keys).
void startState(int frames = 120, double fps = 0.0, bool keys = false)
{
    viewRotX = viewRotZ = viewPanX = viewPanY = viewZoom = 0.0f;
    currentFrame = 0;
    animating = true;
    mouseX = mouseY = 0;
    mouseButton = GLUT_LEFT_BUTTON;
    frameCount = frames;
    typedFrame.clear();
    showTimebar = true;
    scrubbing = false;
    playBackwards = false;
    framesPerSecond = startFramesPerSecond = fps;
    forgetPlayedSteps();
    fakeglut::windowWidth = WIDTH;
    fakeglut::windowHeight = HEIGHT;
    fakeglut::timers.clear();
    fakeglut::modifiers = 0;
    fakeglut::installedIdle = nullptr;
    startAnimation();
    registerTimebarCallbacks(keys);
    fakeglut::reset();
}

void press(int button, int x, int y) { fakeglut::installedMouse(button, GLUT_DOWN, x, y); }
void release(int button, int x, int y) { fakeglut::installedMouse(button, GLUT_UP, x, y); }
void drag(int x, int y) { fakeglut::installedMotion(x, y); }
void key(unsigned char k) { fakeglut::installedKeyboard(k, 0, 0); }

// The column of frame k's marker in the window.
int columnOf(int k)
{
    return timebarMarkerColumn(timebarGeometry(WIDTH, HEIGHT), k, frameCount);
}

class Timebar : public testing::Test {
protected:
    void SetUp() override { startState(); }
    void TearDown() override
    {
        showTimebar = false;
        playBackwards = false;
        framesPerSecond = startFramesPerSecond = 0.0;
        fakeglut::timers.clear();
    }
};

}  // namespace

// --- the mouse -------------------------------------------------------------------

TEST_F(Timebar, ALeftPressOnTheBarGoesToTheFrameUnderThePointerPausesAndADragScrubs)
{
    press(GLUT_LEFT_BUTTON, columnOf(30), BOTTOM);
    EXPECT_EQ(currentFrame, 30);
    EXPECT_FALSE(animating);
    EXPECT_EQ(fakeglut::installedIdle, nullptr) << "the press does not pause";
    EXPECT_GE(fakeglut::calls.redisplays, 1);
    const struct {
        int x, y;  // where the pointer is dragged to
        int frame;
    } path[] = {
        {columnOf(31), BOTTOM, 31}, {columnOf(90), BOTTOM - 30, 90},
        {columnOf(45), 100, 45},    // far above the bar: the column still picks the frame
        {WIDTH + 40, BOTTOM, 119},  // past the window's right side: the loop's last frame
        {-40, BOTTOM, 0},           // past its left side: frame 0
        {columnOf(119), BOTTOM, 119},
    };
    for (const auto& p : path) {
        const int asked = fakeglut::calls.redisplays;
        drag(p.x, p.y);
        EXPECT_EQ(currentFrame, p.frame) << "dragged to " << p.x << ", " << p.y;
        EXPECT_EQ(fakeglut::calls.redisplays, asked + 1);
    }
    release(GLUT_LEFT_BUTTON, columnOf(60), BOTTOM);
    EXPECT_EQ(currentFrame, 119) << "the release keeps the frame";
    EXPECT_FALSE(animating);
    EXPECT_EQ(viewRotX, 0.0f);
    EXPECT_EQ(viewRotZ, 0.0f) << "the drag on the bar turned the scene";

    // A drag that begins above the bar turns the scene as always.
    press(GLUT_LEFT_BUTTON, 200, 200);
    drag(195, 210);
    EXPECT_EQ(viewRotX, 10.0f);
    EXPECT_EQ(viewRotZ, 5.0f);
    EXPECT_EQ(currentFrame, 119);
}

// Each case once through the --timebar callbacks and once through the
// standard ones, from the same state: every variable ends alike.
TEST_F(Timebar, EveryOtherPressAndDragDoesExactlyWhatTheStandardCallbacksDo)
{
    const int barRow = HEIGHT - timebarGeometry(WIDTH, HEIGHT).barTop;  // the bar's top row, from the top
    const struct {
        const char* name;
        int button, x, y;
    } cases[] = {
        {"middle press on the bar", GLUT_MIDDLE_BUTTON, 200, BOTTOM},
        {"right press on the bar", GLUT_RIGHT_BUTTON, 100, barRow},
        {"left press just above the bar", GLUT_LEFT_BUTTON, 200, barRow - 1},
        {"left press in the middle", GLUT_LEFT_BUTTON, 225, 275},
        {"middle press at the top", GLUT_MIDDLE_BUTTON, 10, 0},
        {"right press in the middle", GLUT_RIGHT_BUTTON, 300, 300},
    };
    const int moves[][2] = {{7, 12}, {-30, 4}, {2, -50}};
    for (const auto& c : cases) {
        Snapshot ends[2];
        for (int standard = 0; standard < 2; ++standard) {
            startState();
            viewRotZ = 365.0f;  // as after 73 right arrows: a left drag reduces it
            auto down = standard ? mouse : fakeglut::installedMouse;
            auto moved = standard ? motion : fakeglut::installedMotion;
            down(c.button, GLUT_DOWN, c.x, c.y);
            for (const auto& m : moves) moved(c.x + m[0], c.y + m[1]);
            down(c.button, GLUT_UP, c.x + 2, c.y - 50);
            ends[standard] = snapshot();
        }
        EXPECT_EQ(ends[0], ends[1]) << c.name << ": with the bar " << describe(ends[0]) << ", without "
                                    << describe(ends[1]);
        EXPECT_TRUE(ends[0].animating) << c.name << ": the press paused";
    }
}

TEST_F(Timebar, TheWheelStepsAFrameAnywhereAndPauses)
{
    const struct {
        const char* name;
        int from, button, state, x, y;
        int frame;
    } cases[] = {
        {"up in the middle: on", 7, WHEEL_UP, GLUT_DOWN, 200, 200, 8},
        {"down on the bar: back", 7, WHEEL_DOWN, GLUT_DOWN, 200, BOTTOM, 6},
        {"up from the loop's last frame: 0", 119, WHEEL_UP, GLUT_DOWN, 5, 5, 0},
        {"down from 0: the trailing frame, as the down arrow", 0, WHEEL_DOWN, GLUT_DOWN, 5, 5, 120},
        {"up from the trailing frame: 0", 120, WHEEL_UP, GLUT_DOWN, 5, 5, 0},
        {"the release of a notch: nothing", 7, WHEEL_UP, GLUT_UP, 200, 200, 7},
    };
    for (const auto& c : cases) {
        startState();
        currentFrame = c.from;
        fakeglut::installedMouse(c.button, c.state, c.x, c.y);
        EXPECT_EQ(currentFrame, c.frame) << c.name;
        EXPECT_EQ(animating, c.state == GLUT_UP) << c.name;
    }
    startState(0);
    press(WHEEL_UP, 5, 5);
    press(WHEEL_DOWN, 5, 5);
    EXPECT_EQ(currentFrame, 0) << "no frame separator";
}

// freeglut reports the wheel to the mouse callback as buttons 3 and 4, which
// the standard callbacks take for the button of the drag: it stops.  Over
// the bar a notch steps a frame and the drag goes on, a left one turning, a
// scrub scrubbing.
TEST_F(Timebar, AWheelNotchLeavesADragAsItIsWhereTheStandardOneEndsIt)
{
    for (int standard = 0; standard < 2; ++standard) {
        startState();
        auto down = standard ? mouse : fakeglut::installedMouse;
        auto moved = standard ? motion : fakeglut::installedMotion;
        down(GLUT_LEFT_BUTTON, GLUT_DOWN, 200, 200);
        moved(200, 210);
        down(WHEEL_DOWN, GLUT_DOWN, 200, 210);
        down(WHEEL_DOWN, GLUT_UP, 200, 210);
        moved(200, 230);
        EXPECT_EQ(viewRotX, standard ? 10.0f : 30.0f) << (standard ? "standard" : "with the bar");
    }
    startState();
    press(GLUT_LEFT_BUTTON, columnOf(40), BOTTOM);
    press(WHEEL_UP, columnOf(40), BOTTOM);
    release(WHEEL_UP, columnOf(40), BOTTOM);
    EXPECT_EQ(currentFrame, 41);
    drag(columnOf(50), BOTTOM);
    EXPECT_EQ(currentFrame, 50) << "the scrub ended with the notch";
}

// --- the speed -------------------------------------------------------------------

TEST(PlaySpeed, PlusDoublesMinusHalvesBetweenOneAndAThousandAFrameASecond)
{
    const struct {
        double now, measured, faster, slower;
    } cases[] = {
        {20, 0, 40, 10},       {1000, 0, 1000, 500},   {600, 0, 1000, 300}, {1, 0, 2, 1},
        {1.5, 0, 3, 1},        {0.5, 0, 1, 0.5},       // a rate below 1 from --realtime stays
        {0, 300, 0, 150},      // unpaced: + does nothing, - paces at half the measured rate
        {0, 5000, 0, 1000},    {0, 1.2, 0, 1},         {0, 0, 0, 500},  // never measured: half the highest
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fasterRate(c.now), c.faster) << c.now;
        EXPECT_EQ(slowerRate(c.now, c.measured), c.slower) << c.now << " measured " << c.measured;
    }
}

TEST(PlaySpeed, TheRateIsMeasuredOverTheLastSecondOfPlay)
{
    using namespace std::chrono;
    const StepClock::time_point t0{hours(500)};
    const struct {
        const char* name;
        int steps;
        microseconds apart;
        double rate;
    } cases[] = {
        {"none", 0, milliseconds(1), 0},
        {"one step", 1, milliseconds(1), 0},
        {"eleven steps in a tenth of a second", 11, milliseconds(10), 100},
        {"three seconds at 250 a second", 750, milliseconds(4), 250},
        {"steps faster than the ring holds in a second", 20000, microseconds(100), 2001},
    };
    for (const auto& c : cases) {
        forgetPlayedSteps();
        for (int i = 0; i < c.steps; ++i) notePlayedStep(t0 + i * c.apart);
        EXPECT_NEAR(measuredStepRate(), c.rate, 1e-6 * c.rate) << c.name;
    }
    // A pause after playing: the second before the last step counts, not the pause.
    forgetPlayedSteps();
    for (int i = 0; i < 400; ++i) notePlayedStep(t0 + i * milliseconds(5));
    EXPECT_NEAR(measuredStepRate(), 200, 1e-9);
    forgetPlayedSteps();
}

// What the viewer asks the toolkit for after each key: the frames a second,
// the wait of the step the key schedules (1000 / rate rounded up, less what
// the clock moved on since), and the line it tells.
TEST_F(Timebar, SpeedKeysChangeTheTimerThePacedFramesAskForAndTellEachChange)
{
    startState(120, 20);
    const struct {
        unsigned char key;
        double fps;
        const char* told;  // empty: nothing changes, nothing told
    } steps[] = {
        {'+', 40, "# Tempo: 40 Bilder/s, vorw\xE4rts\n"},  {'+', 80, "# Tempo: 80 Bilder/s, vorw\xE4rts\n"},
        {'-', 40, "# Tempo: 40 Bilder/s, vorw\xE4rts\n"},  {'*', 20, "# Tempo: 20 Bilder/s, vorw\xE4rts\n"},
        {'*', 20, ""},                                    {'-', 10, "# Tempo: 10 Bilder/s, vorw\xE4rts\n"},
        {'-', 5, "# Tempo: 5 Bilder/s, vorw\xE4rts\n"},    {'-', 2.5, "# Tempo: 2.5 Bilder/s, vorw\xE4rts\n"},
        {'-', 1.25, "# Tempo: 1.25 Bilder/s, vorw\xE4rts\n"}, {'-', 1, "# Tempo: 1 Bilder/s, vorw\xE4rts\n"},
        {'-', 1, ""},                                     {'b', 1, "# Tempo: 1 Bilder/s, r\xFC" "ckw\xE4rts\n"},
        {'*', 20, "# Tempo: 20 Bilder/s, r\xFC" "ckw\xE4rts\n"},
    };
    for (const auto& s : steps) {
        fakeglut::reset();
        const int frame = currentFrame;
        testing::internal::CaptureStderr();
        key(s.key);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(framesPerSecond, s.fps) << s.key;
        EXPECT_EQ(told, s.told) << s.key;
        EXPECT_TRUE(fakeglut::calls.idleFuncs.empty()) << s.key << ": paced frames use no idle callback";
        if (*s.told == '\0' || s.key == 'b') {
            EXPECT_TRUE(fakeglut::calls.timerDelays.empty()) << s.key << ": the pacing restarted for nothing";
            continue;
        }
        // The old chain's pending step is stale: one chain, at the new rate.
        ASSERT_EQ(fakeglut::calls.timerDelays.size(), 1u) << s.key;
        const unsigned period = static_cast<unsigned>(std::ceil(1000 / s.fps));
        EXPECT_LE(fakeglut::calls.timerDelays[0], period) << s.key;
        EXPECT_GE(fakeglut::calls.timerDelays[0] + 10, period) << s.key;
        fakeglut::runTimers();
        EXPECT_EQ(fakeglut::timers.size(), 1u) << s.key << ": more than one chain of steps";
        // Backwards after b.
        EXPECT_EQ(currentFrame, playBackwards ? frame - 1 : frame + 1)
            << s.key << ": the stale step and the new one both stepped, or neither";
        fakeglut::runTimers();
    }
    // + six times more from 20: 40 ... 640, then the top.
    for (int i = 0; i < 7; ++i) key('+');
    EXPECT_EQ(framesPerSecond, 1000);
}

TEST_F(Timebar, PausedASpeedKeySetsTheRateAndPlaySetsItGoing)
{
    startState(120, 20);
    key('p');
    fakeglut::timers.clear();
    fakeglut::reset();
    testing::internal::CaptureStderr();
    key('+');
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(framesPerSecond, 40);
    EXPECT_TRUE(fakeglut::calls.timerDelays.empty()) << "paused, a speed key set the frames going";
    EXPECT_FALSE(animating);
    key('p');
    ASSERT_EQ(fakeglut::calls.timerDelays.size(), 1u);
    EXPECT_LE(fakeglut::calls.timerDelays[0], 25u);
}

// Unpaced, the idle callback steps as fast as the pictures come: + has
// nowhere to go, - hands the frames over to a timer at half the rate they
// came at, * gives them back to the idle callback.
TEST_F(Timebar, UnpacedMinusStartsPacingAtHalfTheMeasuredRateAndStarGoesBack)
{
    startState(120, 0);
    testing::internal::CaptureStderr();
    key('+');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(framesPerSecond, 0);
    EXPECT_TRUE(fakeglut::calls.idleFuncs.empty());
    EXPECT_TRUE(fakeglut::calls.timerDelays.empty());

    // 300 steps a second played by the idle callback.
    const StepClock::time_point t0 = StepClock::now();
    for (int i = 0; i < 301; ++i) notePlayedStep(t0 + i * std::chrono::microseconds(3333));
    testing::internal::CaptureStderr();
    key('-');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "# Tempo: 150.015 Bilder/s, vorw\xE4rts\n");
    EXPECT_EQ(fakeglut::calls.idleFuncs, std::vector<fakeglut::Callback>{nullptr}) << "the idle callback stays";
    ASSERT_EQ(fakeglut::calls.timerDelays.size(), 1u);
    EXPECT_LE(fakeglut::calls.timerDelays[0], 7u);

    fakeglut::reset();
    testing::internal::CaptureStderr();
    key('*');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "# Tempo: ohne Takt, so schnell die Bilder kommen, vorw\xE4rts\n");
    EXPECT_EQ(fakeglut::calls.idleFuncs, std::vector<fakeglut::Callback>{idle});
    const int frame = currentFrame;
    fakeglut::runTimers();
    EXPECT_EQ(currentFrame, frame) << "the timer's step still came";
}

TEST_F(Timebar, BPlaysTheLoopBackwardsAndForwardsAgain)
{
    const struct {
        const char* name;
        int frames, from;
        std::vector<int> backwards;  // the frames idle shows in turn
    } cases[] = {
        {"through 0 to the loop's last", 5, 2, {1, 0, 4, 3}},
        {"from the trailing frame", 5, 5, {4, 3}},
        {"no frame separator", 0, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        startState(c.frames);
        currentFrame = c.from;
        testing::internal::CaptureStderr();
        key('b');
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "# Tempo: ohne Takt, so schnell die Bilder kommen, r\xFC" "ckw\xE4rts\n");
        std::vector<int> shown;
        for (size_t i = 0; i < c.backwards.size(); ++i) {
            idle();
            shown.push_back(currentFrame);
        }
        EXPECT_EQ(shown, c.backwards) << c.name;
        testing::internal::CaptureStderr();
        key('b');
        testing::internal::GetCapturedStderr();
        const int before = currentFrame;
        idle();
        EXPECT_EQ(currentFrame, c.frames > 0 ? (before + 1) % c.frames : 0) << c.name << ": forwards again";
    }
}

TEST_F(Timebar, ASpeedKeyEndsTheDigitsOfKeysAndTheOtherKeysAreThoseOfKeys)
{
    startState(120, 20, true);
    key('4');
    key('2');
    testing::internal::CaptureStderr();
    key('+');
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(typedFrame.empty()) << "the digits are still typed";
    key(ENTER);
    EXPECT_EQ(currentFrame, 0) << "the digits before + were taken";
    key('4');
    key('2');
    key(ENTER);
    EXPECT_EQ(currentFrame, 42) << "the keys of --keys are not underneath";
    EXPECT_FALSE(animating);
}

TEST(StandardKeys, LeaveTheSpeedKeysUnbound)
{
    showTimebar = false;
    playBackwards = false;
    frameCount = 5;
    framesPerSecond = 0.0;
    for (const unsigned char k : {'+', '-', '*', 'b'}) {
        currentFrame = 2;
        animating = true;
        fakeglut::reset();
        testing::internal::CaptureStderr();
        keyboard(k, 0, 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << k;
        EXPECT_EQ(framesPerSecond, 0.0) << k;
        EXPECT_TRUE(fakeglut::calls.idleFuncs.empty()) << k;
        EXPECT_TRUE(fakeglut::calls.timerDelays.empty()) << k;
        idle();
        EXPECT_EQ(currentFrame, 3) << k;
    }
}
