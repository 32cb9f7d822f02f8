// The load of a streakline text on several threads: the steps of
// load_steps.h run as a pipeline over one text or a sequence of texts (a
// stream is loaded a text at a time as the texts come).  Each piece goes
// through count, place and parse on its own: while the pieces of one text
// are parsed, those of the texts after it are counted and placed, and a
// thread that the system pauses holds up only its own piece, not the
// others.  The threads wait awake for a while before they sleep; the
// frames' room comes from regions of memory that the threads that fill them
// touch first; the load's progress is reported to its plan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "data/load_steps.h"
#include "data/wake_signal.h"

struct LoadPlan {
    unsigned threads = 1;     // at most; never more than there are pieces, and at least 1
    uint64_t pieceBytes = 0;  // the text is cut every so many bytes
    size_t blockBytes = 0;    // a file is read so many bytes at a time
    int valueColumn = 4;      // a data line's value is its number valueColumn (4: the fourth), at least 4
    // The frames' room in one region of their own, faulted in by the threads
    // that fill it: worth it for a large text, a page's waste for a few lines.
    bool pooled = true;
    // With a pool: the pools of a sequence of texts go on in regions of at
    // least so many bytes (0: a pool of its own for each frame's placing).
    size_t poolRegion = 0;
    // With regions: the threads have the system give the pages of the room
    // as many bytes ahead of its use as this says at the time
    // (faultPointRoomAhead), and parse pieces only once their room is
    // given; null: the parse faults it in.
    std::function<size_t()> faultAhead;
    // Called by a thread that found nothing else to do; true when it did
    // something, and it looks for work again.  Null: nothing.
    std::function<bool()> whenIdle;
    // Called once the pieces of each text are counted, before any of them is
    // parsed; for tests that change the file between the two passes.
    std::function<void()> afterCounting;
    // Called on any thread as pieces are done, with the bytes of the text
    // counted and parsed since the last call; null: nothing to tell.
    std::function<void(uint64_t counted, uint64_t parsed)> progress;
    // For texts that another thread makes (loadTexts): at most so many are
    // held at once beside those whose frame goes on in a later text (0: no
    // bound), and the signal that thread bumps whenever one may have come.
    size_t textsHeld = 0;
    WakeSignal* arrivals = nullptr;
    // The load's own threads run at a lower priority than the one that
    // makes its texts, so that on a busy machine that one is never the one
    // that waits (the calling thread keeps its own).
    bool yieldToProducer = false;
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

// What nextText found.
enum class TextCame {
    given,   // the text
    notYet,  // none yet: the maker bumps plan.arrivals when one may have come
    over,    // no more texts, and so again when asked once more
};

// Hands out the next text of a load without waiting for one.  Called on
// one of the load's threads at a time while the load goes on with the
// texts before.
using NextText = std::function<TextCame(TextToLoad& text)>;

// Loads texts one after another as loadText loads one, each going on from
// where the one before ended, on one set of threads for all of them:
// threads started and ended for each text would cost more than many a
// text's parse.  A text ends after any LF: the lines of a frame that goes
// on in a later text wait, counted, until the frame ends, so that each
// frame is counted whole before it is sized.  Texts are in memory (only
// loadText reads a file).  Throws what nextText throws, ReadFailure and
// std::bad_alloc, once every thread has stopped.
void loadTexts(const NextText& nextText, ParseState& state, const LoadPlan& plan, const FrameArrays& into);

// For tests: the texts' pieces are counted and parsed newest first, the
// last piece of the newest text first, so that on one thread they are done
// in the reverse of their order in the text (and in any order on several);
// the store is the same.
void handOutNewestFirst(bool on);
