// How the pictures are paced and presented when the user asks for more than
// the plain viewer: options of the viewer's and the exporter's own command
// lines.  Left at their start values, the viewer plays, colours and draws
// exactly as without them.
#pragma once

#include <string>

// What the values are, as the legend names them unless --quantity says otherwise.
inline constexpr char QUANTITY_NAME[] = "|grad(Phi)*v|";

extern double framesPerSecond;  // frames a second the animation advances at most; 0: one per idle call
extern bool fixedColourRange;   // colours scaled between colourRangeMin and colourRangeMax, not the file's limits
extern double colourRangeMin;   // value shown blue while fixedColourRange
extern double colourRangeMax;   // value shown red while fixedColourRange
extern bool showLegend;         // a colour bar with the scale's values and the frame number over the scene
extern bool fastDraw;           // tracers drawn from vertex arrays: all segments in one call, all points in another
extern std::string legendQuantity;  // what the legend names the values, in Latin-1 for the bitmap font
extern int awaitedFrame;        // under --follow, the frame --frame names while the loop is too short for it; -1: none
extern bool playAwaitedFrame;   // the frames play on from awaitedFrame once it comes (not paused)

// The colour maps a value can be shown in, in the order the key c steps
// through them.  CLASSIC_MAP is the blue-cyan-green-yellow-red ramp.
enum ColourMap { CLASSIC_MAP, VIRIDIS_MAP, CIVIDIS_MAP, INFERNO_MAP, GREY_MAP, COOLWARM_MAP };
inline constexpr int COLOUR_MAP_COUNT = 6;

extern ColourMap colourMap;  // the map the values are coloured in
extern bool logScale;        // colours by the logarithm of the value between the scale's ends

// "classic", "viridis", ...: the name --colormap takes.
const char* colourMapName(ColourMap map);
// The map of that name; false for a name that is none.
bool colourMapNamed(const std::string& name, ColourMap* map);
// The names, as the help and the refusals list them: "classic, viridis, ...".
std::string colourMapNames();

// The presentation a program's options ask for, as both programs take it
// from their command lines.
struct PresentationOptions {
    bool rangeGiven = false;  // --range MIN MAX
    double rangeMin = 0.0;
    double rangeMax = 0.0;
    bool legend = false;  // --legend
    bool quantityGiven = false;  // --quantity NAME, as typed (UTF-8 or Latin-1)
    std::string quantity;
    bool fastDraw = false;  // --fast-draw
    bool timebar = false;   // --timebar
    ColourMap colourMap = CLASSIC_MAP;  // --colormap NAME
    bool logScale = false;              // --log
};

// What the legend names the values without --quantity: |grad(Phi)*v|, or
// "Spalte N" where --column names the value's column N.
std::string defaultQuantityName();

// Puts the options into the presentation state.
void applyPresentation(const PresentationOptions& options);

// Upper bound of framesPerSecond: a timer step of a millisecond.
inline constexpr double MAX_FRAMES_PER_SECOND = 1000.0;

// The values the colour scale runs between: the fixed range, or else the
// file's limits (valueMin, valueMax).  On the log scale a lower limit of the
// file at or below 0 gives way to the smallest positive value read.
double colourScaleLow();
double colourScaleHigh();

// Whether the store holds no value at all: its limits are still those
// before any value was read (a file without one, or none read yet).
bool storeHasNoValue();

// The user took the frame in hand (a frame step, a jump, p): the frame
// that --frame names is no longer waited for.
void endFrameWait();

// True while the log scale starts at the smallest positive value instead of
// the file's lower limit, as the legend says.
bool logScaleFromSmallestPositive();

// Why the log scale cannot be used with the range in force (a fixed range
// from 0 or below, or a file without a positive value), in German; empty
// when it can.
std::string logScaleFault();

// Why --log cannot go with --range MIN MAX of the options; empty when it can.
std::string logRangeFault(const PresentationOptions& options);

// Why lo and hi cannot be a colour range (not finite, or lo not below hi), in
// German for the messages; empty when they can.
const char* colourRangeFault(double lo, double hi);
