// One frame on or back, as the animation and the arrow keys step: the loop
// runs through 0 ... frameCount - 1, and only a step back from frame 0 shows
// the trailing frame frameCount.
#pragma once

// The frame after frame: frame + 1, or 0 from frameCount - 1 on (so also from
// the trailing frame, and always 0 when frameCount is 0).
int nextFrame(int frame);

// The frame before frame: frame - 1, or frameCount from frame 0.
int previousFrame(int frame);
