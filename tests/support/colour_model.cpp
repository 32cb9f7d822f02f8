/*
 * Maps a value to its place between low and high, then evaluates one falling curve around a
 * different peak for each colour channel.
 */
#include "colour_model.h"

#include <algorithm>
#include <cmath>

namespace testsupport {

double modelChannel(double peak, double n)
{
    const double d = std::fabs(n - peak);
    const double r = d > 0.25 ? 1.141171 - 3.025778 * std::pow(d + 0.35, 6.0) : 1.0;
    return std::clamp(r, 0.0, 1.0);
}

ModelColour modelColourAt(double n)
{
    return {modelChannel(1.0, n), modelChannel(0.5, n), modelChannel(0.0, n)};
}

ModelColour modelColour(double v, double low, double high)
{
    double n = (v - low) / (high - low);
    // The negated test also catches NaN, as from 0 / 0 when v, low and high are equal.
    if (!(n >= 0)) n = 0;
    if (n > 1) n = 1;
    return modelColourAt(n);
}

}  // namespace testsupport
