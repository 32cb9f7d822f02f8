#include "render/colour_ramp.h"

#include <cmath>

double colourRamp(double centre, double x)
{
    double r;
    if (x - 0.25 > centre || x + 0.25 < centre) {
        const double d = std::fabs(x - centre);
        // The falloff crosses 0 just above d = 0.5 and only falls from there:
        // further out the result is clamped to 0 without taking the power.
        if (d >= 0.501) return 0.0;
        // The two constants make the falloff meet the plateau at d = 0.25.
        r = 1.141171 - 3.025778 * std::pow(d + 0.35, 6.0);
    } else {
        r = 1.0;
    }
    if (r < 0.0) r = 0.0;
    if (r > 1.0) r = 1.0;
    return r;
}
