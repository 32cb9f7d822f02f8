// The control curve: the stirrer's height over one stirrer period, read from
// pairs of numbers (time, height) and interpolated linearly.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

extern std::vector<double> curveT;  // sample times, seconds, in file order
extern std::vector<double> curveZ;  // stirrer height at each sample time, scene units

// How reading a control curve ended.
struct CurveReadResult {
    enum Status {
        complete,       // the end of the file
        cannotOpen,     // the file cannot be opened
        notANumber,     // text that is not a number
        readFailed,     // the system reported an error
        noMemory,       // the samples no longer fit into memory
        lengthsDiffer,  // curveT and curveZ came out of different lengths
    };
    Status status = complete;
    // notANumber: the offending text as the message quotes it; readFailed:
    // the system's reason.
    std::string detail;
    long line = 0;  // notANumber: the line the text starts on, from 1
    int error = 0;  // cannotOpen, readFailed: errno
    long numbersRead = 0;  // numbers the file gave; the last time of an odd count has no height of its own

    bool ok() const { return status == complete; }
};

// Reads the pairs of fileName into curveT and curveZ, printing that it reads
// and, when done, the count.  A reading that fails prints nothing about the
// failure: the caller does, with printCurveReadFailure.
CurveReadResult readControlCurve(const char* fileName);

// The line that tells of a failed reading of fileName, on standard output.
void printCurveReadFailure(const char* fileName, const CurveReadResult& result);

// Height of the stirrer at time t.  The time is wrapped into one period
// (the magnitude of stirrerPeriod) by subtracting whole periods; outside the
// sampled range the first or last height holds.  Needs at least one sample.
double stirrerHeight(double t);

// Appends the pairs of an open stream to curveT and curveZ as readControlCurve
// reads them, printing nothing; the result is complete, notANumber, readFailed
// or noMemory.
CurveReadResult readCurveSamples(std::FILE* file);
