// Streakline files kept compressed: gzip, zstd and xz, recognised by their
// first bytes whatever the file's name, and decompressed a block at a time
// into the pieces of a text.  A file of several gzip members or xz streams
// is read member after member, as gzip -dc and xz -dc read it; one of
// several zstd frames as pzstd writes them (each after a skippable frame
// that gives its size) can be decompressed frame by frame on several
// threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/piece_queue.h"
#include "data/streakline_text.h"

enum class Compression { none, gzip, zstd, xz };

// So many first bytes tell the formats apart.
inline constexpr size_t COMPRESSION_MAGIC_BYTES = 6;

// The compression that the first bytes of a file (length of them) show.
Compression compressionOf(const char* bytes, size_t length);

// The format's name as its tools call it: gzip, zstd, xz.
const char* compressionName(Compression compression);

// The compression of the file at path, by its first bytes; none when it
// cannot be read or is no regular file.
Compression compressionOfFile(const std::string& path);

// Compressed data that cannot be read to their end: reason says why, in
// German (Latin-1), to follow the file's name in the reader's message.
struct DamagedData {
    const char* reason;
};

// Where compressed bytes come from: bytes [offset, end) of a regular file,
// or a stream from where it stands, after the bytes already read from it.
struct CompressedBytes {
    const StreakInput* in = nullptr;
    uint64_t offset = 0;
    uint64_t end = 0;
    std::string read;  // of a stream: its first bytes, read to recognise the format
    size_t taken = 0;  // of them
    size_t blockBytes = size_t{128} << 10;
    // A stream that has no bytes yet is waited for until the load stops.
    const PieceQueue* queue = nullptr;
};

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

struct ZSTD_DCtx_s;

// What a thread that decompresses several parts of a file keeps from one
// to the next: the zstd decoder and its window, which would otherwise cost
// the first touch of their memory anew for each.
struct Decoders {
    ZSTD_DCtx_s* zstd = nullptr;
    Decoders() = default;
    Decoders(const Decoders&) = delete;
    Decoders& operator=(const Decoders&) = delete;
    ~Decoders();
};

// Decompresses the bytes, data of the given compression from their start
// (none: text, handed on as it is),
// into pieces of the queue's part, a piece handed on each time it is full
// and the last at the end; then ends the part.  Throws DamagedData,
// ReadFailure, std::bad_alloc and LoadStopped, and then hands on nothing
// more and leaves the part open.
void decompressInto(Compression compression, CompressedBytes& bytes, PieceQueue& queue, size_t part,
                    Decoders& decoders);
