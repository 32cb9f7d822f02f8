#include "render/colour_ramp.h"

#include <cmath>

namespace {

// Within this distance of its peak a channel is at full intensity.
constexpr double PLATEAU_HALF_WIDTH = 0.25;
// Beyond the plateau: FALLOFF_TOP - FALLOFF_SCALE * (d + FALLOFF_SHIFT)^6.
// The constants make the falloff meet the plateau at d = 0.25 and reach 0
// just above d = 0.5.
constexpr double FALLOFF_TOP = 1.141171;
constexpr double FALLOFF_SCALE = 3.025778;
constexpr double FALLOFF_SHIFT = 0.35;
// From here on the falloff is below 0, and only falls: the result is 0
// without taking the power.
constexpr double FALLOFF_ZERO = 0.501;

}  // namespace

double colourRamp(double centre, double x)
{
    double r;
    if (x - PLATEAU_HALF_WIDTH > centre || x + PLATEAU_HALF_WIDTH < centre) {
        const double d = std::fabs(x - centre);
        if (d >= FALLOFF_ZERO) return 0.0;
        r = FALLOFF_TOP - FALLOFF_SCALE * std::pow(d + FALLOFF_SHIFT, 6.0);
    } else {
        r = 1.0;
    }
    if (r < 0.0) r = 0.0;
    if (r > 1.0) r = 1.0;
    return r;
}

RampColour rampColourAt(double n)
{
    return {static_cast<float>(colourRamp(RED_PEAK, n)), static_cast<float>(colourRamp(GREEN_PEAK, n)),
            static_cast<float>(colourRamp(BLUE_PEAK, n))};
}
