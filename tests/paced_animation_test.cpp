// The animation paced by a timer (--fps, --realtime): the frames advance one
// per timer step and the idle callback is never installed; pausing, frame
// steps and hiding the window make any pending step do nothing, and only
// one chain of steps runs at a time; each step waits for the schedule, a
// late one not at all.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <chrono>

#include "data/frame_store.h"
#include "fake_glut.h"
#include "input/animation_driver.h"
#include "input/input_handling.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

class PacedAnimation : public testing::Test {
protected:
    void SetUp() override
    {
        framesPerSecond = 20.0;
        frameCount = 5;
        currentFrame = 0;
        animating = true;
        fakeglut::installedIdle = nullptr;
        fakeglut::timers.clear();
        fakeglut::modifiers = 0;
        fakeglut::reset();
        startAnimation();  // as start-up does
    }
    void TearDown() override
    {
        framesPerSecond = 0.0;
        fakeglut::timers.clear();
    }
};

}  // namespace

TEST_F(PacedAnimation, StepsOneFrameATimerNeverTheIdleCallback)
{
    std::vector<int> shown;
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(fakeglut::timers.size(), 1u) << "step " << i;
        fakeglut::runTimers();
        shown.push_back(currentFrame);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4, 0, 1}));
    EXPECT_EQ(fakeglut::calls.redisplays, 6);
    EXPECT_TRUE(fakeglut::calls.idleFuncs.empty());
    EXPECT_EQ(fakeglut::installedIdle, nullptr);
}

struct DelayCase {
    const char* name;
    double stepsPerSecond;
    double dueMs;      // when the step just taken was due, from now; below 0: before now
    unsigned delayMs;  // the wait asked for the next
    double nextDueMs;  // when that one is due, from now
};

// The schedule as the clock would show it: a reading taken once and held.
TEST(StepDelay, IsAPeriodOnFromTheStepDueButNeverBeforeNow)
{
    const DelayCase cases[] = {
        {"on time", 20, 0, 50, 50},
        {"a little late: the rest of the period", 20, -20, 30, 30},
        {"late by a whole period: at once", 20, -50, 0, 0},
        {"late by more: at once, the schedule moved to now", 20, -200, 0, 0},
        {"an hour late, after the machine slept", 20, -3.6e6, 0, 0},
        {"a period of a fraction of a millisecond more, rounded up", 30, 0, 34, 1000.0 / 30},
        {"the highest rate", 1000, 0, 1, 1},
    };
    using Ms = std::chrono::duration<double, std::milli>;
    const StepClock::time_point now{std::chrono::hours(1000)};
    for (const DelayCase& c : cases) {
        StepClock::time_point due = now + std::chrono::duration_cast<StepClock::duration>(Ms(c.dueMs));
        EXPECT_EQ(nextStepDelay(now, c.stepsPerSecond, &due), c.delayMs) << c.name;
        EXPECT_NEAR(Ms(due - now).count(), c.nextDueMs, 1e-6) << c.name;
    }
}

TEST_F(PacedAnimation, TheFirstStepComesAFramePeriodAfterTheStart)
{
    // 20 frames a second: 50 ms, less what passed between start and schedule.
    ASSERT_EQ(fakeglut::calls.timerDelays.size(), 1u);
    EXPECT_LE(fakeglut::calls.timerDelays[0], 50u);
    EXPECT_GE(fakeglut::calls.timerDelays[0], 40u);
}

struct PacedCase {
    const char* name;
    void (*event)();
    bool advancesAfter;  // a step pending from before the event moves the frames on
};

TEST_F(PacedAnimation, PauseStepsAndHidingStopThePendingStep)
{
    const PacedCase cases[] = {
        {"p pauses", [] { keyboard('p', 0, 0); }, false},
        {"a frame step pauses", [] { special(GLUT_KEY_UP, 0, 0); }, false},
        {"hiding the window", [] { visible(GLUT_NOT_VISIBLE); }, false},
        {"r keeps playing", [] { keyboard('r', 0, 0); }, true},
    };
    for (const PacedCase& c : cases) {
        SetUp();
        c.event();
        const int frame = currentFrame;
        fakeglut::runTimers();  // the step pending from before the event, and any it started
        fakeglut::runTimers();
        EXPECT_EQ(currentFrame != frame, c.advancesAfter) << c.name << ": frame " << frame << " became "
                                                          << currentFrame;
        EXPECT_TRUE(fakeglut::calls.idleFuncs.empty()) << c.name;
    }
}

TEST_F(PacedAnimation, ResumingOrShowingAgainRunsOneChainOfSteps)
{
    keyboard('p', 0, 0);
    keyboard('p', 0, 0);      // resumed: a new chain; the old pending step is stale
    visible(GLUT_VISIBLE);    // shown again while playing: again one chain only
    for (int i = 0; i < 3; ++i) fakeglut::runTimers();
    EXPECT_EQ(fakeglut::timers.size(), 1u) << "more than one chain of steps runs";
    EXPECT_EQ(currentFrame, 3) << "three rounds of timers, three frames";

    keyboard('p', 0, 0);
    visible(GLUT_VISIBLE);  // a paused viewer stays paused when shown
    fakeglut::runTimers();
    EXPECT_EQ(currentFrame, 3);
    EXPECT_FALSE(animating);
}
