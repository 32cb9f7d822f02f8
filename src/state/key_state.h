// What the keys of --keys leave for the pictures: the digits typed towards a
// jump, pictures asked to be saved, and the point whose value was read.
// Without --keys nothing sets them, and nothing of them is drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "state/view_projection.h"

extern std::string typedFrame;  // digits typed towards a frame, shown while typed; empty: none
extern int picturesAsked;       // pictures to save from the next one drawn

// The point whose value was read, marked in the pictures of the frame and
// the view it was read in.
struct ValueMark {
    bool shown = false;
    int frame = 0;          // the frame it belongs to
    std::size_t index = 0;  // its index in the frame
    int32_t streak = 0;     // its streak number
    double x = 0.0, y = 0.0, z = 0.0;  // its position, scene units
    double value = 0.0;
    ViewTransform view;     // the view it was read in
    int width = 0, height = 0;  // the window's size then, pixels
};
extern ValueMark valueMark;

// Takes the mark away for good once the frame shown, the view or the
// window's size (width x height now) differs from those it was read in.
void dropStaleMark(int width, int height);
