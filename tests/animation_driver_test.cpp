// The idle step and the visibility callback: which frames play, and when the
// idle callback is installed.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/viewer_state.h"
#include "data/frame_store.h"
#include "fake_glut.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"

namespace {

// Playing is animating with idle installed, Hidden is animating without it, Paused is neither.
enum class State { Playing, Hidden, Paused };

const char* nameOf(State s) { return s == State::Playing ? "Playing" : s == State::Hidden ? "Hidden" : "Paused"; }

// Sets the globals directly instead of sending events, so that no row of the table depends on
// another transition working. Frame 2 of 5 has a neighbour on both sides, so a single step does
// not wrap.
void enter(State s)
{
    frameCount = 5;
    currentFrame = 2;
    animating = s != State::Paused;
    fakeglut::installedIdle = s == State::Playing ? idle : nullptr;
    fakeglut::modifiers = 0;
    fakeglut::reset();
}

// The state as both its halves show it: animating, and the idle callback
// the toolkit would run.  Paused with idle installed, as a visibility report
// that ignores the pause would leave it, is none of the three.
std::string observed()
{
    // Reported first, since a foreign callback would otherwise count as idle not installed and
    // pass for Hidden or Paused.
    if (fakeglut::installedIdle != nullptr && fakeglut::installedIdle != idle) return "another idle callback installed";
    const bool installed = fakeglut::installedIdle == idle;
    if (animating) return nameOf(installed ? State::Playing : State::Hidden);
    // The text equals no state's name, so the comparison in the test fails and shows what was
    // found.
    return installed ? "not animating, but idle installed" : nameOf(State::Paused);
}

}  // namespace

// Seven steps over three frames go round twice and one further; the trailing frame 3 must not turn
// up.
TEST(Idle, CyclesThroughTheFramesBeforeTheTrailingOne)
{
    frameCount = 3;
    currentFrame = 0;
    fakeglut::reset();
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i) {
        idle();
        shown.push_back(currentFrame);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 0, 1, 2, 0, 1}));
    EXPECT_EQ(fakeglut::calls.redisplays, 7);
}

TEST(Idle, WithOneFrameStaysAtZeroAndKeepsRedrawing)
{
    // frameCount leaves out the trailing frame, so at 0 there is still frame 0 to show.
    frameCount = 0;
    currentFrame = 0;
    fakeglut::reset();
    idle();
    idle();
    EXPECT_EQ(currentFrame, 0);
    EXPECT_EQ(fakeglut::calls.redisplays, 2);
}

TEST(Idle, FromTheTrailingFrameGoesToZero)
{
    frameCount = 4;
    currentFrame = 0;
    // idle is called by hand below and must step even so: a pause shows in the callback being
    // taken out, not in idle refusing to run.
    animating = false;
    special(GLUT_KEY_DOWN, 0, 0);  // to the trailing frame
    // Stops the test here if the key did not reach frame 4, because idle would also go to 0 from
    // frame 3 and prove nothing.
    ASSERT_EQ(currentFrame, 4);
    idle();
    EXPECT_EQ(currentFrame, 0);
}

struct Transition {
    State from;
    enum { NotVisible, Visible, PKey, FrameStep } event;
    State to;
    // Calls are counted even when they change nothing, as for Playing + Visible; only a frame step
    // while paused expects none.
    int idleCalls;  // glutIdleFunc calls made
};

TEST(AnimationStates, FollowTheTransitionTable)
{
    // All three states meet all four events. Hidden + p leads to Paused, not Playing: p goes by
    // animating, not by whether idle is installed.
    const Transition table[] = {
        {State::Playing, Transition::NotVisible, State::Hidden, 1},
        {State::Playing, Transition::Visible, State::Playing, 1},
        {State::Hidden, Transition::Visible, State::Playing, 1},
        {State::Hidden, Transition::NotVisible, State::Hidden, 1},
        {State::Playing, Transition::PKey, State::Paused, 1},
        {State::Hidden, Transition::PKey, State::Paused, 1},
        {State::Playing, Transition::FrameStep, State::Paused, 1},
        {State::Hidden, Transition::FrameStep, State::Paused, 1},
        {State::Paused, Transition::PKey, State::Playing, 1},
        {State::Paused, Transition::FrameStep, State::Paused, 0},
        {State::Paused, Transition::Visible, State::Paused, 1},
        {State::Paused, Transition::NotVisible, State::Paused, 1},
    };
    // In the order of the enumerators, as t.event is the index.
    const char* events[] = {"not visible", "visible", "p", "frame step"};
    for (const auto& t : table) {
        enter(t.from);
        const int frameBefore = currentFrame;
        switch (t.event) {
        case Transition::NotVisible: visible(GLUT_NOT_VISIBLE); break;
        case Transition::Visible: visible(GLUT_VISIBLE); break;
        case Transition::PKey: keyboard('p', 0, 0); break;
        case Transition::FrameStep: special(GLUT_KEY_UP, 0, 0); break;
        }
        const std::string what = std::string(nameOf(t.from)) + " + " + events[t.event];
        EXPECT_EQ(observed(), nameOf(t.to)) << what;
        EXPECT_EQ(static_cast<int>(fakeglut::calls.idleFuncs.size()), t.idleCalls) << what;
        // A key may move the frame or ask for a redraw; a visibility report may do neither.
        if (t.event == Transition::NotVisible || t.event == Transition::Visible) {
            EXPECT_EQ(currentFrame, frameBefore) << what;
            EXPECT_EQ(fakeglut::calls.redisplays, 0) << what;
        }
    }
}

// While there are no frames to play (a followed file without its header),
// nothing is installed whatever comes; once they are let go, the frames
// play just when they would be playing had they been there all along.
TEST(HeldAnimation, StartsOnReleaseOnlyWhereItWouldBePlaying)
{
    const struct {
        const char* name;
        bool playingBefore;          // idle installed when the hold began
        std::vector<int> events;     // GLUT_VISIBLE, GLUT_NOT_VISIBLE, or 'p'
        bool playsAfter;
    } cases[] = {
        {"shown while held", false, {GLUT_VISIBLE}, true},
        {"never shown", false, {}, false},
        {"shown, then hidden", false, {GLUT_VISIBLE, GLUT_NOT_VISIBLE}, false},
        {"shown, then paused", false, {GLUT_VISIBLE, 'p'}, false},
        {"shown, paused and resumed", false, {GLUT_VISIBLE, 'p', 'p'}, true},
        {"playing when held", true, {}, true},
        {"playing when held, then paused", true, {'p'}, false},
    };
    for (const auto& c : cases) {
        frameCount = 5;
        currentFrame = 0;
        animating = true;
        fakeglut::installedIdle = nullptr;
        if (c.playingBefore) startAnimation();
        else stopAnimation();
        fakeglut::reset();
        holdAnimation(true);
        EXPECT_EQ(fakeglut::installedIdle, nullptr) << c.name << ": still playing while held";
        for (int e : c.events) {
            if (e == 'p') keyboard('p', 0, 0);
            else visible(e);
            EXPECT_EQ(fakeglut::installedIdle, nullptr) << c.name << ": installed while held";
        }
        holdAnimation(false);
        EXPECT_EQ(fakeglut::installedIdle == idle, c.playsAfter) << c.name;
        EXPECT_EQ(observed(), c.playsAfter ? "Playing" : animating ? "Hidden" : "Paused") << c.name;
    }
    stopAnimation();
    animating = true;
}
