// Loading the lines of a streakline text into the store on several threads:
// cut into pieces, each piece's lines counted, every point's place worked
// out in file order, each piece parsed straight into those places, and what
// only the file order decides settled at the end.  One thread runs the same
// steps, the pieces one after another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "data/streakline_input.h"
#include "data/streakline_pieces.h"

struct LoadPlan {
    unsigned threads = 1;       // at most; never more than there are pieces
    uint64_t pieceBytes = 0;    // the text is cut every so many bytes
    size_t blockBytes = 0;      // a file is read so many bytes at a time
};

// Reads the lines of bytes [start, source.end) into the store, going on from
// state, which afterwards is where reading stands at the end.  Throws
// ReadFailure and std::bad_alloc, once every thread has stopped.
void loadText(const TextSource& source, uint64_t start, ReadingState& state, const LoadPlan& plan);
