// One channel of the blue-cyan-green-yellow-red value scale.
#pragma once

// Intensity in [0, 1] of a channel whose peak lies at centre, for the value x
// normalised to [0, 1]: 1 within 0.25 of the peak (both ends included), then
// falling off to 0 at a distance of about 0.5.
double colourRamp(double centre, double x);
