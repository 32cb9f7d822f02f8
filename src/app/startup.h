// The start-up sequence that every program opening a Quirlwerk window runs:
// toolkit and window, fixed GL state and models, then both input files.
#pragma once

// Initialises GLUT with the command line, opens the double-buffered RGB
// window with depth buffer, titled "Quirlwerk", of width x height pixels, and
// prepares the GL state, the display lists and the clear colour.  Ends the
// process with status 1 when the window cannot be created.
void openViewerWindow(int* argc, char** argv, int width, int height);

// Reads streakFileName into the frame store, then "kurve.dat" from the working
// directory.  Ends the process with status -1 when either cannot be read.
void readInputFiles();

// Installs the event callbacks of the viewer; the visibility callback sets
// the frames going once the window is reported visible.
void registerCallbacks();
