// Reads the streakline file named by streakFileName into the frame store and
// prints the progress, header and limit lines on standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// The streakline file named on the command line; empty until main sets it.
extern std::string streakFileName;

// Ends the process with status -1 when the file cannot be opened or read, or
// when memory runs out.  A regular file is read on every processor the
// process may use; a stream (a pipe, say) on one.  After reading, a warning
// on standard error tells of data lines that gave fewer than four numbers;
// a load that takes long shows its progress there, on a terminal.
void readStreaklines();

// How readStreaklines reads, for tests that choose otherwise.  A block of
// 128 KB stays in the processor's cache while the thread parses it, and
// the blocks of all threads together are small beside the store.
struct StreakReadOptions {
    unsigned threads = 1;                           // at most so many; at least 1
    uint64_t pieceBytes = uint64_t{1} << 20;        // a regular file is cut every so many bytes, at least 1
    size_t blockBytes = size_t{128} << 10;          // and each thread reads it so many bytes at a time, at least 1
    std::FILE* diagnostics = stderr;                // progress and warnings; null: none
    std::chrono::milliseconds progressAfter{1000};  // progress only for loads that take longer
};

// The options of readStreaklines: a thread for every processor it may use.
StreakReadOptions defaultReadOptions();

// readStreaklines with other options; store, messages and exit statuses are
// the same whatever they are.
void readStreaklinesWith(const StreakReadOptions& options);
