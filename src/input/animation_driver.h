// Plays the frames in an endless loop while the window can be seen.
#pragma once

#include <chrono>

// Idle callback: the next frame, wrapping to 0 at frameCount (backwards
// under the time bar's b key).
void idle();

// Visibility callback: the frames advance only while animating and visible.
void visible(int state);

// Sets the frames going: idle installed as the idle callback or, when
// framesPerSecond is set, a timer that steps at most that many frames a
// second (the event loop sleeps between its steps).
void startAnimation();

// Stops them: no idle callback, and any pending timer step does nothing.
void stopAnimation();

// Holds the frames back while there are none to play (a followed file
// without its header yet), or lets them go again: while held, nothing is
// installed, and a start asked for meanwhile (the window shown, p) comes
// once they go again, as it would have come with frames to play.
void holdAnimation(bool held);

// Plays on, as the p key resumes, once the window has been reported shown;
// calls nothing when playing already.
void resumeAnimation();

// Pauses after a frame step or a jump, as the p key pauses; calls nothing
// when paused already.
void pauseAnimation();

// Sets framesPerSecond (0: a step each idle call); frames that run go on
// at the new pacing, a step pending from the old one doing nothing.
// Paused, hidden or held, they start at it when they start.
void setPacing(double framesASecond);

using StepClock = std::chrono::steady_clock;

// The paced steps' schedule, seen at now: *due moves from the step due
// there to the next, a period of 1 / stepsPerSecond on, and the wait
// for it is returned in whole milliseconds for glutTimerFunc.  A step that
// comes late moves the schedule on to now instead of catching up with a
// burst, so that no second ever holds more than stepsPerSecond steps.
unsigned nextStepDelay(StepClock::time_point now, double stepsPerSecond, StepClock::time_point* due);
