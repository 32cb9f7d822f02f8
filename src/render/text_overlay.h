// Text in window pixels, over whatever 3-D view is in force.
#pragma once

// Writes text with its first line starting at pixel (x, y) from the lower-left
// corner, in a GLUT bitmap font; a line break starts a line 18 pixels lower.
void drawText(const char* text, int x, int y, void* font);
