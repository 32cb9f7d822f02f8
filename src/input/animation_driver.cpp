#include "input/animation_driver.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cmath>

#include "state/frame_steps.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

using Clock = std::chrono::steady_clock;

// Timer steps carry the generation they were started in; starting or
// stopping the animation begins a new one, so that a step still pending
// from before does nothing (GLUT cannot take back a timer).
int stepGeneration = 0;
Clock::time_point nextStepDue;  // when the next paced step is due

void pacedStep(int generation);

// Schedules the step after the one due at nextStepDue.  A step that comes
// late moves the schedule on instead of catching up with a burst, so that
// no second ever holds more than framesPerSecond steps.
void scheduleStep(int generation)
{
    const Clock::time_point now = Clock::now();
    nextStepDue += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond));
    if (nextStepDue < now) nextStepDue = now;
    const double ms = std::chrono::duration<double, std::milli>(nextStepDue - now).count();
    glutTimerFunc(static_cast<unsigned>(std::ceil(ms)), pacedStep, generation);
}

void pacedStep(int generation)
{
    if (generation != stepGeneration) return;
    currentFrame = nextFrame(currentFrame);
    glutPostRedisplay();
    scheduleStep(generation);
}

}  // namespace

void idle()
{
    currentFrame = nextFrame(currentFrame);
    glutPostRedisplay();
}

void visible(int state)
{
    if (animating && state == GLUT_VISIBLE) startAnimation();
    else stopAnimation();
}

void startAnimation()
{
    if (framesPerSecond <= 0.0) {
        glutIdleFunc(idle);
        return;
    }
    ++stepGeneration;
    nextStepDue = Clock::now();
    scheduleStep(stepGeneration);
}

void stopAnimation()
{
    if (framesPerSecond <= 0.0) {
        glutIdleFunc(nullptr);
        return;
    }
    ++stepGeneration;
}

void pauseAnimation()
{
    if (animating) {
        stopAnimation();
        animating = false;
    }
}
