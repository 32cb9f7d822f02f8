// The control curve: the stirrer's height over one stirrer period, read from
// pairs of numbers (time, height) and interpolated linearly.
#pragma once

#include <vector>

extern std::vector<double> curveT;  // sample times, seconds, in file order
extern std::vector<double> curveZ;  // stirrer height at each sample time, scene units

// Reads the pairs of fileName into curveT and curveZ and prints the count.
// Ends the process with status -1 when the file cannot be opened or read, or
// holds text that is not a number.
void readControlCurve(const char* fileName);

// Height of the stirrer at time t.  The time is wrapped into one period
// (the magnitude of stirrerPeriod) by subtracting whole periods; outside the
// sampled range the first or last height holds.  Needs at least one sample.
double stirrerHeight(double t);
