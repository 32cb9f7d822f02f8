// The speed keys of --timebar: + and - double and halve the pacing of the
// frames between 1 and 1000 a second, * goes back to the speed the viewer
// started with, b turns the direction of play.  Each change is told in one
// line on standard error.
#pragma once

#include <string>

#include "input/animation_driver.h"

// + : twice the frames a second, at most 1000; nothing while unpaced, which
// is as fast as the pictures go.
void playFaster();

// - : half the frames a second, not below 1 (a rate already below stays);
// unpaced, pacing starts at half the rate of the last second of play.
void playSlower();

// * : the pacing of the command line again (--fps, --realtime, or none).
void playAtStartSpeed();

// b : backwards, or forwards again.
void turnPlayDirection();

// The pacing rate after + and after -, for frames a second now (0:
// unpaced) and, for -, the steps a second measured while unpaced (0: none
// measured).
double fasterRate(double framesPerSecondNow);
double slowerRate(double framesPerSecondNow, double measuredRate);

// The unpaced animation notes each step it plays; the rate is the steps a
// second over the last second before the latest one (over the time since
// the first, when that is shorter), or 0 while fewer than two are noted.
void notePlayedStep(StepClock::time_point at);
double measuredStepRate();
void forgetPlayedSteps();

// The line that tells the speed and direction in force: "# Tempo: 40
// Bilder/s, vorw\xE4rts".
std::string speedLine();
