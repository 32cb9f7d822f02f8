#include "input/animation_driver.h"

#include <GL/freeglut.h>

#include <chrono>
#include <cmath>

#include "input/play_speed.h"
#include "state/presentation.h"
#include "state/timebar_state.h"
#include "state/viewer_state.h"

unsigned nextStepDelay(StepClock::time_point now, double stepsPerSecond, StepClock::time_point* due)
{
    *due += std::chrono::duration_cast<StepClock::duration>(std::chrono::duration<double>(1.0 / stepsPerSecond));
    if (*due < now) *due = now;
    const double ms = std::chrono::duration<double, std::milli>(*due - now).count();
    return static_cast<unsigned>(std::ceil(ms));
}

namespace {

// Timer steps carry the generation they were started in; starting or
// stopping the animation begins a new one, so that a step still pending
// from before does nothing (GLUT cannot take back a timer).
int stepGeneration = 0;
StepClock::time_point nextStepDue;  // when the next paced step is due
bool animationHeld = false;  // no frames to play yet: starts wait until they come
bool startPending = false;   // a start asked for while held, or the frames went while held
bool running = false;        // idle or the paced steps installed
bool windowVisible = false;  // the last visibility report said visible

void pacedStep(int generation);

void scheduleStep(int generation)
{
    glutTimerFunc(nextStepDelay(StepClock::now(), framesPerSecond, &nextStepDue), pacedStep, generation);
}

void pacedStep(int generation)
{
    if (generation != stepGeneration) return;
    currentFrame = playedFrameAfter(currentFrame);
    glutPostRedisplay();
    scheduleStep(generation);
}

}  // namespace

void idle()
{
    // The time bar's - key paces at half the rate the steps come at.
    if (showTimebar) notePlayedStep(StepClock::now());
    currentFrame = playedFrameAfter(currentFrame);
    glutPostRedisplay();
}

void visible(int state)
{
    windowVisible = state == GLUT_VISIBLE;
    if (animating && state == GLUT_VISIBLE) startAnimation();
    else stopAnimation();
}

void startAnimation()
{
    if (animationHeld) {
        startPending = true;
        return;
    }
    running = true;
    if (framesPerSecond <= 0.0) {
        glutIdleFunc(idle);
        return;
    }
    ++stepGeneration;
    nextStepDue = StepClock::now();
    scheduleStep(stepGeneration);
}

void stopAnimation()
{
    startPending = false;
    running = false;
    if (framesPerSecond <= 0.0) {
        glutIdleFunc(nullptr);
        return;
    }
    ++stepGeneration;
}

void holdAnimation(bool held)
{
    if (held == animationHeld) return;
    if (held) {
        const bool wasRunning = running;
        stopAnimation();
        startPending = wasRunning;
        animationHeld = true;
        return;
    }
    animationHeld = false;
    // Paused meanwhile (p, or a frame waited for), the frames stay still.
    if (startPending && animating) startAnimation();
    startPending = false;
}

void resumeAnimation()
{
    if (animating) return;
    animating = true;
    if (windowVisible) startAnimation();
}

void setPacing(double framesASecond)
{
    if (!running) {
        framesPerSecond = framesASecond;
        return;
    }
    stopAnimation();
    framesPerSecond = framesASecond;
    startAnimation();
}

void pauseAnimation()
{
    if (animating) {
        stopAnimation();
        animating = false;
    }
}
