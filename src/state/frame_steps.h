// One frame on or back, as the animation and the arrow keys step: the loop
// runs through 0 ... frameCount - 1, and only a step back from frame 0 shows
// the trailing frame frameCount.
#pragma once

// The frame after frame: frame + 1, or 0 from frameCount - 1 on (so also from
// the trailing frame, and always 0 when frameCount is 0).
int nextFrame(int frame);

// The frame before frame: frame - 1, or frameCount from frame 0.
int previousFrame(int frame);

// The last frame of the loop, frameCount - 1 (0 when frameCount is 0), as
// frameCount is now.
int lastLoopFrame();

// The frame steps frames on from frame (back for a negative number), within
// the loop: (frame + steps) mod frameCount, never negative; 0 when
// frameCount is 0.
int loopFrameAfter(int frame, int steps);

// The frame a number names: that frame of the loop, or its last where the
// number lies past the loop's end.
int loopFrameNamed(long long number);
