// What the time bar of --timebar and its keys share: whether the bar is
// shown, a scrub in progress, the direction of play and the speed the
// viewer started with.  Without --timebar nothing sets them, and the frames
// play forwards at the speed of the command line.
#pragma once

extern bool showTimebar;             // the time bar across the bottom of every picture
extern bool scrubbing;               // a left press on the bar is held: the pointer picks the frame
extern bool playBackwards;           // the frames play from the last to the first
extern double startFramesPerSecond;  // framesPerSecond as the command line set it; 0: one per idle call

// The frame the animation shows after frame: the next one, or going
// backwards the one before it within the loop (frameCount - 1 from frame 0
// and from the trailing frame; 0 when frameCount is 0).
int playedFrameAfter(int frame);
