// The load of a text that comes as a stream: a pipe's, or a compressed
// file's as it is decompressed.  Pumps on threads of their own (a file of
// several zstd frames gets several) fill the chunks of a queue, while the
// threads that are left load the text a chunk at a time as the chunks come,
// each up to its last LF, the line that a chunk cuts joined to the chunk
// after it; so the store grows as they are filled, and no more than a few
// chunks are held at once: those that wait, the one loaded, and those of a
// frame that goes on into the chunks to come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "data/load_pipeline.h"
#include "data/streak_input.h"

struct StreamPlan {
    unsigned threads = 1;        // for the whole load, the pumps' among them; at least 1
    unsigned decompressors = 0;  // for a file of several zstd frames; 0: as many as pay for the threads
    size_t chunkBytes = size_t{2} << 20;          // the text comes in chunks of so many bytes; at least 1
    uint64_t loadPieceBytes = uint64_t{1} << 20;  // the load cuts each chunk's text into pieces of at most so many
    int valueColumn = 4;                          // the number of a data line that is its value
    // Called as the load goes: with the bytes of text counted and parsed,
    // and with the bytes read from the input (compressed or not); null:
    // nothing to tell.
    std::function<void(uint64_t counted, uint64_t parsed)> loadProgress;
    std::function<void(uint64_t bytes)> readProgress;
    // Where the load leaves the memory of its chunks for the caller to let
    // go once it has told of the reading, when given: giving it back to the
    // system takes a millisecond or two.
    std::shared_ptr<const void>* leftovers = nullptr;
};

// The zstd frames of a regular file that holds nothing but frames as
// pzstd writes them, each after a skippable frame of four bytes that give
// its compressed size; empty for any other file, and for one of a single
// frame.  Reads a few bytes at each frame, not the file.  Throws ReadFailure.
std::vector<FileSpan> pzstdFrames(const StreakInput& in);

// Whether in is a regular xz file whose last stream holds one block, as its
// index at the end tells (xz --list reads it so): such a file is decoded
// on one thread, as a multi-threaded decoder could not share its block out.
// Reads a few bytes at the end, not the file.
bool xzOfOneBlock(const StreakInput& in);

// The decompressors that a file of several zstd frames gets when a load
// may use threads threads.
unsigned decompressorsFor(unsigned threads);

// The bytes of text that the regular file in holds, as far as it tells them
// without being read: a plain file's size, an xz file's index (of its last
// stream), a zstd file's first frame (times the frames given, which pzstd
// makes of one size); 0 where it does not.  Reads a few bytes.
uint64_t knownTextBytes(const StreakInput& in, const std::vector<FileSpan>& frames);

// The chunks of a stream's text in flight at once: those the load holds
// and those that wait for it while the pumps fill the next.  They grow
// with the text (textBytes, 0 where unknown) to a bound, from four.
struct ChunksInFlight {
    size_t held = 0;
    size_t waiting = 0;
};
ChunksInFlight chunksInFlight(uint64_t textBytes, size_t chunkBytes);

// Loads in, identified (its compression none: text, from a stream), into
// the store: the header line [line, lineEnd), without its LF, handed to
// onHeader, then the lines after it, going on from state.  Throws
// ReadFailure, DamagedData and std::bad_alloc, once every thread has
// stopped.
void loadStream(const StreakInput& in, const StreamPlan& plan, ParseState& state,
                const std::function<void(const char* line, const char* lineEnd)>& onHeader);
