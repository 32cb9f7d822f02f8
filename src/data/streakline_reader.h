// Reads the streakline file named by streakFileName into the frame store and
// prints the progress, header and limit lines on standard output.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "data/parallel_load.h"

// The streakline file named on the command line; empty until main sets it.
extern std::string streakFileName;

// Which number of a data line is a point's value: 4, the fourth, unless
// --column names another (at least 4; x, y and z stay the first three).
extern int valueColumn;

// What reading printed on standard output, as printf formats.  Latin-1:
// 0xD6 is the O with umlaut, 0xFC the u with umlaut, 0xE4 the a.
inline constexpr char MSG_STREAKS_OPEN_FAILED[] = "# Fehler beim \xD6" "ffnen der Streakline-Datei %s\n";
inline constexpr char MSG_STREAKS_READING[] = "# Lese die Streakline-Datei... %s\n";
inline constexpr char MSG_STREAKS_HEADER[] = "T: %fs, dt: %fs\n";  // period, then time step
inline constexpr char MSG_STREAKS_LIMITS[] = "# Limits von |grad(Phi)*v|: %f bis %f\n";
inline constexpr char MSG_STREAKS_DONE[] = "# ...fertig\n";
inline constexpr char MSG_STREAKS_READ_FAILED[] = "# Fehler beim Lesen der Streakline-Datei %s: %s\n";
inline constexpr char MSG_STREAKS_FILE_CHANGED[] =
    "# Fehler beim Lesen der Streakline-Datei %s: sie hat sich beim Lesen ge\xE4ndert\n";
inline constexpr char MSG_STREAKS_NO_MEMORY[] = "# Nicht genug Speicher f\xFC" "r die Streakline-Datei %s\n";

// How a reading ended.
struct StreakReadResult {
    enum Status {
        complete,    // the store holds the file
        cannotOpen,  // nothing was read or printed; error holds errno
        readFailed,  // the system failed a read; error holds errno
        changed,     // the file changed while it was read
        noMemory,    // the store did not fit into memory
        noHeaderYet, // holding back the last line, there is no whole header line yet; nothing was printed
        damaged,     // compressed data end early or do not decode; reason says why
    };
    Status status = complete;
    int error = 0;
    const char* reason = nullptr;  // with damaged: in German, Latin-1

    bool ok() const { return status == complete; }
};

// The header's two numbers as "%*s %*s %f %*s %f" scans them into the start
// values 0, the period negated.
struct StreakHeader {
    float timeStep = 0.0f;       // seconds
    float stirrerPeriod = 0.0f;  // seconds, negated
    int filled = 0;              // how many of the two the scan filled
    std::string text;            // the beginning of the line's text, at most MISREAD_TEXT_KEPT bytes
    uint64_t length = 0;         // the length of its whole text
};

// The header the latest reading took into the store.
extern StreakHeader streakHeader;

// Scans the header line's text [p, lineEnd) (its CR, if any, left out).
StreakHeader scanHeader(const char* p, const char* lineEnd);

// A regular file read from its start.
struct WholeFileRead {
    StreakHeader header;
    bool headerComplete = false;  // false only when a held-back header line has no LF yet
    uint64_t end = 0;             // where the lines that were read end
};

// Where a reading of a regular file ended, for whoever goes on reading it.
struct StreakReadEnd {
    WholeFileRead file;
    ReadingState state;        // where reading stood at file.end
    uint64_t device = 0;       // the file read (st_dev, st_ino)
    uint64_t inode = 0;
};

// How readStreaklinesWith reads, for tests that choose otherwise.  A block
// of 128 KB stays in the processor's cache while the thread parses it, and
// the blocks of all threads together are small beside the store.
struct StreakReadOptions {
    unsigned threads = 1;                           // at most so many; at least 1
    uint64_t pieceBytes = uint64_t{1} << 20;        // a regular file is cut every so many bytes, at least 1
    size_t blockBytes = size_t{128} << 10;          // and each thread reads it so many bytes at a time, at least 1
    std::FILE* diagnostics = stderr;                // progress and warnings; null: none
    std::chrono::milliseconds progressAfter{1000};  // progress only for loads that take longer
    std::function<void()> betweenPasses;            // called between counting and parsing a regular file
    // A regular file's last line without its LF is not read, and a header
    // line without one not even scanned: a program may still be writing
    // them.  Where the reading ended goes to readEnd when given.
    bool holdBackLastLine = false;
    StreakReadEnd* readEnd = nullptr;
    // A stream, or a compressed file as it is decompressed, comes in pieces
    // of so many bytes (at least 1), loaded as they come on the threads that
    // are left beside the one that reads or decompresses it.  The threads
    // load each piece together, which costs some time of its own: pieces of
    // two megabytes take that cost seldom enough, and hold little memory.
    size_t streamPieceBytes = size_t{2} << 20;
    unsigned decompressors = 0;  // for a file of several zstd frames; 0: as suits the threads
    int valueColumn = 4;         // the number of a data line that is its value
};

// The options of readStreaklines: a thread for every processor it may use.
StreakReadOptions defaultReadOptions();

// Reads the file into the store, which must be in its start-up state.  A
// regular file is read on every processor the process may use; a stream (a
// pipe, say) is read on one and loaded on the others as it comes, and so
// is a file compressed with gzip, zstd or xz, recognised by its first bytes,
// as it is decompressed.  After reading, a warning on standard error tells of
// data lines that gave fewer than four numbers; a load that takes long
// shows its progress there, on a terminal.  A reading that fails prints
// nothing about the failure: the caller does, with printStreakReadFailure.
StreakReadResult readStreaklines();

// readStreaklines with other options; store, messages and results are the
// same whatever they are.
StreakReadResult readStreaklinesWith(const StreakReadOptions& options);

// Reads the regular file open at in from its start: the header, handed to
// onHeader, then its lines into `into` (resized to one frame first), going
// on from state.  holdBack: a last line without its LF is not read, and
// when the header line has none yet nothing is read.  Throws ReadFailure
// and std::bad_alloc.
WholeFileRead readWholeFile(const StreakInput& in, bool holdBack, ReadingState& state, const LoadPlan& plan,
                            const FrameArrays& into, const std::function<void(const StreakHeader&)>& onHeader);

// The line that tells of a failed reading, on standard output as the viewer
// has always printed it.
void printStreakReadFailure(const StreakReadResult& result);

// What the latest reading found of data lines that gave fewer than four
// numbers.
extern MisreadLines misreadLines;

// A line's text as the warning quotes it, safe on any terminal: printable
// ASCII as it is, a backslash doubled, every other byte as \xNN; cut with
// "..." where it would be longer than QUOTED_TEXT_LONGEST characters.  text
// is the beginning of a text of length bytes.
inline constexpr size_t QUOTED_TEXT_LONGEST = 60;
std::string quotedLineText(const std::string& text, uint64_t length);

// Writes the warning about such lines to stream; nothing when there are none.
void warnOfMisreadLines(std::FILE* stream, const MisreadLines& lines);
