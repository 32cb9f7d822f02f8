/*
 * Holds the presentation settings as globals, which applyPresentation overwrites from a set of
 * options, and derives the colour scale's ends from them. The ends are worked out anew at each
 * call, from the fixed range or the store's limits, so they follow limits that change later. The
 * fault functions only return a German message, empty when nothing stands in the way;
 * logRangeFault judges options not yet applied, logScaleFault the state in force.
 */
#include "state/presentation.h"

#include <cmath>
#include <cstdio>

#include "data/console_text.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "state/timebar_state.h"

double framesPerSecond = 0.0;
bool fixedColourRange = false;
double colourRangeMin = 0.0;
double colourRangeMax = 1.0;
bool showLegend = false;
bool fastDraw = false;
std::string legendQuantity = QUANTITY_NAME;
int awaitedFrame = -1;
bool playAwaitedFrame = false;
ColourMap colourMap = CLASSIC_MAP;
bool logScale = false;

namespace {

// Indexed by ColourMap, so the order must be the enum's; a name left out would be a null pointer
// that colourMapNamed compares with.
const char* const COLOUR_MAP_NAMES[COLOUR_MAP_COUNT] = {"classic", "viridis", "cividis", "inferno", "grey", "coolwarm"};

// %g of a limit, for the messages.
std::string shortNumber(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

}  // namespace

const char* colourMapName(ColourMap map)
{
    return COLOUR_MAP_NAMES[map];
}

bool colourMapNamed(const std::string& name, ColourMap* map)
{
    for (int m = 0; m < COLOUR_MAP_COUNT; ++m)
        if (name == COLOUR_MAP_NAMES[m]) {
            *map = static_cast<ColourMap>(m);
            return true;
        }
    return false;
}

std::string colourMapNames()
{
    std::string names;
    for (const char* name : COLOUR_MAP_NAMES) names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
}

std::string defaultQuantityName()
{
    return valueColumn == 4 ? std::string(QUANTITY_NAME) : "Spalte " + std::to_string(valueColumn);
}

void applyPresentation(const PresentationOptions& options)
{
    fixedColourRange = options.rangeGiven;
    // Without a range the old limits stay, unread by the scale while fixedColourRange is false.
    if (options.rangeGiven) {
        colourRangeMin = options.rangeMin;
        colourRangeMax = options.rangeMax;
    }
    showLegend = options.legend;
    fastDraw = options.fastDraw;
    showTimebar = options.timebar;
    // The default name depends on valueColumn, which must therefore be set before this call.
    legendQuantity = options.quantityGiven ? utf8ToLatin1(options.quantity) : defaultQuantityName();
    colourMap = options.colourMap;
    logScale = options.logScale;
}

bool logScaleFromSmallestPositive()
{
    // With file limits -2 and 8 and 0.5 the smallest positive value, the log scale runs from 0.5
    // to 8.
    return logScale && !fixedColourRange && !(valueMin > 0.0);
}

double colourScaleLow()
{
    if (fixedColourRange) return colourRangeMin;
    return logScaleFromSmallestPositive() ? valueMinPositive : valueMin;
}

double colourScaleHigh()
{
    return fixedColourRange ? colourRangeMax : valueMax;
}

bool storeHasNoValue()
{
    return valueMin == VALUE_MIN_START && valueMax == VALUE_MAX_START;
}

void endFrameWait()
{
    awaitedFrame = -1;
}

const char* colourRangeFault(double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) return "beide Grenzen m\xFCssen endliche Zahlen sein";
    if (!(lo < hi)) return "die untere Grenze muss kleiner als die obere sein";
    return "";
}

std::string logScaleFault()
{
    if (fixedColourRange) {
        if (colourRangeMin > 0.0) return "";
        // The literal is split after \xDF because a hex escape would also swallow the e that
        // follows.
        return "die logarithmische Skala braucht eine untere Grenze gr\xF6\xDF" "er als 0, --range beginnt bei " +
               shortNumber(colourRangeMin);
    }
    if (valueMinPositive <= valueMax) return "";
    return "die logarithmische Skala braucht Werte gr\xF6\xDF" "er als 0, und die Datei hat keinen";
}

std::string logRangeFault(const PresentationOptions& options)
{
    if (!options.logScale || !options.rangeGiven || options.rangeMin > 0.0) return "";
    return "--log braucht eine untere Grenze gr\xF6\xDF" "er als 0, nicht --range " + shortNumber(options.rangeMin) +
           " " + shortNumber(options.rangeMax);
}
