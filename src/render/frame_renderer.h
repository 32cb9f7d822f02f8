// Draws one picture of the current frame.
#pragma once

#include "data/frame_reading_choice.h"

// What drawing a frame takes beyond its points, point by point or (fromArrays,
// --fast-draw) from vertex arrays, for the memory of frames read when needed.
DrawingMemory tracerDrawingMemory(bool fromArrays);

// The points and segments of frame, unlit, with the line width and point
// size set: one primitive each, or with fastDraw all segments in one call
// and all points in another.  Either way the GL state afterwards is the same.
void drawFrameTracers(int frame);

// One picture into the back buffer: label, tracers and streak segments,
// stirrer, vessel.  Sets currentTime; leaves the buffers unswapped.
void drawPicture();

// Display callback: draws the picture and swaps the buffers.
void display();
