// The queue of chunks in which text that comes as a stream goes from those
// who make it (a pipe's reader, a decompressor, on threads of their own) to
// the load: a few chunks of a fixed size, filled, handed on, taken in order
// and given back to be filled again, so that the text is never held whole
// however large the file.  The text may be made by several producers at
// once, each its own part of it (a zstd frame of a pzstd file): the load
// takes the parts in order, and the producers of later parts get only so
// much room ahead of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Bytes of the text in a buffer of their own, [begin, length) of capacity.
// Before begin there is room for the start of a line that the chunk
// before cut.
struct TextChunk {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t begin = 0;
    size_t length = 0;
};

// The room before a chunk's bytes, in which the start of the line that the
// chunk before cut goes: enough for any line but a very long one.
inline constexpr size_t CHUNK_HEADROOM = size_t{4} << 10;

// A producer's wait for room ends so when the load has stopped taking
// chunks: the producer returns.
struct LoadStopped {};

struct ChunkQueue {
    size_t chunkBytes = 0;  // a producer fills a chunk with so many bytes before it hands it on
    size_t headroom = 0;    // before them
    size_t depth = 0;       // chunks of the part being loaded that may wait for the load
    size_t ahead = 0;       // chunks of later parts that may be made ahead of it

    std::mutex guard;  // guards everything below
    std::condition_variable changed;
    struct Part {
        std::deque<TextChunk> waiting;
        size_t making = 0;        // chunks its producer has taken to fill
        bool ended = false;       // its producer has handed on its last chunk
        std::exception_ptr failure;  // why it ended early, after its last chunk
    };
    std::vector<Part> parts;
    size_t current = 0;  // the part the load takes chunks from
    size_t madeAhead = 0;  // chunks of later parts, waiting or being filled
    std::vector<TextChunk> recycled;  // given back (or made spare), to be filled again
    size_t made = 0;                  // chunks made, of the queue's size
    bool stopped = false;
    std::atomic<bool> stopping{false};  // stopped, for a producer that waits for bytes, not for room
    // Called on the producer's thread after each chunk it hands on and at
    // the end of each part, outside the lock: for a load that does not
    // wait in nextChunk.  Set before the producers start.
    std::function<void()> whenHandedOn;
};

// Makes the queue ready for a text of the given parts.
void openChunkQueue(ChunkQueue& queue, size_t parts, size_t chunkBytes, size_t depth, size_t ahead);

// A chunk to fill for the part, empty (begin and length at its headroom),
// once there is room for it.  Throws
// LoadStopped when the load no longer takes chunks, and std::bad_alloc.
TextChunk emptyChunkFor(ChunkQueue& queue, size_t part);

// Hands the filled chunk of the part on to the load (an empty chunk is
// given back).
void handOnChunk(ChunkQueue& queue, size_t part, TextChunk chunk);

// The part's producer has handed on its last chunk; failure: why the part
// ended early (null when it did not).
void endPart(ChunkQueue& queue, size_t part, std::exception_ptr failure = nullptr);

// The next chunk of the text, in order, into chunk; false after the last.
// A part that ended early throws its failure once its chunks are taken.
bool nextChunk(ChunkQueue& queue, TextChunk& chunk);

// The same without waiting: the chunk, none yet, or none after the last.
enum class ChunkCame { chunk, notYet, over };
ChunkCame nextChunkIfThere(ChunkQueue& queue, TextChunk& chunk);

// For a thread with nothing else to do: makes a chunk that no producer
// waits for, when none is spare and fewer than most have been made, and
// touches its pages, so that the producer who takes it need not wait for
// the system to give them.  True when it made one; false too when another
// thread holds the queue at the moment (the thread does not wait for it).
bool makeSpareChunk(ChunkQueue& queue, size_t most);

// A chunk the load is done with, to be filled again.
void recycleChunk(ChunkQueue& queue, TextChunk chunk);

// The load takes no more chunks: every producer's wait ends.
void stopChunkQueue(ChunkQueue& queue);
