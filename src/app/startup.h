// The start-up sequence that every program opening a Quirlwerk window runs:
// toolkit and window, fixed GL state and models, then both input files.
#pragma once

#include <string>

#include "data/control_curve.h"
#include "data/streakline_reader.h"

// Initialises GLUT with the command line, opens the double-buffered RGB
// window with depth buffer, titled "Quirlwerk", of width x height pixels, and
// prepares the GL state, the display lists and the clear colour.  Ends the
// process with status 1 when the window cannot be created.
void openViewerWindow(int* argc, char** argv, int width, int height);

// The control curve's file, "kurve.dat" in the working directory unless
// an option names another.
inline constexpr char DEFAULT_CURVE_FILE[] = "kurve.dat";
extern std::string curveFileName;

// Added to the message that the streakline file does not exist (its name
// looks like a mistyped option): "; gemeint ist wohl --legend"; else empty.
extern std::string streakFileNameHint;

// Before a long reading: where the streakline file opens but the control
// curve cannot, says so on standard error at once.  The reading of the
// curve after the file's still ends the process as it always did.
void checkControlCurveBeforeReading();

// Where the toolkit finds no display, it says so and ends the process with
// status 1; after its line comes one that says what can be done without a
// screen (programName and the streakline file for the example command).
void explainMissingDisplay(const char* programName);

// Once the window is first reported shown: where it did not get the width
// x height pixels asked for (with --size), a line on standard error says so.
// Call after registerCallbacks.
void checkWindowSize(int width, int height);

// Reads streakFileName into the frame store as frameReadingChoice says
// (whole, or through its index when its frames are needed), then
// curveFileName.  Ends the process with status -1 when either cannot be
// read, with a line on standard error that says why and where it was
// looked for; with status 2 where --on-demand cannot read the file through
// an index.  Then warns on standard error of what was read that cannot be
// right.
void readInputFiles();

// Ends the process after a failed reading of the streakline file, as
// readInputFiles does.
[[noreturn]] void endOnStreakReadFailure(const ReadOutcome& streaks);

// Reads curveFileName; ends the process as readInputFiles does when it
// cannot be read.
CurveReadResult readControlCurveFile();

// Installs the event callbacks of the viewer; the visibility callback sets
// the frames going once the window is reported visible.
void registerCallbacks();
