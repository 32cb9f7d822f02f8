// The index of a streakline file's frames: made in one pass over the text on
// several threads, as a load runs, but keeping no point: where each frame's
// text starts, its points and streaks, where the parse stands at its start
// (the numbers a first line of too few numbers keeps, also across frames),
// the limits of the values, the lines of too few numbers and the points
// against the vessel.  Any frame is then read alone: the parse over its
// text, from the state the index holds at its start, gives it exactly as a
// load of the whole file does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "data/compressed_parts.h"
#include "data/frame_store.h"
#include "data/load_pipeline.h"
#include "data/load_steps.h"
#include "data/streak_input.h"

struct FrameIndex {
    StreakHeader header;
    uint64_t textStart = 0;  // where the header line ends and frame 0 starts
    uint64_t textEnd = 0;    // where the indexed text ends (the file's size, unless its last line was held back)
    // The frames (frameCount + 1 of them) and where the parse stood at
    // textEnd: the frame count, the limits, the lines of too few numbers.
    IndexState state;
    int valueColumn = 4;  // the number of a line that is its value, as it was indexed
    // Of a compressed file: its parts, each decompressed alone, at their
    // places in the file and in its text; empty for a text file.
    std::vector<CompressedPart> parts;

    int32_t frameCount() const { return state.parse.frameIndex; }
    // Where the text of frame f ends: at the next frame's start, the last one's at textEnd.
    uint64_t frameEnd(size_t f) const { return f + 1 < state.frames.size() ? state.frames[f + 1].start : textEnd; }
    uint64_t points() const;
    uint64_t largestFramePoints() const;
};

// The bytes a frame of so many points takes in the store: five numbers a point.
inline constexpr uint64_t STORE_BYTES_PER_POINT = sizeof(int32_t) + 4 * sizeof(double);

struct IndexPlan {
    unsigned threads = 1;                    // at least 1
    uint64_t pieceBytes = uint64_t{1} << 20;  // the text is cut every so many bytes
    size_t blockBytes = size_t{128} << 10;    // and read so many bytes at a time
    IndexRules rules;
    // Called on any thread with the bytes of text indexed since the last
    // call; null: nothing to tell.
    std::function<void(uint64_t bytes)> progress;
};

// Hands out the next text to index, all of it in memory or in the file;
// false when there is none more.
using TextToIndex = std::function<bool(TextToLoad& text)>;

// Indexes texts one after another (as loadTexts loads them: a text ends
// after an LF, or at the end of the input), going on from state.  Throws
// ReadFailure and std::bad_alloc once every thread has stopped.
void indexTexts(const TextToIndex& nextText, IndexState& state, const IndexPlan& plan);

// Indexes the regular file in, uncompressed, from its header line to end
// (its size, or less to leave a last line without its LF out); the header
// goes to onHeader (where given) before the lines after it are read.
// Throws ReadFailure (FILE_CHANGED where it holds fewer bytes) and
// std::bad_alloc.
FrameIndex indexRegularFile(const StreakInput& in, uint64_t end, const IndexPlan& plan,
                            const std::function<void(const StreakHeader&)>& onHeader = nullptr);

// Indexes the compressed file in from its parts (compressedParts: their
// text's places filled in here where not known), decompressed side by side
// on some of the threads, the header to onHeader as above.  Throws
// ReadFailure, DamagedData and std::bad_alloc.
FrameIndex indexCompressedFile(const StreakInput& in, std::vector<CompressedPart> parts, const IndexPlan& plan,
                               const std::function<void(const StreakHeader&)>& onHeader = nullptr);

// The text a thread reading a frame parses at once, bytes.
constexpr uint64_t FRAME_PIECE_BYTES = uint64_t{1} << 20;

// Reads frame f of the index from source, which holds the frame's text at
// the index's offsets (the file itself, or the decompressed parts of a
// compressed file that hold it, from their origin on), into frames: resized
// to one frame, that frame's points, exactly as a load of the whole text
// gives them.  threads: at most so many.  Throws ReadFailure (FILE_CHANGED
// where the text no longer holds the frame that was indexed) and
// std::bad_alloc.
void readIndexedFrame(const TextSource& source, const FrameIndex& index, size_t f, unsigned threads,
                      OwnFrames& frames);
