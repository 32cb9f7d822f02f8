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
