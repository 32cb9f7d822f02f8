// --join-movie: the movie pieces of a job array's tasks (--chunk with
// --movie) joined in frame order into one movie, without encoding them
// again, once the set is checked: every piece there once, each of the same
// size, rate and format, each with as many pictures as its share.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

#include "export/frame_share.h"

// What ffprobe tells of a piece.
struct PieceFacts {
    std::string path;
    bool readable = false;
    std::string problem;  // why it cannot be read: ffprobe's first line
    bool hasRecord = false;
    PieceRecord record;   // the share it holds, from its comment
    int width = 0, height = 0;
    std::string rate;     // "20/1"
    std::string format;   // "h264/yuv420p"
    long pictures = 0;    // its video packets, one a picture
};

// Checks the set; returns why it cannot be joined (Latin-1, naming the
// piece), or an empty text with *order set to the pieces' indices into
// pieces in frame order.
std::string checkPieces(const std::vector<PieceFacts>& pieces, std::vector<size_t>* order);

// Probes the pieces with ffprobe, checks them and joins them with ffmpeg
// into a temporary file beside movie, renamed when complete.  Returns the
// exit status (0 done, 1 refused or failed) after printing the summary on
// standard output or the reason on standard error.  An interrupt noted in
// *interrupted ends it with nothing left behind.
int joinMoviePieces(const std::string& movie, const std::vector<std::string>& pieces,
                    const volatile sig_atomic_t* interrupted);
