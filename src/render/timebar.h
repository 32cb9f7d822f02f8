// The time bar of --timebar: a strip across the bottom of the picture with
// the loop's frames as a track, a marker at the frame shown, the frame's
// number and time above the marker, and ticks at round frame numbers.  What
// it draws depends only on the frame shown, the frame count, the time step
// and the window's size, so that the exporter draws the viewer's bar.
#pragma once

#include <string>
#include <vector>

#include "state/timebar_geometry.h"

// The bar's pieces in a window of width x height pixels showing frame of a
// loop of frames (frameCount), a time step of dt seconds: where they lie
// and what they say.
struct TimebarLayout {
    TimebarGeometry geometry;
    void* font = nullptr;         // GLUT bitmap font of its texts
    bool trackEmpty = false;      // no frame separator: the track holds no frame
    int markerColumn = 0;         // the marker's middle column
    struct Tick {
        int column;
        bool labelled;  // a label stands under it, and it is longer
    };
    std::vector<Tick> ticks;      // one for each round frame number of the loop, left to right
    struct Label {
        int x;             // where its text starts
        std::string text;  // the frame number
    };
    std::vector<Label> labels;    // under the ticks that have one, left to right; none cut by the window's sides
    std::string readout;          // "Frame 42  t:2.100000 s"
    int readoutX = 0;             // where it starts: centred over the marker, inside the window
};

TimebarLayout timebarLayout(int frame, int frames, float dt, int width, int height);

// Draws timebarLayout over everything drawn before it, flat in window
// pixels; leaves the GL state as the scene expects it (lighting and depth
// test on, the user's polygon mode).
void drawTimebar(int frame, int frames, float dt, int width, int height);

// The time label's baseline row: two pixels above the bar while it is
// shown, else two above the window's bottom, as always.
int timeLabelRow();

// Draws the bar for what the viewer state holds (the frame shown, the frame
// count and time step of the store, the window's size), when it is shown.
void drawTimebarOfViewer();
