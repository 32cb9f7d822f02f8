// The control curve: the stirrer's height over one stirrer period, read from
// pairs of numbers (time, height) and interpolated linearly.
#pragma once

#include <cstdio>
#include <string>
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

// What ended the reading of a stream of samples.
enum class CurveReadOutcome {
    complete,    // the end of the stream
    notANumber,  // text that is not a number
    readFailed,  // the system reported an error
    noMemory,    // the samples no longer fit into memory
};

// Appends the pairs of an open stream to curveT and curveZ as readControlCurve
// reads them, and tells what ended the reading instead of printing and ending
// the process.  For notANumber, *detail is set to the offending text as the
// message quotes it, and *line, when given, to the line it starts on (from 1,
// the line ends before it counted); for readFailed, *detail to the system's
// reason.
CurveReadOutcome readCurveSamples(std::FILE* file, std::string* detail, long* line = nullptr);
