// Plays the frames in an endless loop while the window can be seen.
#pragma once

// Idle callback: the next frame, wrapping to 0 at frameCount.
void idle();

// Visibility callback: the frames advance only while animating and visible.
void visible(int state);

// Sets the frames going: idle installed as the idle callback or, when
// framesPerSecond is set, a timer that steps at most that many frames a
// second (the event loop sleeps between its steps).
void startAnimation();

// Stops them: no idle callback, and any pending timer step does nothing.
void stopAnimation();

// Pauses after a frame step or a jump, as the p key pauses; calls nothing
// when paused already.
void pauseAnimation();
