// One channel of the blue-cyan-green-yellow-red value scale.
#pragma once

// Where each channel peaks on the normalised scale: blue at the lowest
// value, green in the middle, red at the highest.
inline constexpr double RED_PEAK = 1.0;
inline constexpr double GREEN_PEAK = 0.5;
inline constexpr double BLUE_PEAK = 0.0;

// A colour as the floats handed to glColor3f.
struct RampColour {
    float red, green, blue;
};

// The colour of a point without a value (a negative value or none at all).
inline constexpr RampColour NO_VALUE_COLOUR{0.0f, 0.5f, 1.0f};

// Intensity in [0, 1] of a channel whose peak lies at centre, for the value x
// normalised to [0, 1]: 1 within 0.25 of the peak (both ends included), then
// falling off to 0 at a distance of about 0.5.
double colourRamp(double centre, double x);

// The colour of the scale at n, normalised to [0, 1]: each channel's ramp.
RampColour rampColourAt(double n);

// The colour of the value v scaled to [0, 1] between low and low + range;
// anything not at least 0 (NaN included) counts as 0.
inline RampColour rampColour(double v, double low, double range)
{
    double n = (v - low) / range;
    if (!(n >= 0.0)) n = 0.0;
    if (n > 1.0) n = 1.0;
    return rampColourAt(n);
}
