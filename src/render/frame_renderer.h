// Draws one picture of the current frame.
#pragma once

// One picture into the back buffer: label, tracers and streak segments,
// stirrer, vessel.  Sets currentTime; leaves the buffers unswapped.
void drawPicture();

// Display callback: draws the picture and swaps the buffers.
void display();
