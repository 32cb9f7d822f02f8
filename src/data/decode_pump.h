// The one pump loop of a text that comes as a stream: it reads the bytes (a
// range of a regular file, or a stream as it comes), feeds them through the
// decoder of their format, or takes them as they are where they are text,
// into the chunks of the queue, hands each chunk on when it is full, and
// reports the bytes read.  The same loop serves every format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "data/chunk_queue.h"
#include "data/decoders.h"
#include "data/streak_input.h"

// Where the bytes come from: bytes [offset, end) of a regular file, or a
// stream from where it stands, after the bytes identifyCompression read
// from it (in->first).
struct PumpSource {
    const StreakInput* in = nullptr;
    uint64_t offset = 0;
    uint64_t end = 0;
    size_t firstTaken = 0;  // of in->first
    size_t blockBytes = size_t{128} << 10;  // read at a time
};

// Pumps the bytes, data of the given format from their start (none: text,
// taken as it is), into chunks of the queue's part, a chunk handed on each
// time it is full and the last at the end; then ends the part.  A stream
// that has no bytes yet is waited for until the load stops.  read: called
// with the bytes read each time, on the pump's thread.  Throws DamagedData,
// ReadFailure, std::bad_alloc and LoadStopped, and then hands on nothing
// more and leaves the part open.
void pumpIntoChunks(Compression format, PumpSource& source, Decoder& decoder, ChunkQueue& queue, size_t part,
                    const std::function<void(uint64_t bytes)>& read, const XzThreads& xz = XzThreads());
