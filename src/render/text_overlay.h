// Text in window pixels, over whatever 3-D view is in force.
#pragma once

// Writes text with its first line starting at pixel (x, y) from the lower-left
// corner, in a GLUT bitmap font; a line break starts a line 18 pixels lower.
void drawText(const char* text, int x, int y, void* font);

// Writes texts of one line each as drawText would, each from its own pixel,
// with the matrices set once for all: many short texts cost little more
// than one.
struct PlacedText {
    const char* text;
    int x, y;
};
void drawTexts(const PlacedText* texts, int count, void* font);

// Flat shapes in window pixels over the whole scene, for the overlays
// (legend, typed digits, value mark): light and depth test off, polygons
// filled whatever the user's mode, one unit a pixel from the lower-left
// corner.  endOverlayShapes gives back the matrices, after which texts come
// (drawText sets its own); endOverlay gives back the rest, the user's polygon
// mode among it, as the scene expects it.
void beginOverlayShapes(int width, int height);
// The outline of the pixels [left, right) x [bottom, top), among the shapes.
void drawOutline(int left, int bottom, int right, int top);
void endOverlayShapes();
void endOverlay();
