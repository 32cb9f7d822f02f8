/*
 * Holds what the keys leave behind and hides the mark once its picture has changed.
 */
#include "state/key_state.h"

#include "state/viewer_state.h"

std::string typedFrame;
int picturesAsked = 0;
ValueMark valueMark;

void dropStaleMark(int width, int height)
{
    if (!valueMark.shown) return;
    // The view's floats are compared exactly, so the slightest turn counts.
    if (valueMark.frame != currentFrame || valueMark.view != currentView() || valueMark.width != width ||
        valueMark.height != height)
        valueMark.shown = false;
}
