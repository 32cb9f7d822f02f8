// The command line of quirlwerk-export, read without a window: which frames,
// which view, which size, whether a movie is made.  Pure functions, so that
// every fault is reported before a window opens or a file is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/frame_reading_choice.h"
#include "state/presentation.h"
#include "state/viewer_window.h"

constexpr int EXPORT_MAX_SIDE = MAX_WINDOW_SIDE;  // largest image width or height, pixels

// --chunk: which of several consecutive shares of the frames this export
// makes, as one task of a job array.
struct ChunkChoice {
    bool given = false;
    bool fromSlurm = false;  // K and N from SLURM's job-array variables (until they are read)
    int index = 0;           // K, from 0
    int count = 1;           // N
};

struct ExportOptions {
    std::string streakFile;    // the streakline file, read as the viewer reads it
    std::string outputFolder;  // where frame_NNNNN.png go; made where missing
    int width = VIEWER_WINDOW_WIDTH;    // image width, pixels
    int height = VIEWER_WINDOW_HEIGHT;  // image height, pixels
    bool firstGiven = false;
    int first = 0;  // first frame exported (default 0)
    bool lastGiven = false;
    int last = 0;    // last frame exported, inclusive (default: the loop's last)
    int stride = 1;  // every stride-th frame from first on
    float rotX = 0.0f;  // viewRotX, degrees
    float rotZ = 0.0f;  // viewRotZ, degrees
    float panX = 0.0f;  // viewPanX, scene units
    float panY = 0.0f;  // viewPanY, scene units
    float zoom = 0.0f;  // viewZoom, scene units towards the eye
    bool wireFrame = false;  // polygons as GL_LINE, as after the space key
    PresentationOptions presentation;  // --range, --legend, --quantity, as in the viewer
    std::string curveFile;   // --curve FILE: the control curve; empty: kurve.dat
    int valueColumn = 4;     // --column N: a point's value is the N-th number of its line
    std::string movieFile;   // empty: no movie
    bool fpsGiven = false;
    int fps = 25;            // frames per second of the movie, when given
    bool fullColour = false; // --yuv444: the movie's colour at every pixel (4:4:4), not per 2 x 2 (4:2:0)
    bool crfGiven = false;
    int crf = 18;            // --crf N: H.264's constant rate factor, 0 (lossless) ... 51
    bool onDisplay = false;  // --on-display: draw on DISPLAY, not on an X server of its own
    FrameReadingChoice reading;  // --memory, --on-demand, --whole-file, --index
    ChunkChoice chunk;          // --chunk K/N or slurm: only that share of the frames
    bool skipExisting = false;  // --skip-existing: pass over pictures already there, made the same way
    std::string joinMovie;      // --join-movie OUT: join the pieces into OUT instead of exporting
    std::vector<std::string> pieces;  // the pieces for --join-movie
    bool help = false;       // --help: print the help and do nothing else
    bool version = false;    // --version: print the name and version and do nothing else
};

struct ParsedOptions {
    ExportOptions options;
    std::string error;  // empty when the command line is sound; otherwise why not (German, Latin-1)
};

// Reads the arguments after the program's name.  Options may stand before,
// between or after the two names, as "--name value" or "--name=value"; "--"
// ends the options.  With --join-movie every name is a piece and no other
// option is taken.
ParsedOptions parseExportOptions(const std::vector<std::string>& args);

// The frames to write: first, first + stride, ... up to last.
struct FrameRange {
    int first = 0;
    int last = 0;
    int stride = 1;
    int count() const { return (last - first) / stride + 1; }
};

// The range the options name for a file whose last frame is frameCount (it
// holds frameCount + 1 frames).  By default every frame the animation loop
// shows: 0 ... frameCount - 1, or frame 0 alone when frameCount is 0.  Any
// frame up to frameCount may be asked for.  Returns an empty text and sets
// *range, or returns why the range lies outside the file's frames.
std::string resolveFrameRange(const ExportOptions& options, int32_t frameCount, FrameRange* range);

// "frame_00042.png": the file of a frame, named by its index.
std::string frameFileName(int frame);

// The frame a file name of frameFileName's form names ("frame_" and five
// or more digits, ".png"); -1 for any other name.
long long frameOfFileName(const std::string& name);

// Whether a movie file's container holds H.264, by its extension (.mp4,
// .mkv, .mov, .m4v, in any case): the codec --crf and --yuv444 are for.
bool isH264Movie(const std::string& file);

// The text of --help after its first line (the call, with the program's
// name), made from the same table of options as the parser; Latin-1.
std::string exportHelp();
