// The load of a streakline text on several threads: the steps of
// load_steps.h run as a pipeline over one text or a sequence of texts (a
// stream is loaded a text at a time), the next text counted while the one
// before is parsed, by worker threads that wait awake for a while before
// they sleep; the frames' room in one region of memory that the threads that
// fill it touch first; and the load's progress reported to its plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "data/load_steps.h"

struct LoadPlan {
    unsigned threads = 1;     // at most; never more than there are pieces, and at least 1
    uint64_t pieceBytes = 0;  // the text is cut every so many bytes
    size_t blockBytes = 0;    // a file is read so many bytes at a time
    int valueColumn = 4;      // a data line's value is its number valueColumn (4: the fourth), at least 4
    // The frames' room in one region of their own, faulted in by the threads
    // that fill it: worth it for a large text, a page's waste for a few lines.
    bool pooled = true;
    // Called once every piece is counted, before any is parsed; for tests
    // that change the file between the two passes.
    std::function<void()> afterCounting;
    // Called on any thread as pieces are done, with the bytes of the text
    // counted and parsed since the last call; null: nothing to tell.
    std::function<void(uint64_t counted, uint64_t parsed)> progress;
};

// Reads the lines of bytes [start, source.end) into the frames into (state's
// frame index counts in them), going on from state, which afterwards is
// where the parse stands at the end.  The text holds whole lines: it ends
// after an LF or at the end of the input.  Throws ReadFailure and
// std::bad_alloc, once every thread has stopped.
void loadText(const TextSource& source, uint64_t start, ParseState& state, const LoadPlan& plan,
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
void loadTexts(const NextText& nextText, ParseState& state, const LoadPlan& plan, const FrameArrays& into);
