// Draws one picture of the current frame.
#pragma once

// The points and segments of frame, unlit, with the line width and point
// size set: one primitive each, or with fastDraw all segments in one call
// and all points in another.  Either way the GL state afterwards is the same.
void drawFrameTracers(int frame);

// One picture into the back buffer: label, tracers and streak segments,
// stirrer, vessel.  Sets currentTime; leaves the buffers unswapped.
void drawPicture();

// Display callback: draws the picture and swaps the buffers.
void display();
