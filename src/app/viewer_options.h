// The viewer's own options: they start with "--", stand before or after the
// streakline file's name, and never reach the toolkit, whose own options
// start with a single '-'.  Without them the viewer plays, colours and
// draws as always.
#pragma once

#include <string>
#include <vector>

#include "data/frame_reading_choice.h"
#include "state/presentation.h"
#include "state/viewer_window.h"

struct ViewerOptions {
    std::string streakFile;  // the file's name: the first argument that is no option
    bool streakFileGiven = false;
    double fps = 0.0;        // --fps N: at most N frames a second; 0: not paced
    bool realtime = false;   // --realtime: one frame per time step of the file
    PresentationOptions presentation;  // --range, --legend, --quantity, --fast-draw, --timebar
    std::string curveFile;   // --curve FILE: the control curve; empty: kurve.dat
    int valueColumn = 4;     // --column N: a point's value is the N-th number of its line
    int startFrame = -1;     // --frame N: the frames play from frame N of the loop; -1: from 0
    int firstFrame = -1;     // --first N of an export's command line, the frame; -1: not given
    int lastFrame = -1;      // --last N of it; -1: not given
    bool paused = false;     // --paused: the animation starts paused
    // The view, as the exporter's options of the same names give it.
    float rotX = 0.0f;       // --rot-x: viewRotX, degrees
    float rotZ = 0.0f;       // --rot-z: viewRotZ, degrees
    float panX = 0.0f;       // --pan-x: viewPanX, scene units
    float panY = 0.0f;       // --pan-y: viewPanY, scene units
    float zoom = 0.0f;       // --zoom: viewZoom, scene units towards the eye
    bool wireFrame = false;  // --wireframe: outlines, as after the space key
    bool sizeGiven = false;  // --size WxH: the window's size, pixels
    int width = VIEWER_WINDOW_WIDTH;
    int height = VIEWER_WINDOW_HEIGHT;
    bool keys = false;       // --keys: the keys for jumps, saving and reading values
    bool help = false;       // --help or -h: the options, and nothing else
    bool version = false;    // --version: the name and version, and nothing else
    bool follow = false;     // --follow: frames appended to the file join the loop
    FrameReadingChoice reading;  // --memory, --on-demand, --whole-file, --index
    // Single-dash words that the toolkit would pass over in silence although
    // they look like options of ours, each with the option meant: the lines
    // of a warning.
    std::vector<std::string> warnings;
    // The file's name is a word of two dashes that is no option of ours,
    // close to some: "--legend" or "--rot-x oder --rot-z", for when no
    // such file exists; else empty.
    std::string fileNameMeant;
    // The refusal is of the command line's form (an unknown option, a
    // value or the file missing), not of a value an option refused.
    bool badUsage = false;
};

// Takes the options that start with "--" out of argc and argv, before the
// file name and after it, leaving the toolkit's own in order.  Before the
// file name a word that starts with "--" and is no option of ours is the
// file's name; after "--" every word is, or goes to the toolkit.  The file
// name stays for the toolkit unless it starts with '-', which the toolkit
// would take for one of its own options.  Returns an empty text, or why the
// command line cannot be used (in German).
std::string takeViewerOptions(int* argc, char** argv, ViewerOptions* options);

// The options of ours nearest to word (with or without its dashes), as
// "--legend" or "--rot-x oder --rot-z": every one at the least edit
// distance, where that is at most 2; empty where none is that close.
std::string optionsMeant(const std::string& word);

// The list of the options, for --help and for a refused command line.
std::string viewerOptionsHelp();

// The keys and mouse bindings, and those of --keys marked as such, for --help.
std::string viewerKeysHelp();

// Puts the options that need nothing of the streakline file into the
// viewer and presentation state: pacing by --fps, colours, legend, the view,
// --paused.  Needs the window (for the polygon mode).
void applyStartOptions(const ViewerOptions& options);

// Puts the options that need the file into the state once its header is
// read: --realtime (its time step) and --frame (its frames).  Under --follow
// (following) a frame past the loop's end is waited for: frame 0 is shown,
// paused, until the loop holds it.  Returns an empty text, or why an option
// cannot be used with this file.
std::string applyHeaderOptions(const ViewerOptions& options, bool following = false);

// Both, for a file read whole at start-up.
std::string applyViewerOptions(const ViewerOptions& options);

// Why --log cannot colour the file read (it has no value above 0); empty
// when it can, or when the option is not given.  Under --follow the values
// may still come, and nothing is refused.
std::string logScaleRefusal(const ViewerOptions& options);
