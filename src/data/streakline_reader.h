// The reader: reads the streakline file named by streakFileName into the
// frame store and prints the lines of reading on standard output.  A regular
// file is read on every processor the process may use; a stream (a pipe,
// say) and a file compressed with gzip, zstd or xz, recognised by its first
// bytes, are loaded as they come.  Also the reading of a regular file from
// its start into any frames, which the follower shares.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

#include "data/load_pipeline.h"
#include "data/reading_messages.h"
#include "data/store_commit.h"
#include "data/streak_input.h"

// Where a reading of a regular file ended, for whoever goes on reading it.
struct ReadEnd {
    StreakHeader header;
    bool headerComplete = false;     // false only when a held-back header line has no LF yet
    uint64_t end = 0;                // where the lines that were read end
    ParseState state;                // where the parse stood there
    uint64_t device = 0, inode = 0;  // the file read (st_dev, st_ino)
};

// How readStreaklinesWith reads, for tests that choose otherwise.  A block
// of 128 KB stays in the processor's cache while the thread parses it, and
// the blocks of all threads together are small beside the store.
struct StreakReadOptions {
    unsigned threads = 1;                           // at most so many; at least 1
    uint64_t pieceBytes = uint64_t{1} << 20;        // the load cuts its text every so many bytes, at least 1
    size_t blockBytes = size_t{128} << 10;          // and each thread reads a file so many bytes at a time, at least 1
    std::FILE* diagnostics = stderr;                // progress and warnings; null: none
    std::chrono::milliseconds progressAfter{1000};  // progress only for loads that take longer
    std::function<void()> betweenPasses;            // called between counting and parsing a regular file
    // A regular file's last line without its LF is not read, and a header
    // line without one not even scanned: a program may still be writing
    // them.  Where the reading ended goes to readEnd when given.
    bool holdBackLastLine = false;
    ReadEnd* readEnd = nullptr;
    // A stream, or a compressed file as it is decompressed, comes in chunks
    // of so many bytes (at least 1), loaded as they come on the threads that
    // are left beside the one that reads or decompresses it.  The threads
    // load each chunk together, which costs some time of its own: chunks of
    // two megabytes take that cost seldom enough, and hold little memory.
    size_t chunkBytes = size_t{2} << 20;
    unsigned decompressors = 0;  // for a file of several zstd frames; 0: as suits the threads
    // The number of a data line that is its value: the program's, as the
    // follower's readings after the first take it too.
    int valueColumn = ::valueColumn;
};

// The options of readStreaklines: a thread for every processor it may use.
StreakReadOptions defaultReadOptions();

// Reads the file into the store, which must be in its start-up state.
// After reading, a warning on standard error tells of data lines that gave
// fewer than four numbers; a load that takes long shows its progress there,
// on a terminal.  A reading that fails prints nothing about the failure:
// the caller does, with printReadFailure.
ReadOutcome readStreaklines();

// readStreaklines with other options; store, messages and results are the
// same whatever they are.
ReadOutcome readStreaklinesWith(const StreakReadOptions& options);

// Reads the regular file in from its start: the header, handed to
// onHeader, then its lines into `into` (resized to one frame first) from a
// fresh parse.  holdBack: a last line without its LF is not read, and when
// the header line has none yet nothing is read.  Throws ReadFailure and
// std::bad_alloc.
ReadEnd readWholeFile(const StreakInput& in, bool holdBack, const LoadPlan& plan, const FrameArrays& into,
                      const std::function<void(const StreakHeader&)>& onHeader);
