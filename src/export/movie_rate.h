// The movie's frames a second: those --fps gives, or else the file's own
// speed, known before anything is drawn so that ffmpeg can be asked whether
// it takes the rate.
#pragma once

#include <string>

#include "export/export_options.h"

// The rate a file's own speed gives outside 1 ... 120 frames a second.
inline constexpr int STANDARD_MOVIE_FPS = 25;
inline constexpr int SLOWEST_FILE_FPS = 1;
inline constexpr int FASTEST_FILE_FPS = 120;

struct MovieRate {
    enum Source {
        given,     // --fps
        file,      // one movie frame per exported frame at the file's speed
        standard,  // the file's speed is none a movie plays at
        unknown,   // not yet: the file's header is still to be read
    };
    Source source = unknown;
    int fps = STANDARD_MOVIE_FPS;
    float timeStep = 0.0f;  // the header's, for file and standard
    int stride = 1;
};

// The rate of every stride-th frame at the time step the header gives (as
// its float): 1 / (stride x headerTimeStep) rounded to the nearest whole number
// where that lies in SLOWEST_FILE_FPS ... FASTEST_FILE_FPS, else
// STANDARD_MOVIE_FPS.
MovieRate fileMovieRate(float headerTimeStep, int stride);

// The rate as far as it is known before the files are read: --fps, or the
// time step of the streakline file's header, looked at without printing
// anything.  Unknown for a file that is no regular file (a pipe is read
// once only) or cannot be read now (reading it tells why).
MovieRate movieRateBeforeReading(const ExportOptions& options);

// The summary line of a movie of pictures frames, Latin-1.
std::string movieSummary(const std::string& movieFile, int pictures, const MovieRate& rate);
