/*
 * Stepping works on the shared frameCount, read again at each call, so no step relies on an
 * earlier count.
 */
#include "state/frame_steps.h"

#include "data/frame_store.h"

int nextFrame(int frame)
{
    const int next = frame + 1;
    return next >= frameCount ? 0 : next;
}

int previousFrame(int frame)
{
    return frame - 1 < 0 ? frameCount : frame - 1;
}

int lastLoopFrame()
{
    return frameCount > 0 ? frameCount - 1 : 0;
}

int loopFrameAfter(int frame, int steps)
{
    if (frameCount <= 0) return 0;
    // Added as long long so the sum cannot overflow; with frameCount 5, frame 1 and steps -3 give
    // -2, then 3.
    const long long k = (static_cast<long long>(frame) + steps) % frameCount;
    return static_cast<int>(k < 0 ? k + frameCount : k);
}

int loopFrameNamed(long long number)
{
    return number > lastLoopFrame() ? lastLoopFrame() : static_cast<int>(number < 0 ? 0 : number);
}
