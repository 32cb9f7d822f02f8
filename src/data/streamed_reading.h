// Reading a text that comes in pieces: a pipe's, or a compressed file's as
// it is decompressed.  The pipe is read, or the file decompressed, on a
// thread of its own (a file of several zstd frames on several), while the
// threads that are left load the text a piece at a time as the pieces come,
// each up to its last LF, so that the store grows as they are filled and no
// more than a few pieces are held at once: those that wait, the one loaded,
// and those of a frame that goes on into the pieces to come.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "data/compressed_input.h"
#include "data/parallel_load.h"

struct StreamedReading {
    unsigned threads = 1;        // for the whole reading, the decompressors' among them; at least 1
    unsigned decompressors = 0;  // for a file of several zstd frames; 0: as many as pay for the threads
    size_t pieceBytes = size_t{2} << 20;  // the text comes in pieces of so many bytes; at least 1
    uint64_t loadPieceBytes = uint64_t{1} << 20;  // the load cuts each piece of text into pieces of at most so many
    std::FILE* diagnostics = stderr;     // progress; null: none
    std::chrono::milliseconds progressAfter{1000};
    int valueColumn = 4;  // the number of a data line that is its value
};

// The decompressors that a file of several zstd frames gets when a reading
// may use threads threads.
unsigned decompressorsFor(unsigned threads);

// Reads in, data of the given compression (none: text, from a stream),
// into the store: the header line [line, lineEnd), without its LF, handed
// to onHeader, then the lines after it, going on from state.  first: what
// was read of a stream already, to recognise the compression.  Throws ReadFailure, DamagedData and std::bad_alloc,
// once every thread has stopped.
void readStreamed(const StreakInput& in, Compression compression, const std::string& first,
                  const StreamedReading& how, ReadingState& state,
                  const std::function<void(const char* line, const char* lineEnd)>& onHeader);
