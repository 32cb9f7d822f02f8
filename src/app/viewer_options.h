// The viewer's own options: they follow the streakline file's name, start
// with "--" and never reach the toolkit, whose own options start with a
// single '-'.  Without them the viewer plays, colours and draws as always.
#pragma once

#include <string>

struct ViewerOptions {
    double fps = 0.0;        // --fps N: at most N frames a second; 0: not paced
    bool realtime = false;   // --realtime: one frame per time step of the file
    bool rangeGiven = false;
    double rangeMin = 0.0;   // --range MIN MAX: colours scaled between MIN ...
    double rangeMax = 0.0;   // ... and MAX instead of the file's limits
    bool legend = false;     // --legend: colour bar, scale values, frame number
    bool fastDraw = false;   // --fast-draw: tracers from vertex arrays, by primitive type
    bool help = false;       // --help: the options, and nothing else
};

// Takes the options that start with "--" from the arguments after the file
// name (argv[2] on) out of argc and argv, leaving the toolkit's own in
// order; "--help" is also taken in the file name's place.  Returns an empty
// text, or why the command line cannot be used (in German).
std::string takeViewerOptions(int* argc, char** argv, ViewerOptions* options);

// The list of the options, for --help and for a refused command line.
const char* viewerOptionsHelp();

// Puts the options into the presentation state once the streakline file is
// read (--realtime needs its time step).  Returns an empty text, or why an
// option cannot be used with this file.
std::string applyViewerOptions(const ViewerOptions& options);
