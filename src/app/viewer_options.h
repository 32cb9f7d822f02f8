// The viewer's own options: they start with "--", stand before or after the
// streakline file's name, and never reach the toolkit, whose own options
// start with a single '-'.  Without them the viewer plays, colours and
// draws as always.
#pragma once

#include <string>
#include <vector>

#include "state/presentation.h"

struct ViewerOptions {
    std::string streakFile;  // the file's name: the first argument that is no option
    bool streakFileGiven = false;
    double fps = 0.0;        // --fps N: at most N frames a second; 0: not paced
    bool realtime = false;   // --realtime: one frame per time step of the file
    PresentationOptions presentation;  // --range, --legend, --quantity
    std::string curveFile;   // --curve FILE: the control curve; empty: kurve.dat
    int startFrame = -1;     // --frame N: the frames play from frame N of the loop; -1: from 0
    bool keys = false;       // --keys: the keys for jumps, saving and reading values
    bool help = false;       // --help or -h: the options, and nothing else
    bool version = false;    // --version: the name and version, and nothing else
    bool follow = false;     // --follow: frames appended to the file join the loop
    // Single-dash words that the toolkit would pass over in silence although
    // they look like options of ours, each with the option meant: the lines
    // of a warning.
    std::vector<std::string> warnings;
};

// Takes the options that start with "--" out of argc and argv, before the
// file name and after it, leaving the toolkit's own in order.  Before the
// file name a word that starts with "--" and is no option of ours is the
// file's name; after "--" every word is, or goes to the toolkit.  The file
// name stays for the toolkit unless it starts with '-', which the toolkit
// would take for one of its own options.  Returns an empty text, or why the
// command line cannot be used (in German).
std::string takeViewerOptions(int* argc, char** argv, ViewerOptions* options);

// The list of the options, for --help and for a refused command line.
std::string viewerOptionsHelp();

// The keys and mouse bindings, and those of --keys marked as such, for --help.
std::string viewerKeysHelp();

// Puts the options into the presentation state once the streakline file is
// read (--realtime needs its time step, --frame its frames).  Returns an
// empty text, or why an option cannot be used with this file.
std::string applyViewerOptions(const ViewerOptions& options);

// Why --log cannot colour the file read (it has no value above 0); empty
// when it can, or when the option is not given.  Under --follow the values
// may still come, and nothing is refused.
std::string logScaleRefusal(const ViewerOptions& options);
