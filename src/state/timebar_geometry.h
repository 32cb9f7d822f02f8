// Where the time bar of --timebar lies in a window and where its frames
// lie on it, worked out from the window's size and the frame count alone, so
// that the drawing and the mouse agree on every pixel.  Window pixels from
// the lower-left corner, rows upwards, as GL counts them.
#pragma once

struct TimebarGeometry {
    int textSize = 0;      // 0, 1, 2: the smallest to the largest font of the overlays
    int digitHeight = 0;   // height of that font's digits, pixels
    int barTop = 0;        // the bar covers the rows [0, barTop) across the whole width
    int trackLeft = 0, trackRight = 0;   // the frames of the loop lie on the columns [trackLeft, trackRight)
    int trackBottom = 0, trackTop = 0;   // the track's rows [trackBottom, trackTop)
    int markerHalfWidth = 0;             // the marker covers its column and this many on either side
    int markerBottom = 0, markerTop = 0; // its rows [markerBottom, markerTop)
    int trailingColumn = 0;              // the marker's column at the trailing frame, past the track's end
    int tickLength = 0;                  // ticks with a label hang from the track's bottom this far down
    int minorTickLength = 0;             // those without one this far
    int minTickGap = 0;                  // ticks stand at least this far apart, pixels
    int labelGap = 0;                    // space between two tick labels, pixels
    int labelBaseline = 0;               // the tick labels' baseline
    int readoutBaseline = 0;             // the baseline of the frame and time above the marker
    int margin = 0;                      // texts keep this far from the window's sides
};

// The bar in a window of width x height pixels.
TimebarGeometry timebarGeometry(int width, int height);

// The column of the marker at frame: frame 0 on the track's first column,
// the loop's last frame (frameCount - 1) on its last, those between evenly
// spread, each on the nearest column; past the track's end for the trailing
// frame (frame frameCount and beyond); the track's first column when the
// loop holds one frame or none.
int timebarMarkerColumn(const TimebarGeometry& g, int frame, int frameCount);

// The frame nearest to column x on the track, so that a frame's marker lies
// on the columns that give it; the track's first column and all left of it
// give frame 0, its last and all right of it the loop's last frame.  0 when
// frameCount is 0.
int timebarFrameAtColumn(const TimebarGeometry& g, int x, int frameCount);

// Whether the pointer at (x, y), y from the window's top as the toolkit
// reports it, lies on the bar of a window height pixels high and width wide.
bool onTimebar(const TimebarGeometry& g, int x, int y, int width, int height);

// Round frame numbers for the ticks and their labels: multiples of step
// (1, 2 or 5 times a power of ten), the smallest that keeps the ticks
// minTickGap apart on a track of trackWidth pixels; labels at multiples of
// labelStep, the smallest such number that is a multiple of step and keeps
// labels of labelWidth pixels (with the gap between them) apart.  Both 0
// when frameCount is 0.
struct TimebarTicks {
    long long step = 0;
    long long labelStep = 0;
};
TimebarTicks timebarTicks(int frameCount, int trackWidth, int minTickGap, int labelWidth);
