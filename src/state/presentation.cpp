#include "state/presentation.h"

#include <cmath>

#include "data/frame_store.h"

double framesPerSecond = 0.0;
bool fixedColourRange = false;
double colourRangeMin = 0.0;
double colourRangeMax = 1.0;
bool showLegend = false;
bool fastDraw = false;

double colourScaleLow()
{
    return fixedColourRange ? colourRangeMin : valueMin;
}

double colourScaleHigh()
{
    return fixedColourRange ? colourRangeMax : valueMax;
}

const char* colourRangeFault(double lo, double hi)
{
    if (!std::isfinite(lo) || !std::isfinite(hi)) return "beide Grenzen m\xFCssen endliche Zahlen sein";
    if (!(lo < hi)) return "die untere Grenze muss kleiner als die obere sein";
    return "";
}
