// Frames read when they are needed: the store holds every frame of the file
// (frameCount + 1 of them), but only the points of those that were needed
// lately; the others are read through the file's index when they are.  The
// frames kept stay within a memory budget; a thread of its own reads ahead
// the frames that come next, in the direction they come, so that frames
// played one after another are mostly there already, and one a jump lands
// on is read at once, on every processor.  Whatever frame is asked for, its
// arrays are exactly those a whole-file store holds.
//
// Only the drawing thread calls these, but for the counts; the store's
// arrays of a frame stay as they are until that thread needs another frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/frame_index.h"
#include "data/frame_reading_choice.h"
#include "data/reading_messages.h"
#include "data/streak_input.h"

// How frames are read on demand.
struct OnDemandPlan {
    uint64_t memory = uint64_t{256} << 20;  // the points kept and the drawing of the largest frame take at most so many bytes
    unsigned threads = 1;                   // a frame asked for is read on so many
    unsigned aheadThreads = 1;              // a frame read ahead on so many
    DrawingMemory drawing;                  // what the drawing takes of the memory
};

// The bytes the points of the frames read may keep of memory, where the
// drawing of a frame of largestPoints points takes its share: what the
// drawing leaves, yet never less than the frame shown and the one read
// ahead take (as far as memory holds them), so that playing waits for no
// frame where it did not wait without the drawing counted.
uint64_t pointMemoryBesideDrawing(uint64_t memory, uint64_t largestPoints, const DrawingMemory& drawing);

// Takes over the index and the open file (in, which is closed at the end)
// and sizes the store to the index's frames, all without points: from now
// on frameNeeded brings them.  The header, frame count, limits and lines of
// too few numbers go into the store as a reading of the whole file leaves
// them.
void startFramesOnDemand(FrameIndex index, StreakInput in, const OnDemandPlan& plan);

// What a followed file's index gained from the lines appended to it: the
// frames from frame `from` on (the one open before, with what was appended
// to it, and those begun since; the last one still open), and where the
// parse stands at the indexed text's new end.
struct IndexGrowth {
    size_t from = 0;
    std::vector<IndexedFrame> frames;
    ParseState parse;
    uint64_t indexedTo = 0;
    VesselCount vessel;
};

// The follower's: takes the growth into the index and the store, as a
// reading of the whole text up to its new end leaves them; the points of
// frames from growth.from on that were read before are read again when
// they are needed.  Only while framesOnDemand(), between two pictures.
void growFramesOnDemand(const IndexGrowth& growth);

// True once startFramesOnDemand has run: the store's frames come when needed.
bool framesOnDemand();

// The index the frames are read through; only while framesOnDemand().
const FrameIndex& onDemandIndex();

// The frames read ahead: first ... last in steps of stride, the step after
// last going back to first where loops (the viewer's loop), else ending
// there (an export's frames).  Until it is called: every frame, looping.
void readAheadWithin(int32_t first, int32_t last, int32_t stride, bool loops);

// Makes frame's points the store's (nothing when they are there already,
// or when the store holds the whole file): waits for the read-ahead where it
// reads that frame, else reads it now.  comesNext: the frame expected after
// it (-1: none, or not known), which gives the direction to read ahead in.
// A frame that cannot be read (the file changed since it was indexed, a
// failed read, no memory) ends the process through the failure handler.
void frameNeeded(int32_t frame, int32_t comesNext = -1);

// True when frame's points are the store's now.
bool frameInMemory(int32_t frame);

// True when the read-ahead has read frame and keeps it beside the store,
// for the store to take when it is needed (for the tests, which wait for it).
bool frameReadAhead(int32_t frame);

// The points of frame: from the index while framesOnDemand(), else the store's.
uint64_t pointsOfFrame(int32_t frame);

// Called with a frame before its points leave the store, by whoever reads
// them on another thread (the tracers' array builder): it returns once
// nothing reads them any more.
void setFrameDropHook(void (*hook)(int32_t frame));

// Called when a frame cannot be read, with what went wrong; it ends the
// process.  Unset: the reading's failure line, and status -1.
void setFrameReadFailure(void (*handler)(const ReadOutcome& outcome));

// Where set, a frame whose text no longer holds what was indexed (the file
// changed, as a followed file may before the follower sees it) is left
// without points, and whenChanged is called on the drawing thread; every
// other failure ends the process as before.  Null: such a frame too.
void setWhenFrameChanged(void (*whenChanged)());

// What became of the frames needed, and the memory kept, for the benchmark
// and the tests.
struct OnDemandCounts {
    uint64_t inMemory = 0;   // the frame was the store's already
    uint64_t readAhead = 0;  // the read-ahead had it ready
    uint64_t awaited = 0;    // the read-ahead was reading it; waited for the rest
    uint64_t readHere = 0;   // read when needed, on the drawing thread
    uint64_t dropped = 0;    // frames whose points left the store, or were read ahead for nothing
    uint64_t memoryInUse = 0;  // bytes of the points kept now, and being read
    uint64_t mostMemory = 0;   // the most they took at once
};
OnDemandCounts onDemandCounts();

// Ends the read-ahead thread; at exit by itself.
void stopFramesOnDemand();
