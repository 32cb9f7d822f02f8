#include "state/presentation.h"

#include <cmath>

#include "data/console_text.h"
#include "data/frame_store.h"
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

void applyPresentation(const PresentationOptions& options)
{
    fixedColourRange = options.rangeGiven;
    if (options.rangeGiven) {
        colourRangeMin = options.rangeMin;
        colourRangeMax = options.rangeMax;
    }
    showLegend = options.legend;
    fastDraw = options.fastDraw;
    showTimebar = options.timebar;
    legendQuantity = options.quantityGiven ? utf8ToLatin1(options.quantity) : QUANTITY_NAME;
}

double colourScaleLow()
{
    return fixedColourRange ? colourRangeMin : valueMin;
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
