// The viewer's window opened in the test's own process, for tests that set
// the viewer state themselves, call the callbacks and read back the pixels.
#pragma once

#include <string>
#include <vector>

#include "state/viewer_window.h"

namespace testsupport {

struct Rgb {
    int r, g, b;  // 0 ... 255
};

// A picture of a window, 8 bits per channel.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // rows from the top, 3 bytes per pixel
    // Pixel x from the left, y from the bottom, as GL counts window pixels.
    Rgb at(int x, int y) const;
};

// A picture from raw RGB bytes, rows from the top (ImageMagick's "rgb:" format).
Picture pictureFromRgb(int width, int height, const std::string& bytes);

// Opens the window of width x height pixels as the viewer's start-up does
// (toolkit, window, GL state, display lists, clear colour) on a private X
// server, with the viewer's reshape and a display callback that draws
// nothing, moves it to the screen's origin and waits until it is shown and
// reshaped.  Once per process.
void openTestWindow(int width = VIEWER_WINDOW_WIDTH, int height = VIEWER_WINDOW_HEIGHT);

// Handles the window's pending events (reshape among them).
void handleEvents();

// What the window shows now, once the GL and X requests so far are done.
Picture grabWindow();

}  // namespace testsupport
