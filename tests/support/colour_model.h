// The value scale's colours as the published formula gives them, worked out
// here on its own for the tests to hold the drawing against: each channel
// (red peaking at the high end, green in the middle, blue at the low end) at
// full intensity within a quarter of the scale of its peak, then falling as
// 1.141171 - 3.025778 (d + 0.35)^6, clamped to [0, 1].
#pragma once

namespace testsupport {

struct ModelColour {
    double red, green, blue;
};

// One channel whose peak lies at peak, at n on the scale normalised to [0, 1].
double modelChannel(double peak, double n);

// The colour at n in [0, 1].
ModelColour modelColourAt(double n);

// The colour of the value v between low and high: below low (NaN included)
// as low, above high as high.
ModelColour modelColour(double v, double low, double high);

}  // namespace testsupport
