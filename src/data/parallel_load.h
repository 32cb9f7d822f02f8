// Loading the lines of a streakline text into the store on several threads:
// the text cut into pieces, each piece's lines counted, every point's place
// worked out in file order, each piece parsed straight into those places,
// and what only the file order decides settled at the end.  One thread runs
// the same steps, the pieces one after another.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "data/frame_store.h"
#include "data/streakline_text.h"

// Data lines that gave fewer than four numbers: their points keep the
// missing numbers of the point before, which is how the C library's
// scanning reads Fortran's D exponents, decimal commas or text glued to a
// number.
struct MisreadLines {
    uint64_t count = 0;        // data lines that gave fewer than four numbers (than column)
    uint64_t firstLine = 0;    // number of the first of them, the header being line 1
    std::string firstText;     // the beginning of its text, at most MISREAD_TEXT_KEPT bytes
    uint64_t firstLength = 0;  // the length of its whole text
    int column = 4;            // the number a line gives its value in: 4, or what --column names
};

// Enough of a line's text for the warning, which quotes at most 60
// characters of it.
inline constexpr size_t MISREAD_TEXT_KEPT = 64;

// Where reading stands between two texts (a stream is read as a sequence of
// texts) and at the end.
struct ReadingState {
    StreakCount streaks;
    int32_t frameIndex = 0;  // frame that takes the next point; the store holds it
    // Numbers of the latest data line.  A first data line that lacks some
    // numbers gets position 0 and no value for them.
    double numbers[4] = {0.0, 0.0, 0.0, NO_VALUE};
    double lowest = VALUE_MIN_START;   // valueMin so far
    double highest = VALUE_MAX_START;  // valueMax so far
    double lowestPositive = VALUE_MIN_POSITIVE_START;  // valueMinPositive so far
    uint64_t nextLine = 2;   // number of the next line, the header being line 1
    MisreadLines misread;
};

struct LoadPlan {
    unsigned threads = 1;       // at most; never more than there are pieces, and at least 1
    uint64_t pieceBytes = 0;    // the text is cut every so many bytes
    size_t blockBytes = 0;      // a file is read so many bytes at a time
    int valueColumn = 4;        // a data line's value is its number valueColumn (4: the fourth), at least 4
    // The frames' room in one region of their own, faulted in by the threads
    // that fill it: worth it for a large text, a page's waste for a few lines.
    bool pooled = true;
    // Called once every piece is counted, before any is parsed; for tests
    // that change the file between the two passes.
    std::function<void()> counted;
};

// Reads the lines of bytes [start, source.end) into the frames into (state's
// frame index counts in them), going on from state, which afterwards is
// where reading stands at the end.  The text holds whole lines: it ends
// after an LF or at the end of the input.  Throws ReadFailure and
// std::bad_alloc, once every thread has stopped.
void loadText(const TextSource& source, uint64_t start, ReadingState& state, const LoadPlan& plan,
              const FrameArrays& into);

// A text for loadTexts: bytes [start, source.end) of the source, whole
// lines, as for loadText.
struct TextToLoad {
    TextSource source;
    uint64_t start = 0;
    bool last = false;  // no text follows
    // What holds the bytes: the load keeps it until it no longer reads them.
    std::shared_ptr<const void> keep;
};

// Hands out the next text of a load; false when there are no more, and so
// again when called once more.  Called on the calling thread of loadTexts
// while the load goes on with the texts before.
using NextText = std::function<bool(TextToLoad& text)>;

// Loads texts one after another as loadText loads one, each going on from
// where the one before ended, on one set of threads for all of them:
// threads started and ended for each text would cost more than many a
// text's parse.  A text ends after any LF: the lines of a frame that goes
// on in a later text wait, counted, until the frame ends, so that each
// frame is counted whole before it is sized.
void loadTexts(const NextText& nextText, ReadingState& state, const LoadPlan& plan, const FrameArrays& into);

// The processors this process may run on (its affinity mask, so that
// `taskset -c 0` gives 1); at least 1.
unsigned usableProcessors();

// Runs work on up to threads threads, the calling one among them, and
// returns when every one has returned.  Each gets a slot of its own, from 0
// (the calling thread) to threads - 1.  Where the system gives no further
// thread, fewer run: work must share itself out and not count on a number
// of threads.  When work throws on any thread, stop becomes true for the
// others (they should return soon), and the first exception is thrown again
// here once all have returned, so that no thread runs on behind it.
void runOnThreads(unsigned threads, const std::function<void(unsigned slot, const std::atomic<bool>& stop)>& work);
