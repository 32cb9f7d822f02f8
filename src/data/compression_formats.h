// The compressed formats a streakline file may come in, as their first
// bytes tell them apart: gzip, zstd and xz.  Everything that is the
// formats' own lives here and nowhere else: their magic bytes, their names,
// the German reasons why their data cannot be read, the layout of the
// zstd frames that pzstd writes, each after a skippable frame that gives its
// size, and the blocks an xz stream's index lists.
#pragma once

#include <cstddef>
#include <cstdint>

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
DamagedData damagedData(Compression compression, Damage damage);

// Part of a file, [begin, end).
struct FileSpan {
    uint64_t begin = 0;
    uint64_t end = 0;
};

// Each zstd frame of a file as pzstd writes it begins with a head of so many
// bytes: a skippable frame's magic, its size 4, the frame's compressed size
// (four bytes each), then the frame's own magic.
inline constexpr size_t PZSTD_FRAME_HEAD_BYTES = 16;

// The frame whose head (PZSTD_FRAME_HEAD_BYTES bytes) starts at offset at
// of a file, without its skippable frame, into frame; false when the bytes
// are no such head.
bool pzstdFrameAt(const unsigned char* head, uint64_t at, FileSpan& frame);

// An xz stream ends with a footer of so many bytes, before which stands
// its index of blocks.
inline constexpr size_t XZ_FOOTER_BYTES = 12;

// The bytes of the index before an xz stream's footer; 0 when the bytes
// are no footer.
uint64_t xzIndexBytes(const unsigned char* footer);

// The blocks that an xz stream's index (bytes of it) lists; 0 when the
// bytes are no index.  textBytes, when given: the bytes its blocks decode
// to, as the index tells them.
uint64_t xzIndexBlocks(const unsigned char* index, size_t bytes, uint64_t* textBytes = nullptr);
