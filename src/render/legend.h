// The colour legend over the scene: a vertical bar of the value scale in
// the map chosen with its values (powers of ten on the log scale), the
// no-value colour named, what the log scale starts from, and the frame shown.
#pragma once

#include <string>
#include <vector>

// Where the legend's pieces lie in a window of width x height pixels, in
// window pixels from the lower-left corner, and what its texts say.
struct LegendLayout {
    void* font = nullptr;  // GLUT bitmap font of every text
    int textHeight = 0;    // height of the font's digits, pixels
    int barLeft = 0, barRight = 0, barBottom = 0, barTop = 0;  // the scale, lowest value at the bottom
    struct Tick {
        int y;             // its height
        std::string text;  // the value there; empty for a short tick without a value
    };
    std::vector<Tick> ticks;         // the scale's two ends and round values between, bottom to top
    int tickLength = 0;              // ticks reach this far left of the bar, those without a value half as far
    int labelRight = 0;              // tick labels end here
    int swatchLeft = 0, swatchRight = 0, swatchBottom = 0, swatchTop = 0;  // the no-value colour
    std::string swatchText;          // its name, left of it
    std::string noValuesText;        // in place of bar and ticks where there is no scale; else empty
    std::string heading;             // the quantity, above the bar
    int headingY = 0;
    std::string frameText;           // the frame shown and the last frame index
    int frameY = 0;                  // its baseline; it ends at barRight like the heading
    std::vector<std::string> notes;  // below the no-value colour: the log scale, and what it starts from
    std::vector<int> noteY;          // their baselines; they end at barRight
    int backLeft = 0, backBottom = 0, backRight = 0, backTop = 0;  // a light ground behind bar and texts
};

// The layout for a scale from low (blue) to high (red) of the quantity
// named (Latin-1), with frame of lastFrame shown; with noValues, where the
// store has no value to scale, "keine Werte" in place of the scale; on the
// log scale when log, which starts from the smallest positive value when
// fromSmallest.
LegendLayout legendLayout(int width, int height, double low, double high, int frame, int lastFrame,
                          const std::string& quantity, bool noValues = false, bool log = false,
                          bool fromSmallest = false);

// The values marked on a scale from low to high: low and high themselves,
// and between them the multiples of a round step (1, 2 or 5 times a power
// of ten) that give three to five marks inside, as fractions of the way
// from low to high with their texts.
struct ScaleMark {
    double at;         // 0 at low, 1 at high
    std::string text;  // the value, as short as reads well
};
std::vector<ScaleMark> scaleMarks(double low, double high);

// The values marked on a log scale from low to high (both above 0): low and
// high themselves, the powers of ten between them (every second, fifth, ...
// where there are many decades), and the steps 2 and 5 times a power where
// they have room; the other steps 2 ... 9 times a power as marks without a
// text (empty), where a decade has room for them.  A scale too short to hold
// two such values gets round steps as scaleMarks has them.
std::vector<ScaleMark> logScaleMarks(double low, double high);

// The layout for a window of width x height pixels showing what the viewer
// state holds: the colour scale in force (none where the store holds no
// value and no range is fixed), the frame shown and the file's last frame
// index.
LegendLayout viewerLegendLayout(int width, int height);

// Draws viewerLegendLayout for the window's size over everything drawn
// before it; leaves the GL state as the scene expects it (lighting and depth
// test on, the user's polygon mode).
void drawLegend();
