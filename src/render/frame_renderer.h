// Draws one picture of the current frame.
#pragma once

// Display callback: label, tracers and streak segments, stirrer, vessel, swap.
void display();
