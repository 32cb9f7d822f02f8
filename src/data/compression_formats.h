// The compressed formats a streakline file may come in, as their first
// bytes tell them apart: gzip, zstd and xz.  Everything that is the
// formats' own lives here and nowhere else: their magic bytes, their names,
// the German reasons why their data cannot be read, and the layout of the
// zstd frames that pzstd writes, each after a skippable frame that gives its
// size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct StreakInput;

enum class Compression { none, gzip, zstd, xz };

// So many first bytes tell the formats apart.
inline constexpr size_t COMPRESSION_MAGIC_BYTES = 6;

// The compression that the first bytes of a file (length of them) show.
Compression compressionOf(const char* bytes, size_t length);

// The format's name as its tools call it: gzip, zstd, xz.
const char* compressionName(Compression compression);

// The byte that begins another gzip member or another xz stream, which may
// follow the end of one in the same file.
inline constexpr unsigned char GZIP_MEMBER_START = 0x1F;
inline constexpr unsigned char XZ_STREAM_START = 0xFD;

// Compressed data that cannot be read to their end: reason says why, in
// German (Latin-1), to follow the file's name in the reader's message.
struct DamagedData {
    const char* reason;
};

// The ways a format's data cannot be read.
enum class Damage {
    truncated,    // the data end before their end
    corrupt,      // they do not decode, or their check sum differs
    trailing,     // after their end come bytes of another kind
    unsupported,  // they are well-formed but need what is not built in
};

// The reason for the damage in data of the format.
DamagedData damaged(Compression compression, Damage damage);

// Part of a file, [begin, end).
struct FileSpan {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// The zstd frames of a regular file that holds nothing but frames as
// pzstd writes them, each after a skippable frame of four bytes that give
// its compressed size; empty for any other file, and for one of a single
// frame.  Reads a few bytes at each frame, not the file.  Throws ReadFailure.
std::vector<FileSpan> pzstdFrames(const StreakInput& in);
