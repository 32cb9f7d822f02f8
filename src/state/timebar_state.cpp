/*
 * Keeps the time bar's shared state and steps playback whichever way playBackwards says.
 */
#include "state/timebar_state.h"

#include "state/frame_steps.h"

bool showTimebar = false;
bool scrubbing = false;
bool playBackwards = false;
double startFramesPerSecond = 0.0;

int playedFrameAfter(int frame)
{
    return playBackwards ? loopFrameAfter(frame, -1) : nextFrame(frame);
}
