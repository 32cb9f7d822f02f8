// One channel of the blue-cyan-green-yellow-red value scale.
#pragma once

// Where each channel peaks on the normalised scale: blue at the lowest
// value, green in the middle, red at the highest.
inline constexpr double RED_PEAK = 1.0;
inline constexpr double GREEN_PEAK = 0.5;
inline constexpr double BLUE_PEAK = 0.0;

// Intensity in [0, 1] of a channel whose peak lies at centre, for the value x
// normalised to [0, 1]: 1 within 0.25 of the peak (both ends included), then
// falling off to 0 at a distance of about 0.5.
double colourRamp(double centre, double x);

// A point's colour on the value scale, as the floats handed to glColor3f.
struct ValueColour {
    float red, green, blue;
};

// The colour of points without a value (a negative value, or not a number).
inline constexpr ValueColour NO_VALUE_COLOUR = {0.0f, 0.5f, 1.0f};

// The colour of the value v scaled to [0, 1] between low and low + range;
// anything not at least 0 (NaN included) counts as 0.
inline ValueColour rampColour(double v, double low, double range)
{
    double n = (v - low) / range;
    if (!(n >= 0.0)) n = 0.0;
    if (n > 1.0) n = 1.0;
    return {static_cast<float>(colourRamp(RED_PEAK, n)), static_cast<float>(colourRamp(GREEN_PEAK, n)),
            static_cast<float>(colourRamp(BLUE_PEAK, n))};
}
