// The keyboard, arrow-key and mouse callbacks as state transitions, with the
// toolkit calls they make recorded by the stand-in toolkit.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "state/viewer_state.h"
#include "data/frame_store.h"
#include "fake_glut.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"

namespace {

// The viewer's start-up state, with idle installed as start-up leaves it.
void startState(int frames = 5)
{
    // These are globals that outlast a test, so they are put back by hand; the tests that loop
    // over a table call this again for each entry.
    viewRotX = viewRotZ = viewPanX = viewPanY = viewZoom = 0.0f;
    currentFrame = 0;
    currentTime = 0.0f;
    animating = true;
    polygonMode = GL_FILL;
    mouseX = mouseY = 0;
    mouseButton = GLUT_LEFT_BUTTON;
    // This is the index of the last frame, not the number of frames: with the default 5, a step
    // down from frame 0 lands on frame 5.
    frameCount = frames;
    fakeglut::installedIdle = idle;
    fakeglut::modifiers = 0;
    // Comes last, so that a test counts only the calls made after its set-up.
    fakeglut::reset();
}

// Empty when every view variable holds its start-up value 0, else each
// one that does not, with its value.
std::string viewChanges()
{
    // Returning text instead of a bool lets a failed comparison with "" name the variables that
    // moved and their values.
    std::string changed;
    const std::pair<const char*, float> view[] = {{"viewRotX", viewRotX}, {"viewRotZ", viewRotZ},
                                                  {"viewPanX", viewPanX}, {"viewPanY", viewPanY},
                                                  {"viewZoom", viewZoom}};
    for (const auto& [name, value] : view)
        if (value != 0.0f) changed += std::string(name) + " = " + std::to_string(value) + " ";
    return changed;
}

class Input : public testing::Test {
protected:
    // Runs before each TEST_F body, so no test depends on what an earlier one left in the globals.
    void SetUp() override { startState(); }
};

}  // namespace

// --- ordinary keys -------------------------------------------------------------

TEST_F(Input, SpaceSwitchesPolygonModeAndGlStateTogether)
{
    keyboard(' ', 0, 0);
    EXPECT_EQ(polygonMode, GL_LINE);
    keyboard(' ', 0, 0);
    EXPECT_EQ(polygonMode, GL_FILL);
    // The variable and the mode handed to GL are checked separately: if only one of them switched,
    // the next press would leave them apart.
    EXPECT_EQ(fakeglut::calls.polygonModes, (std::vector<unsigned>{GL_LINE, GL_FILL}));
    EXPECT_EQ(fakeglut::calls.polygonFaces, (std::vector<unsigned>{GL_FRONT_AND_BACK, GL_FRONT_AND_BACK}));
    EXPECT_EQ(fakeglut::calls.redisplays, 2);
}

TEST_F(Input, PTogglesAnimatingAndTheIdleCallbackWhateverTheVisibility)
{
    visible(GLUT_NOT_VISIBLE);  // hidden: idle removed, still animating
    // Drops the removal of idle that hiding the window recorded, so the list checked below holds
    // only what the two key presses did.
    fakeglut::reset();
    keyboard('p', 0, 0);  // pause
    EXPECT_FALSE(animating);
    keyboard('p', 0, 0);  // resume: installs idle although the window is hidden
    EXPECT_TRUE(animating);
    // Pausing registers nullptr although hiding had already removed idle, and resuming registers
    // idle again; neither press looks at the visibility.
    EXPECT_EQ(fakeglut::calls.idleFuncs, (std::vector<fakeglut::Callback>{nullptr, idle}));
    EXPECT_EQ(fakeglut::installedIdle, idle);
    EXPECT_EQ(fakeglut::calls.redisplays, 2);
}

TEST_F(Input, RResetsRotationPanFrameAndTimeButNotZoomPlayOrMode)
{
    // Each value set here differs from its start value, so a variable that 'r' misses, or one that
    // it resets by mistake, shows up below.
    viewRotX = 30;
    viewRotZ = -45;
    viewPanX = 0.1f;
    viewPanY = -0.2f;
    viewZoom = 0.7f;
    currentFrame = 3;
    currentTime = 0.3f;
    polygonMode = GL_LINE;
    keyboard('r', 0, 0);
    EXPECT_EQ(viewRotX, 0.0f);
    EXPECT_EQ(viewRotZ, 0.0f);
    EXPECT_EQ(viewPanX, 0.0f);
    EXPECT_EQ(viewPanY, 0.0f);
    EXPECT_EQ(currentFrame, 0);
    EXPECT_EQ(currentTime, 0.0f);
    // Exact comparison is right here, because 'r' does no arithmetic on the zoom.
    EXPECT_EQ(viewZoom, 0.7f);
    EXPECT_TRUE(animating);
    EXPECT_EQ(polygonMode, GL_LINE);
    EXPECT_TRUE(fakeglut::calls.idleFuncs.empty());
    EXPECT_EQ(fakeglut::calls.redisplays, 1);
}

TEST_F(Input, OtherKeysOnlyRedraw)
{
    // The capitals show that the key bindings depend on case. 0xFC lies above 127 and fits the
    // callback's unsigned char, where a signed char would turn negative.
    for (int code : {int('Q'), int('P'), int('R'), int('a'), int('1'), int('\t'), 0xFC}) {
        const auto key = static_cast<unsigned char>(code);
        startState();
        // A rotation other than 0 makes a reset by 'R' visible; with the start value the check
        // below would pass either way.
        viewRotZ = 10;
        keyboard(key, 0, 0);
        EXPECT_EQ(viewRotZ, 10.0f) << "key " << int(key);
        EXPECT_TRUE(animating) << "key " << int(key);
        EXPECT_EQ(polygonMode, GL_FILL) << "key " << int(key);
        EXPECT_TRUE(fakeglut::calls.idleFuncs.empty()) << "key " << int(key);
        EXPECT_EQ(fakeglut::calls.redisplays, 1) << "key " << int(key);
    }
}

TEST(InputDeathTest, EscapeAndQEndTheProcessWithStatusZero)
{
    // EXPECT_EXIT runs the call in a child process, so the exit does not end the test program. 27
    // is the ASCII code of Escape.
    EXPECT_EXIT(keyboard(27, 0, 0), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(keyboard('q', 0, 0), testing::ExitedWithCode(0), "");
}

// --- arrow keys ----------------------------------------------------------------

struct FrameStep {
    // The index of the last frame, as in startState; from and to are frame indices as well.
    int frameCount;
    int from;
    int key;
    int to;
};

TEST_F(Input, FrameStepsWrapAtBothEnds)
{
    // The two directions wrap at different places. With frameCount 5, up goes from 4 to 0, while
    // down goes from 0 to 5, so frame 5 is entered by stepping down and left for 0 or 4. With
    // frameCount 1, up stays on 0 and down goes to 1; with 0, both stay on 0.
    const FrameStep steps[] = {
        {5, 4, GLUT_KEY_UP, 0},   {5, 0, GLUT_KEY_DOWN, 5}, {5, 5, GLUT_KEY_UP, 0},
        {5, 5, GLUT_KEY_DOWN, 4}, {5, 2, GLUT_KEY_UP, 3},   {5, 2, GLUT_KEY_DOWN, 1},
        {0, 0, GLUT_KEY_UP, 0},   {0, 0, GLUT_KEY_DOWN, 0}, {1, 0, GLUT_KEY_UP, 0},
        {1, 0, GLUT_KEY_DOWN, 1},
    };
    for (const auto& s : steps) {
        // Needed for each entry, since a step also pauses the animation and adds to the recorded
        // redisplays.
        startState(s.frameCount);
        currentFrame = s.from;
        special(s.key, 0, 0);
        EXPECT_EQ(currentFrame, s.to) << "frameCount " << s.frameCount << ", from " << s.from
                                      << (s.key == GLUT_KEY_UP ? " up" : " down");
        EXPECT_EQ(fakeglut::calls.redisplays, 1);
    }
}

TEST_F(Input, FrameStepPausesOnceAndCallsNothingWhenPaused)
{
    // The first step finds the animation running, so it clears animating and removes idle by
    // registering nullptr once.
    special(GLUT_KEY_UP, 0, 0);
    EXPECT_FALSE(animating);
    EXPECT_EQ(fakeglut::calls.idleFuncs, (std::vector<fakeglut::Callback>{nullptr}));
    fakeglut::reset();
    special(GLUT_KEY_DOWN, 0, 0);
    special(GLUT_KEY_UP, 0, 0);
    EXPECT_FALSE(animating);
    // Already paused, the two further steps leave the idle callback alone and still ask for a
    // redraw each.
    EXPECT_TRUE(fakeglut::calls.idleFuncs.empty());
    EXPECT_EQ(fakeglut::calls.redisplays, 2);
}

struct ArrowCase {
    const char* name;
    int key;
    int modifiers;
    // Totals, not steps; they equal the change because each case starts with the view at 0.
    float rotZ, panX, panY, zoom;  // after one press from the start state
    int frame;
    bool animating;
};

TEST_F(Input, ArrowsByExactModifierState)
{
    const int ALT = GLUT_ACTIVE_ALT, CTRL = GLUT_ACTIVE_CTRL, SHIFT = GLUT_ACTIVE_SHIFT;
    // The modifiers are compared as a whole, not bit by bit. Alt alone pans, and Ctrl alone zooms
    // with up and down; any other combination here acts like the bare arrow. So Ctrl+Alt+Up steps
    // from frame 2 to 3 and pauses, and Shift+Alt+Left rotates by -5 without panning.
    const ArrowCase cases[] = {
        {"left", GLUT_KEY_LEFT, 0, -5, 0, 0, 0, 2, true},
        {"right", GLUT_KEY_RIGHT, 0, 5, 0, 0, 0, 2, true},
        {"alt left", GLUT_KEY_LEFT, ALT, 0, -0.05f, 0, 0, 2, true},
        {"alt right", GLUT_KEY_RIGHT, ALT, 0, 0.05f, 0, 0, 2, true},
        {"alt up", GLUT_KEY_UP, ALT, 0, 0, 0.05f, 0, 2, true},
        {"alt down", GLUT_KEY_DOWN, ALT, 0, 0, -0.05f, 0, 2, true},
        {"ctrl up", GLUT_KEY_UP, CTRL, 0, 0, 0, -0.05f, 2, true},
        {"ctrl down", GLUT_KEY_DOWN, CTRL, 0, 0, 0, 0.05f, 2, true},
        {"ctrl left rotates", GLUT_KEY_LEFT, CTRL, -5, 0, 0, 0, 2, true},
        {"ctrl right rotates", GLUT_KEY_RIGHT, CTRL, 5, 0, 0, 0, 2, true},
        {"shift alt up steps", GLUT_KEY_UP, SHIFT | ALT, 0, 0, 0, 0, 3, false},
        {"ctrl alt up steps", GLUT_KEY_UP, CTRL | ALT, 0, 0, 0, 0, 3, false},
        {"ctrl alt down steps", GLUT_KEY_DOWN, CTRL | ALT, 0, 0, 0, 0, 1, false},
        {"shift up steps", GLUT_KEY_UP, SHIFT, 0, 0, 0, 0, 3, false},
        {"ctrl alt right rotates", GLUT_KEY_RIGHT, CTRL | ALT, 5, 0, 0, 0, 2, true},
        {"shift alt left rotates", GLUT_KEY_LEFT, SHIFT | ALT, -5, 0, 0, 0, 2, true},
    };
    for (const auto& c : cases) {
        startState();
        // Frame 2 of 5 has room on both sides, so a step gives 3 or 1 and no wrapping blurs the
        // result.
        currentFrame = 2;
        fakeglut::modifiers = c.modifiers;
        special(c.key, 0, 0);
        EXPECT_EQ(viewRotZ, c.rotZ) << c.name;
        EXPECT_EQ(viewPanX, c.panX) << c.name;
        EXPECT_EQ(viewPanY, c.panY) << c.name;
        EXPECT_EQ(viewZoom, c.zoom) << c.name;
        EXPECT_EQ(viewRotX, 0.0f) << c.name;
        EXPECT_EQ(currentFrame, c.frame) << c.name;
        EXPECT_EQ(animating, c.animating) << c.name;
        EXPECT_EQ(fakeglut::calls.redisplays, 1) << c.name;
    }
}

TEST_F(Input, ArrowSumsAreSinglePrecision)
{
    fakeglut::modifiers = GLUT_ACTIVE_ALT;
    float expected = 0.0f;
    double inDouble = 0.0;
    // Each press adds 0.05f to the rounded result of the press before, so the rounding errors
    // build up in the same way in expected; inDouble adds the same steps with far less rounding.
    for (int i = 0; i < 7; ++i) {
        special(GLUT_KEY_RIGHT, 0, 0);
        expected += 0.05f;
        inDouble += 0.05;
    }
    // EXPECT_EQ and not EXPECT_FLOAT_EQ, whose tolerance of a few units in the last place could
    // hide the difference checked next.
    EXPECT_EQ(viewPanX, expected);
    // The float sum is not the double sum rounded once, so this tells them apart.
    EXPECT_NE(viewPanX, static_cast<float>(inDouble));
}

TEST_F(Input, RotationStepsAreNotReduced)
{
    // 73 steps of 5 degrees make 365, past a full turn. The arrows leave it so, while a left drag,
    // even one without movement, brings 365 down to 5.
    for (int i = 0; i < 73; ++i) special(GLUT_KEY_RIGHT, 0, 0);
    EXPECT_EQ(viewRotZ, 365.0f);
}

TEST_F(Input, OtherSpecialKeysChangeNothingAndRequestNoRedisplay)
{
    // Function keys, navigation keys, and the codes freeglut reports for the
    // modifier keys themselves.
    for (int key : {GLUT_KEY_F1, GLUT_KEY_F12, GLUT_KEY_HOME, GLUT_KEY_PAGE_UP, GLUT_KEY_INSERT, 112, 113,
                    114, 115, 116, 117, 118, 119}) {
        startState();
        // With Alt held an arrow would pan, so a key code mistaken for an arrow would show in
        // viewChanges.
        fakeglut::modifiers = GLUT_ACTIVE_ALT;
        special(key, 0, 0);
        // Unlike an ordinary key without a binding, which still redraws once.
        EXPECT_EQ(fakeglut::calls.redisplays, 0) << key;
        EXPECT_TRUE(fakeglut::calls.idleFuncs.empty()) << key;
        EXPECT_TRUE(animating) << key;
        EXPECT_EQ(viewChanges(), "") << key;
    }
}

// --- mouse -----------------------------------------------------------------------

TEST_F(Input, PressAndReleaseRecordButtonAndPositionOnly)
{
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 10, 20);
    EXPECT_EQ(mouseButton, GLUT_RIGHT_BUTTON);
    EXPECT_EQ(mouseX, 10);
    EXPECT_EQ(mouseY, 20);
    // A release overwrites the button and the position just as a press does.
    mouse(GLUT_MIDDLE_BUTTON, GLUT_UP, 30, 40);
    EXPECT_EQ(mouseButton, GLUT_MIDDLE_BUTTON);
    EXPECT_EQ(mouseX, 30);
    EXPECT_EQ(mouseY, 40);
    EXPECT_EQ(fakeglut::calls.redisplays, 0);
}

struct DragCase {
    const char* name;
    int button;
    float rotX, rotZ;  // before
    // The pointer's movement in pixels; y grows downward.
    int dx, dy;
    float wantRotX, wantRotZ;
};

TEST_F(Input, LeftDragRotatesInWholeDegreesWithTheTruncatingRemainder)
{
    // Left drag takes dx from rotZ and adds dy to rotX, drops the fraction and takes the remainder
    // by 360, which keeps its sign in C++. 358 with dx -5 gives 363 and then 3; -358 with dx 5
    // gives -363 and then -3. A fraction goes toward zero: 7.9 with dx 1 becomes 6, and -2.75 with
    // dy 1 becomes -1.
    const DragCase cases[] = {
        {"358 and 5 left", GLUT_LEFT_BUTTON, 0, 358, -5, 0, 0, 3},
        {"-358 and 5 right", GLUT_LEFT_BUTTON, 0, -358, 5, 0, 0, -3},
        {"365 without movement", GLUT_LEFT_BUTTON, 0, 365, 0, 0, 0, 5},
        {"down raises rotX", GLUT_LEFT_BUTTON, 350, 0, 0, 15, 5, 0},
        {"up past -359", GLUT_LEFT_BUTTON, -350, 0, 0, -15, -5, 0},
        {"fraction truncated toward zero", GLUT_LEFT_BUTTON, -2.75f, 7.9f, 1, 1, -1, 6},
    };
    for (const auto& c : cases) {
        startState();
        viewRotX = c.rotX;
        viewRotZ = c.rotZ;
        // The press sets the point from which motion measures; without it the movement would count
        // from the 0, 0 of startState.
        mouse(c.button, GLUT_DOWN, 100, 100);
        motion(100 + c.dx, 100 + c.dy);
        EXPECT_EQ(viewRotZ, c.wantRotZ) << c.name;
        EXPECT_EQ(viewRotX, c.wantRotX) << c.name;
        // Motion moves the reference point along, so the next event adds only its own distance.
        EXPECT_EQ(mouseX, 100 + c.dx) << c.name;
        EXPECT_EQ(mouseY, 100 + c.dy) << c.name;
        EXPECT_EQ(fakeglut::calls.redisplays, 1) << c.name;
    }
}

TEST_F(Input, MiddleDragZoomsAndRightDragPansPerPixel)
{
    mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 0, 0);
    motion(0, 100);
    // 100 pixels down at 0.01 per pixel.
    EXPECT_FLOAT_EQ(viewZoom, 1.0f);
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    motion(100, 0);
    // Only y differs from the event before, so this one pans by 50 pixels vertically and adds
    // nothing to x.
    motion(100, 50);
    // At 0.002 per pixel, 100 pixels to the right give 0.2, and 50 pixels down give -0.1, since
    // the window's y runs against the pan's.
    EXPECT_FLOAT_EQ(viewPanX, 0.2f);
    EXPECT_FLOAT_EQ(viewPanY, -0.1f);
    EXPECT_FLOAT_EQ(viewZoom, 1.0f);
    EXPECT_EQ(fakeglut::calls.redisplays, 3);
}

TEST_F(Input, DragSumsAreFormedInDoubleAndStoredAsFloat)
{
    // A start value and movement where the float sum and the double sum round
    // to different floats.
    const float start = 0.1f;
    const int pixels = 26;
    const float zoomInFloat = start + 0.01f * pixels;
    const float zoomInDouble = static_cast<float>(static_cast<double>(start) + 0.01 * pixels);
    const float panInFloat = start + 0.002f * pixels;
    const float panInDouble = static_cast<float>(static_cast<double>(start) + 0.002 * pixels);
    // If the two sums rounded to the same float, the checks below could not tell them apart, so
    // the test stops here instead.
    ASSERT_NE(zoomInFloat, zoomInDouble);
    ASSERT_NE(panInFloat, panInDouble);
    viewZoom = start;
    viewPanX = start;
    mouse(GLUT_MIDDLE_BUTTON, GLUT_DOWN, 0, 0);
    motion(0, pixels);
    EXPECT_EQ(viewZoom, zoomInDouble);
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 0, 0);
    motion(pixels, 0);
    EXPECT_EQ(viewPanX, panInDouble);
}

TEST_F(Input, TheLastRecordedButtonDrivesTheDrag)
{
    // Right pressed, left pressed, right released: moving with left held pans.
    mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, 50, 50);
    // All three button events share one position, so the movement comes from the motion call
    // alone.
    mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, 50, 50);
    mouse(GLUT_RIGHT_BUTTON, GLUT_UP, 50, 50);
    motion(60, 50);
    // 10 pixels at the 0.002 of the right button; a left drag would have turned viewRotZ to -10.
    EXPECT_FLOAT_EQ(viewPanX, 0.02f);
    EXPECT_EQ(viewRotZ, 0.0f);
}

TEST_F(Input, UnknownButtonCodeMovesNothingButRedraws)
{
    mouse(7, GLUT_DOWN, 0, 0);  // a wheel or extra button
    motion(30, 40);
    EXPECT_EQ(viewChanges(), "");
    // The position is followed even without an action, so a later drag does not start with a jump.
    EXPECT_EQ(mouseX, 30);
    EXPECT_EQ(mouseY, 40);
    EXPECT_EQ(fakeglut::calls.redisplays, 1);
}
