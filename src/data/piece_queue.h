// Text that comes in pieces: from a pipe or a decompressor on threads of
// their own to the load, through a queue of a few pieces, so that the text
// is never held whole however large the file.  The text may be made by
// several producers at once, each its own part (a job) of it: the load
// takes the parts in order, and the producers of later parts get only so
// much room ahead of it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

// Bytes of the text in a buffer of their own, [begin, length) of capacity.
// Before begin there is room for the start of a line that the piece
// before cut.
struct TextPiece {
    std::unique_ptr<char[]> bytes;
    size_t capacity = 0;
    size_t begin = 0;
    size_t length = 0;
};

// The room before a piece's bytes, in which the start of the line that the
// piece before cut goes: enough for any line but a very long one.
inline constexpr size_t PIECE_HEADROOM = size_t{4} << 10;

// A producer's wait for room ends so when the load has stopped taking
// pieces: the producer returns.
struct LoadStopped {};

struct PieceQueue {
    size_t pieceBytes = 0;  // a producer fills a piece with so many bytes before it hands it on
    size_t headroom = 0;    // before them
    size_t depth = 0;       // pieces of the part being loaded that may wait for the load
    size_t ahead = 0;       // pieces of later parts that may be made ahead of it

    std::mutex lock;  // guards everything below
    std::condition_variable changed;
    struct Part {
        std::deque<TextPiece> waiting;
        size_t making = 0;        // pieces its producer has taken to fill
        bool ended = false;       // its producer has handed on its last piece
        std::exception_ptr failure;  // why it ended early, after its last piece
    };
    std::vector<Part> parts;
    size_t current = 0;  // the part the load takes pieces from
    size_t madeAhead = 0;  // pieces of later parts, waiting or being filled
    std::vector<TextPiece> spare;  // given back, to be filled again
    bool stopped = false;
    std::atomic<bool> stopping{false};  // stopped, for a producer that waits for bytes, not for room
};

// Makes the queue ready for a text of the given parts.
void openPieceQueue(PieceQueue& queue, size_t parts, size_t pieceBytes, size_t depth, size_t ahead);

// A piece to fill for the part, empty (begin and length at its headroom),
// once there is room for it.  Throws
// LoadStopped when the load no longer takes pieces, and std::bad_alloc.
TextPiece takeEmptyPiece(PieceQueue& queue, size_t part);

// Hands the filled piece of the part on to the load (an empty piece is
// given back).
void handOnPiece(PieceQueue& queue, size_t part, TextPiece piece);

// The part's producer has handed on its last piece; failure: why the part
// ended early (null when it did not).
void endPart(PieceQueue& queue, size_t part, std::exception_ptr failure = nullptr);

// The next piece of the text, in order, into piece; false after the last.
// A part that ended early throws its failure once its pieces are taken.
bool takeNextPiece(PieceQueue& queue, TextPiece& piece);

// A piece the load is done with, to be filled again.
void giveBack(PieceQueue& queue, TextPiece piece);

// The load takes no more pieces: every producer's wait ends.
void stopPieceQueue(PieceQueue& queue);
