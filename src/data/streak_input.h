// The one way into a streakline file, for every part that reads one: opening
// it (what it is, its size, device and inode), telling its compression from
// its first bytes, reading its bytes at an offset (a regular file) or as they
// come (a stream: pipe, terminal, device), each retried where a signal
// interrupts it, and the header line: scanned, read from a file, or peeked
// at without reading the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "data/compression_formats.h"

struct StreakInput {
    int fd = -1;
    bool regular = false;            // a regular file: read at any offset, its size known
    uint64_t size = 0;               // a regular file's size when it was opened
    uint64_t device = 0, inode = 0;  // which file it is (st_dev, st_ino)
    Compression compression = Compression::none;  // once identifyCompression has looked
    std::string first;  // of a stream: the bytes identifyCompression read, to be taken first
};

// Why reading stopped: an errno value, or FILE_CHANGED when a regular file
// no longer holds what it held when it was opened or counted.
struct ReadFailure {
    int error;
};
inline constexpr int FILE_CHANGED = -1;

enum class OpenFor {
    reading,  // any file; a pipe's opening waits for its writer
    peeking,  // a regular file only, without waiting: anything else is not opened (ESPIPE)
};

// Opens the file at path into in: 0, or why not as an errno value.
int openStreakInput(const std::string& path, OpenFor purpose, StreakInput& in);

// Closes it; nothing when it is not open.
void closeStreakInput(StreakInput& in);

// Reads the first bytes, as many as tell the compressions apart unless the
// data end before, and sets in.compression: a regular file's at offset 0,
// a stream's from where it stands, kept in in.first.  Throws ReadFailure.
void identifyCompression(StreakInput& in);

// Reads up to length bytes at offset of a regular file into to; fewer only
// where the file ends.  Throws ReadFailure.
size_t readAt(const StreakInput& in, uint64_t offset, char* to, size_t length);

// The offset after the last LF among bytes [from, to) of a regular file, or
// from when there is none there.  Throws ReadFailure.
uint64_t afterLastLineFeed(const StreakInput& in, uint64_t from, uint64_t to);

// Reads up to length bytes of a stream into to; 0 at its end.  Throws
// ReadFailure.
size_t readSome(const StreakInput& in, char* to, size_t length);

// Enough of a line's text for a warning, which quotes at most 60
// characters of it.
inline constexpr size_t LINE_TEXT_KEPT = 64;

// The header's two numbers as "%*s %*s %f %*s %f" scans them into the start
// values 0, the period negated.
struct StreakHeader {
    float timeStep = 0.0f;       // seconds
    float stirrerPeriod = 0.0f;  // seconds, negated
    int filled = 0;              // how many of the two the scan filled
    std::string text;            // the beginning of the line's text, at most LINE_TEXT_KEPT bytes
    uint64_t length = 0;         // the length of its whole text
};

// Scans the header line's text [p, lineEnd) (its CR, if any, left out).
StreakHeader scanHeader(const char* p, const char* lineEnd);

// The first line of a regular file.
struct HeaderLine {
    StreakHeader header;
    bool ended = false;  // an LF ends it
    uint64_t next = 0;   // where the line after it starts: after its LF, else where the bytes looked at end
};

// The first line among bytes [0, end) of a regular file, however long, or
// among the first longest of them: its text up to its LF, or all of them
// where none comes.  Throws ReadFailure (FILE_CHANGED where the file holds
// fewer bytes).
HeaderLine readHeaderLine(const StreakInput& in, uint64_t end, uint64_t longest = UINT64_MAX);

// The header of the file at path, looked for in its first longest bytes,
// without printing anything and without opening what is no regular file (a
// pipe is read once only, and opening it would wait for its writer); false
// when it is none or cannot be read.
bool peekStreakHeader(const std::string& path, uint64_t longest, StreakHeader& header);

// The compression of the file at path, by its first bytes; none when it
// cannot be read or is no regular file.
Compression compressionOfFile(const std::string& path);
