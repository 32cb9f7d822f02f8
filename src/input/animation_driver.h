// Plays the frames in an endless loop while the window can be seen.
#pragma once

// Idle callback: the next frame, wrapping to 0 at frameCount.
void idle();

// Visibility callback: idle runs only while animating and visible.
void visible(int state);
