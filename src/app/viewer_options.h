// The viewer's own options: they follow the streakline file's name, start
// with "--" and never reach the toolkit, whose own options start with a
// single '-'.  Without them the viewer plays, colours and draws as always.
#pragma once

#include <string>

#include "state/presentation.h"

struct ViewerOptions {
    double fps = 0.0;        // --fps N: at most N frames a second; 0: not paced
    bool realtime = false;   // --realtime: one frame per time step of the file
    PresentationOptions presentation;  // --range, --legend
    int startFrame = -1;     // --frame N: the frames play from frame N of the loop; -1: from 0
    bool keys = false;       // --keys: the keys for jumps, saving and reading values
    bool help = false;       // --help: the options, and nothing else
    bool version = false;    // --version: the name and version, and nothing else
    bool follow = false;     // --follow: frames appended to the file join the loop
};

// Takes the options that start with "--" from the arguments after the file
// name (argv[2] on) out of argc and argv, leaving the toolkit's own in
// order; "--help" and "--version" are also taken in the file name's place.
// Returns an empty text, or why the command line cannot be used (in German).
std::string takeViewerOptions(int* argc, char** argv, ViewerOptions* options);

// The list of the options, for --help and for a refused command line.
std::string viewerOptionsHelp();

// The keys and mouse bindings, and those of --keys marked as such, for --help.
std::string viewerKeysHelp();

// Puts the options into the presentation state once the streakline file is
// read (--realtime needs its time step, --frame its frames).  Returns an
// empty text, or why an option cannot be used with this file.
std::string applyViewerOptions(const ViewerOptions& options);
