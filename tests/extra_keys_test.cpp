// The keys of --keys through the stand-in toolkit: jumps through time within
// the loop, the digit entry, the pause every jump makes, saving asked for,
// and reading the value under the pointer; and every key the standard set
// binds doing through them exactly what it does without them.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/frame_store.h"
#include "fake_glut.h"
#include "input/animation_driver.h"
#include "input/extra_keys.h"
#include "input/input_handling.h"
#include "state/key_state.h"
#include "state/view_projection.h"
#include "state/viewer_state.h"
#include "store_reset.h"

namespace {

const unsigned char BACKSPACE = 8, ENTER = 13;

// The viewer's start-up state playing a file of frames loop frames, with
// idle installed as start-up leaves it.
void startState(int frames = 25)
{
    viewRotX = viewRotZ = viewPanX = viewPanY = viewZoom = 0.0f;
    currentFrame = 0;
    currentTime = 0.0f;
    animating = true;
    polygonMode = GL_FILL;
    mouseX = mouseY = 0;
    mouseButton = GLUT_LEFT_BUTTON;
    frameCount = frames;
    typedFrame.clear();
    picturesAsked = 0;
    valueMark = ValueMark{};
    fakeglut::installedIdle = idle;
    fakeglut::modifiers = 0;
    fakeglut::windowWidth = 450;
    fakeglut::windowHeight = 550;
    fakeglut::reset();
}

// Keys given as text: each character an ordinary key.
void type(const std::string& keys)
{
    for (char c : keys) extraKeyboard(static_cast<unsigned char>(c), 0, 0);
}

class ExtraKeys : public testing::Test {
protected:
    void SetUp() override { startState(); }
    void TearDown() override { testsupport::clearFrameStore(); }
};

const char* keyName(int key)
{
    switch (key) {
    case GLUT_KEY_HOME: return "Home";
    case GLUT_KEY_END: return "End";
    case GLUT_KEY_PAGE_DOWN: return "Page Down";
    case GLUT_KEY_PAGE_UP: return "Page Up";
    default: return "?";
    }
}

}  // namespace

// --- jumps -----------------------------------------------------------------------

struct Jump {
    int frameCount;
    int from;
    int key;
    int to;
};

TEST_F(ExtraKeys, HomeEndAndPageKeysJumpWithinTheLoopAndPause)
{
    const Jump jumps[] = {
        {25, 7, GLUT_KEY_HOME, 0},       {25, 7, GLUT_KEY_END, 24},       {25, 7, GLUT_KEY_PAGE_DOWN, 17},
        {25, 17, GLUT_KEY_PAGE_DOWN, 2}, {25, 24, GLUT_KEY_PAGE_DOWN, 9}, {25, 3, GLUT_KEY_PAGE_UP, 18},
        {25, 15, GLUT_KEY_PAGE_UP, 5},   {25, 0, GLUT_KEY_PAGE_UP, 15},
        // From the trailing frame, which the down arrow shows from frame 0.
        {25, 25, GLUT_KEY_PAGE_DOWN, 10}, {25, 25, GLUT_KEY_PAGE_UP, 15}, {25, 25, GLUT_KEY_END, 24},
        // Loops shorter than a page.
        {5, 2, GLUT_KEY_PAGE_DOWN, 2},   {5, 2, GLUT_KEY_PAGE_UP, 2},    {3, 1, GLUT_KEY_PAGE_DOWN, 2},
        {3, 1, GLUT_KEY_PAGE_UP, 0},     {1, 0, GLUT_KEY_PAGE_DOWN, 0},  {1, 1, GLUT_KEY_PAGE_UP, 0},
        {1, 0, GLUT_KEY_END, 0},
        // No frame separator: the loop is frame 0 alone.
        {0, 0, GLUT_KEY_HOME, 0},        {0, 0, GLUT_KEY_END, 0},        {0, 0, GLUT_KEY_PAGE_DOWN, 0},
        {0, 0, GLUT_KEY_PAGE_UP, 0},
    };
    for (const Jump& j : jumps) {
        startState(j.frameCount);
        currentFrame = j.from;
        fakeglut::reset();
        extraSpecial(j.key, 0, 0);
        const std::string name = std::string(keyName(j.key)) + " from " + std::to_string(j.from) + " of " +
                                 std::to_string(j.frameCount);
        EXPECT_EQ(currentFrame, j.to) << name;
        EXPECT_FALSE(animating) << name << " does not pause";
        EXPECT_EQ(fakeglut::calls.idleFuncs, (std::vector<fakeglut::Callback>{nullptr})) << name;
        EXPECT_EQ(fakeglut::calls.redisplays, 1) << name;
    }
}

TEST_F(ExtraKeys, AJumpWhilePausedCallsNothingOnTheIdleRegistration)
{
    extraSpecial(GLUT_KEY_END, 0, 0);
    fakeglut::reset();
    extraSpecial(GLUT_KEY_HOME, 0, 0);
    type("7\r");
    EXPECT_EQ(currentFrame, 7);
    EXPECT_FALSE(animating);
    EXPECT_TRUE(fakeglut::calls.idleFuncs.empty());
}

TEST_F(ExtraKeys, EndGoesToTheLoopsLastFrameAsTheFileHasItNow)
{
    // A file that grows while it is shown: the newest frame, not the one at start-up.
    extraSpecial(GLUT_KEY_END, 0, 0);
    EXPECT_EQ(currentFrame, 24);
    frameCount = 40;
    extraSpecial(GLUT_KEY_END, 0, 0);
    EXPECT_EQ(currentFrame, 39);
    extraSpecial(GLUT_KEY_PAGE_DOWN, 0, 0);
    EXPECT_EQ(currentFrame, 9);
    type("35\r");
    EXPECT_EQ(currentFrame, 35);
}

// --- the digit entry ---------------------------------------------------------------

struct Entry {
    const char* name;
    int frameCount;
    std::string keys;  // ordinary keys in turn, \b Backspace, \r Enter
    int frame;         // shown afterwards (from frame 3)
    bool animating;    // afterwards
    std::string typed; // the digits still shown
};

TEST_F(ExtraKeys, DigitsAndEnterGoToThatFrame)
{
    const Entry entries[] = {
        {"12", 25, "12\r", 12, false, ""},
        {"backspace takes a digit back", 25, "123\b\r", 12, false, ""},
        {"backspace and another digit", 25, "17\b2\r", 12, false, ""},
        {"leading zeros", 25, "007\r", 7, false, ""},
        {"zero", 25, "0\r", 0, false, ""},
        {"the last frame", 25, "24\r", 24, false, ""},
        {"past the end: the last frame", 25, "25\r", 24, false, ""},
        {"far past the end", 25, "99999999999999999999999999\r", 24, false, ""},
        {"no frame separator", 0, "5\r", 0, false, ""},
        {"digits alone jump nowhere and keep playing", 25, "12", 3, true, "12"},
        {"enter alone does nothing", 25, "\r", 3, true, ""},
        {"backspace alone does nothing", 25, "\b", 3, true, ""},
        {"all digits taken back, then enter", 25, "12\b\b\r", 3, true, ""},
        {"a second entry after the first", 25, "5\r20\r", 20, false, ""},
    };
    for (const Entry& e : entries) {
        startState(e.frameCount);
        currentFrame = 3;
        type(e.keys);
        EXPECT_EQ(currentFrame, e.frame) << e.name;
        EXPECT_EQ(animating, e.animating) << e.name;
        EXPECT_EQ(typedFrame, e.typed) << e.name;
        EXPECT_EQ(fakeglut::calls.redisplays, static_cast<int>(e.keys.size())) << e.name << ": one picture a key";
    }
}

TEST_F(ExtraKeys, TheDigitsTypedSoFarAreThereToShow)
{
    type("1");
    EXPECT_EQ(typedFrame, "1");
    type("2");
    EXPECT_EQ(typedFrame, "12");
    extraKeyboard(BACKSPACE, 0, 0);
    EXPECT_EQ(typedFrame, "1");
    extraKeyboard(ENTER, 0, 0);
    EXPECT_EQ(typedFrame, "");
    EXPECT_EQ(currentFrame, 1);
}

TEST_F(ExtraKeys, AnyOtherKeyEndsTheEntryAndDoesWhatItAlwaysDoes)
{
    type("12p");  // p pauses, as always; no jump
    EXPECT_EQ(typedFrame, "");
    EXPECT_EQ(currentFrame, 0);
    EXPECT_FALSE(animating);
    type("1 ");  // space: wire-frame
    EXPECT_EQ(typedFrame, "");
    EXPECT_EQ(polygonMode, GL_LINE);
    type("1");
    extraSpecial(GLUT_KEY_LEFT, 0, 0);
    EXPECT_EQ(typedFrame, "");
    EXPECT_EQ(viewRotZ, -5.0f);
    type("1\r");  // the entry after it starts anew
    EXPECT_EQ(currentFrame, 1);

    // A special key that does nothing still takes the digits from the picture.
    startState();
    type("4");
    fakeglut::reset();
    extraSpecial(GLUT_KEY_F1, 0, 0);
    EXPECT_EQ(typedFrame, "");
    EXPECT_EQ(fakeglut::calls.redisplays, 1);
    EXPECT_EQ(currentFrame, 0);
    EXPECT_TRUE(animating);

    // A jump key ends the entry with its own jump.
    type("4");
    extraSpecial(GLUT_KEY_END, 0, 0);
    EXPECT_EQ(typedFrame, "");
    EXPECT_EQ(currentFrame, 24);
}

TEST_F(ExtraKeys, ModifierKeysOnTheirOwnLeaveTheEntry)
{
    // freeglut reports Shift and the like as special keys before the key they modify.
    type("1");
    for (int key : {GLUT_KEY_SHIFT_L, GLUT_KEY_SHIFT_R, GLUT_KEY_CTRL_L, GLUT_KEY_CTRL_R, GLUT_KEY_ALT_L,
                    GLUT_KEY_ALT_R, GLUT_KEY_SUPER_L, GLUT_KEY_SUPER_R, GLUT_KEY_NUM_LOCK})
        extraSpecial(key, 0, 0);
    type("2\r");
    EXPECT_EQ(currentFrame, 12);
}

TEST(ExtraKeysDeathTest, EscapeAndQStillEndTheViewerDuringAnEntry)
{
    startState();
    EXPECT_EXIT((type("12"), extraKeyboard(27, 0, 0)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT((type("12"), extraKeyboard('q', 0, 0)), testing::ExitedWithCode(0), "");
}

// --- the standard keys through the extra callbacks ------------------------------------

namespace {

// Everything a key can change, and what it calls.
struct Observed {
    float rotX, rotZ, panX, panY, zoom, time;
    int frame;
    bool animating;
    int polygonMode;
    int redisplays;
    std::vector<fakeglut::Callback> idleFuncs;
    std::vector<unsigned> polygonModes;
    bool operator==(const Observed&) const = default;
};

Observed observe()
{
    return {viewRotX, viewRotZ, viewPanX, viewPanY, viewZoom, currentTime, currentFrame, animating, polygonMode,
            fakeglut::calls.redisplays, fakeglut::calls.idleFuncs, fakeglut::calls.polygonModes};
}

// A state that every binding changes visibly.
void busyState()
{
    startState();
    currentFrame = 7;
    viewRotX = 12;
    viewRotZ = 30;
    viewPanX = 0.1f;
    viewZoom = 0.2f;
}

}  // namespace

TEST_F(ExtraKeys, StandardKeysDoExactlyWhatTheyDoWithoutThem)
{
    for (int code : {int(' '), int('p'), int('r'), int('Q'), int('P'), int('a'), int('\t'), 0xFC, 8, 13}) {
        const auto key = static_cast<unsigned char>(code);
        busyState();
        keyboard(key, 3, 4);
        const Observed standard = observe();
        busyState();
        extraKeyboard(key, 3, 4);
        EXPECT_TRUE(observe() == standard) << "key " << code;
    }
    const int ALT = GLUT_ACTIVE_ALT, CTRL = GLUT_ACTIVE_CTRL, SHIFT = GLUT_ACTIVE_SHIFT;
    for (int key : {GLUT_KEY_LEFT, GLUT_KEY_RIGHT, GLUT_KEY_UP, GLUT_KEY_DOWN, GLUT_KEY_F1, GLUT_KEY_INSERT,
                    GLUT_KEY_SHIFT_L, GLUT_KEY_ALT_R})
        for (int m : {0, ALT, CTRL, SHIFT, SHIFT | ALT}) {
            busyState();
            fakeglut::modifiers = m;
            special(key, 3, 4);
            const Observed standard = observe();
            busyState();
            fakeglut::modifiers = m;
            extraSpecial(key, 3, 4);
            EXPECT_TRUE(observe() == standard) << "special key " << key << " with modifiers " << m;
        }
}

// --- saving and reading a value -------------------------------------------------------

TEST_F(ExtraKeys, SAsksForAPictureToBeSavedAndChangesNothingElse)
{
    type("s");
    EXPECT_EQ(picturesAsked, 1);
    EXPECT_TRUE(animating);
    EXPECT_EQ(fakeglut::calls.redisplays, 1);
    type("3s");  // ends the entry, no jump
    EXPECT_EQ(picturesAsked, 2);
    EXPECT_EQ(currentFrame, 0);
    EXPECT_EQ(typedFrame, "");
}

namespace {

// Frame 0 with three points: two on the vessel's axis, at the window's centre
// in the start-up view, the second nearer the eye; one well off it.
void storeWithPointsOnTheAxis()
{
    testsupport::clearFrameStore();
    forEachFrameArray([](auto& frames) { frames.resize(2); });
    const struct {
        int32_t streak;
        double x, y, z, value;
    } points[] = {{1, 0.0, 0.0, -0.01, 0.25}, {2, 0.0, 0.0, 0.01, 0.75}, {2, 0.03, -0.02, 0.05, 1.5}};
    for (const auto& p : points) {
        frameStreakNo[0].push_back(p.streak);
        frameX[0].push_back(p.x);
        frameY[0].push_back(p.y);
        frameZ[0].push_back(p.z);
        frameValue[0].push_back(p.value);
    }
    frameCount = 1;
}

}  // namespace

TEST_F(ExtraKeys, VPrintsThePointUnderThePointerMarksItAndPauses)
{
    storeWithPointsOnTheAxis();
    testing::internal::CaptureStdout();
    extraKeyboard('v', 225, 275);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# Punkt Frame 0 Streakline 2 Index 1 x 0 y 0 z 0.01 Wert 0.75\n");
    EXPECT_FALSE(animating);
    EXPECT_EQ(fakeglut::calls.idleFuncs, (std::vector<fakeglut::Callback>{nullptr}));
    EXPECT_GE(fakeglut::calls.redisplays, 1);
    ASSERT_TRUE(valueMark.shown);
    EXPECT_EQ(valueMark.index, 1u);
    EXPECT_EQ(valueMark.value, 0.75);
    EXPECT_TRUE(valueMark.view == currentView());
    EXPECT_EQ(valueMark.width, 450);
    EXPECT_EQ(valueMark.height, 550);

    // Over empty space: none, and the old mark goes.
    testing::internal::CaptureStdout();
    extraKeyboard('v', 40, 60);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# Kein Punkt Frame 0 Pixel 40 60\n");
    EXPECT_FALSE(valueMark.shown);
}

TEST_F(ExtraKeys, VReadsInTheViewAndTheWindowAsTheyAreNow)
{
    storeWithPointsOnTheAxis();
    // A window twice as wide: the axis at its new centre.
    fakeglut::windowWidth = 900;
    testing::internal::CaptureStdout();
    extraKeyboard('v', 450, 275);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# Punkt Frame 0 Streakline 2 Index 1 x 0 y 0 z 0.01 Wert 0.75\n");
    // Panned: the axis follows the pan, the centre is empty.
    viewPanX = 0.02f;
    const WindowPosition axis = windowPosition(currentView(), 900, 550, 0.0f, 0.0f, 0.01f);
    testing::internal::CaptureStdout();
    extraKeyboard('v', 450, 275);
    extraKeyboard('v', static_cast<int>(axis.x), 275);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# Kein Punkt Frame 0 Pixel 450 275\n"
              "# Punkt Frame 0 Streakline 2 Index 1 x 0 y 0 z 0.01 Wert 0.75\n");
}

TEST_F(ExtraKeys, TheMarkGoesWhenTheFrameTheViewOrTheWindowChanges)
{
    storeWithPointsOnTheAxis();
    struct Change {
        const char* name;
        void (*change)();
        bool stays;
    };
    const Change changes[] = {
        {"nothing", [] {}, true},
        {"wire-frame", [] { polygonMode = GL_LINE; }, true},
        {"frame", [] { currentFrame = 1; }, false},
        {"rotation about x", [] { viewRotX = 1; }, false},
        {"rotation about z", [] { viewRotZ = -5; }, false},
        {"pan x", [] { viewPanX = 0.05f; }, false},
        {"pan y", [] { viewPanY = 0.05f; }, false},
        {"zoom", [] { viewZoom = -0.05f; }, false},
        {"window width", [] { fakeglut::windowWidth = 451; }, false},
        {"window height", [] { fakeglut::windowHeight = 549; }, false},
    };
    for (const Change& c : changes) {
        startState(1);
        testing::internal::CaptureStdout();
        extraKeyboard('v', 225, 275);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(valueMark.shown) << c.name;
        c.change();
        dropStaleMark(fakeglut::windowWidth, fakeglut::windowHeight);
        EXPECT_EQ(valueMark.shown, c.stays) << c.name;
        // Changed back, it stays gone.
        if (!c.stays) {
            const ValueMark gone = valueMark;
            startState(1);
            valueMark = gone;
            dropStaleMark(450, 550);
            EXPECT_FALSE(valueMark.shown) << c.name << " and back";
        }
    }
}
