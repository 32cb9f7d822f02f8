// The pipeline that runs a load's steps on worker threads, a piece at a time.
#include "data/load_pipeline.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <vector>

#include "data/worker_threads.h"

namespace {

// The room in a pool that the frames' growth takes: five arrays a frame.
size_t poolBytesFor(const FrameGrowth& growth)
{
    size_t room = 0;
    for (const uint64_t points : growth.points)
        if (points > 0)
            room += pointRoomFor(static_cast<size_t>(points) * sizeof(int32_t)) +
                    4 * pointRoomFor(static_cast<size_t>(points) * sizeof(double));
    return room;
}

// A text and what holds its bytes while pieces of it wait to be counted or
// parsed.
struct JobText {
    TextSource source;
    std::shared_ptr<const void> keep;
};

// A text taken in, and its pieces as they are counted.
struct TakenText {
    std::shared_ptr<const JobText> text;
    uint64_t start = 0;       // where its lines start
    bool last = false;        // no text follows
    bool afterBlank = false;  // the line before its start is blank
    std::vector<CountedPiece> pieces;
    size_t handedOut = 0;  // pieces handed out to count ...
    size_t counted = 0;    // ... and counted
};

// Pieces placed together: those up to the end of a frame separator, or all
// that are left at the end.
struct PlacedPieces {
    std::vector<CountedPiece> pieces;
    std::vector<PiecePlace> places;
    std::vector<ParsedPiece> parsed;
    FramesOut out;
    std::vector<std::shared_ptr<const JobText>> texts;  // let go once every piece is parsed
    PointRoomMark room;    // where their room ends: they are parsed once it is faulted in
    bool roomReady = false;
    size_t handedOut = 0;  // pieces handed out to parse ...
    size_t done = 0;       // ... and parsed
};

// A thread that finds no work waits at most so long awake before it
// sleeps.  Where texts come fast the next one mostly comes within it, and a
// thread woken from its sleep starts only a fifth of a millisecond later on
// a virtual machine, when the others have done most of the text's pieces.
// Where they come slowly (gzip, a pipe) the wait shrinks each time it was
// in vain, so as not to burn the processors' time.
constexpr auto AWAKE_FOR = std::chrono::microseconds(300);
constexpr auto AWAKE_AT_LEAST = std::chrono::microseconds(10);
// The thread that waits for the next text waits awake for between these.
constexpr auto WATCH_AWAKE_AT_LEAST = std::chrono::microseconds(50);
constexpr auto WATCH_AWAKE_AT_MOST = std::chrono::microseconds(2000);

// How much lower than the thread that makes the texts the load's own
// threads run, where they yield to it: a thread of nice 0 gets about 1.6
// times the processor time of one of nice 2 where the two share one, and
// the load's threads still get their share beside other programs.
constexpr int YIELDING_NICE = 2;

// The lock of what the threads share, which each takes for a moment a
// piece: a thread that finds it held tries again a few times before it
// sleeps on it, since the one that holds it mostly lets go within a
// microsecond, and a thread woken from that sleep starts a while later.
class ShortLock {
public:
    void lock()
    {
        for (int i = 0; i < SHORT_LOCK_TRIES; ++i) {
            if (held.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        held.lock();
    }
    void unlock() { held.unlock(); }

private:
    static constexpr int SHORT_LOCK_TRIES = 200;
    std::mutex held;
};

// What the threads share.  The texts go through it piece by piece: any
// thread takes the next text when one has come, counts and parses pieces as
// they are ready, and places and settles in file order what is ready for
// it, one thread at a time (the sequencer).  No thread waits for another's
// piece: one that finds nothing to do waits for the work signal, and one of
// them, while the texts are waited for, for the maker's signal instead, so
// that the maker has no thread to wake but that one.
struct Pipeline {
    // First, so that they outlive the texts held below: a text let go
    // counts down here and bumps the work signal.
    WakeSignal work;                 // bumped when there is work, or room for a text
    WakeSignal ownArrivals;
    WakeSignal* arrivals = nullptr;  // the plan's, or the own one, which nobody bumps
    std::atomic<size_t> textsHeld{0};    // texts whose bytes are held
    std::atomic<size_t> textsWaiting{0};  // of them those that pieces waiting for their frame's end hold

    const NextText& nextText;
    ParseState& state;
    const LoadPlan& plan;
    const FrameArrays& into;

    ShortLock lock;  // guards the members up to finished
    std::deque<std::shared_ptr<TakenText>> counting;     // taken and not placed yet, in order
    std::deque<std::shared_ptr<PlacedPieces>> placed;    // placed and not settled yet, in order
    bool intakeBusy = false;      // a thread asks nextText
    bool intakeOver = false;      // nextText has given its last
    uint64_t triedAt = ~uint64_t{0};  // the arrivals when nextText last had none
    bool watching = false;        // a thread waits for the arrivals
    // The time between two texts that came, as it went lately; the thread
    // that waits for them waits awake about twice as long.
    std::chrono::steady_clock::time_point lastArrival;
    std::chrono::microseconds arrivalGap{0};
    bool allPlaced = false;       // at the end: the pieces that waited are placed too
    bool finished = false;
    std::atomic<bool> failed{false};

    // The intake's own, one thread at a time: whether the last line of the
    // texts taken so far is blank.
    bool lastLineBlank = false;

    // The sequencer's own.
    std::mutex sequencing;
    std::atomic<bool> sequenceAgain{false};
    std::vector<CountedPiece> waiting;  // counted, waiting for the end of their frame
    std::vector<std::shared_ptr<const JobText>> waitingTexts;  // their texts, in order

    // Each thread's own, by slot: what it reads a file with, and its room
    // for lines handed to the C library.
    std::vector<std::vector<char>> buffers;
    std::vector<std::vector<char>> copies;

    Pipeline(const NextText& n, ParseState& s, const LoadPlan& p, const FrameArrays& i, unsigned threads)
        : nextText(n), state(s), plan(p), into(i), buffers(threads), copies(threads)
    {
        arrivals = plan.arrivals != nullptr ? plan.arrivals : &ownArrivals;
        lastLineBlank = state.streaks.afterBlank;
        for (std::vector<char>& copy : copies) copy.reserve(256);
    }
};

// For tests: the pieces are handed out newest first.
std::atomic<bool> newestFirst{false};

enum class TaskKind { none, intake, count, parse, fault, done };

struct Task {
    TaskKind kind = TaskKind::none;
    uint64_t seen = 0;          // the work signal before looking for it
    uint64_t arrivalsSeen = 0;  // and the arrivals
    bool watch = false;         // with none: wait for the arrivals
    TakenText* text = nullptr;
    PlacedPieces* pieces = nullptr;
    size_t index = 0;
};

// A window on a piece's text through the thread's own buffer.
struct SlotWindow {
    TextWindow w;
    std::vector<char>& buffer;
    SlotWindow(const TextSource& source, size_t blockBytes, std::vector<char>& b) : w(windowOn(source, blockBytes)), buffer(b)
    {
        w.buffer.swap(buffer);
    }
    ~SlotWindow() { w.buffer.swap(buffer); }
};

void sequence(Pipeline& p);

// Places and settles what is ready for it, unless another thread does: that
// one then goes on with what this one found ready.
void advance(Pipeline& p)
{
    p.sequenceAgain = true;
    for (;;) {
        std::unique_lock<std::mutex> sequencer(p.sequencing, std::try_to_lock);
        if (!sequencer.owns_lock()) return;
        while (p.sequenceAgain.exchange(false)) sequence(p);
        sequencer.unlock();
        // Asked again after the last look and before the unlock.
        if (!p.sequenceAgain) return;
    }
}

// Places the pieces that wait, up to the end of their last frame separator
// (all of them when last), and hands them out to be parsed.
void placeWaiting(Pipeline& p, bool last)
{
    const size_t count = piecesToPlace(p.waiting, last);
    if (count == 0) return;
    auto batch = std::make_shared<PlacedPieces>();
    const auto split = p.waiting.begin() + static_cast<ptrdiff_t>(count);
    batch->pieces.assign(std::make_move_iterator(p.waiting.begin()), std::make_move_iterator(split));
    p.waiting.erase(p.waiting.begin(), split);
    // The texts go with the pieces placed; those that pieces still waiting
    // are of stay too.  Both are in file order, as are the texts.
    auto holds = [](const std::vector<CountedPiece>& pieces, const JobText& text) {
        return std::any_of(pieces.begin(), pieces.end(), [&](const CountedPiece& c) { return c.text == &text.source; });
    };
    std::vector<std::shared_ptr<const JobText>> still;
    for (std::shared_ptr<const JobText>& text : p.waitingTexts) {
        if (holds(p.waiting, *text)) still.push_back(text);
        if (holds(batch->pieces, *text)) batch->texts.push_back(std::move(text));
    }
    p.waitingTexts = std::move(still);
    p.textsWaiting = p.waitingTexts.size();

    const FrameGrowth growth = placePieces(batch->pieces, count, batch->places, p.state, p.into);
    if (p.plan.pooled) openPointPool(poolBytesFor(growth), p.plan.poolRegion);
    struct PoolClosed {
        ~PoolClosed() { closePointPool(); }
    } closed;
    growFrames(growth, p.into);
    if (p.plan.pooled && p.plan.faultAhead) batch->room = pointRoomTakenSoFar();
    batch->out = framesOut(growth, p.into);
    batch->parsed.resize(count);
    {
        const std::lock_guard<ShortLock> hold(p.lock);
        p.placed.push_back(std::move(batch));
    }
    p.work.bump();
}

// A text whose pieces are all counted: its pieces join those that wait, and
// what can be placed is.
void placeText(Pipeline& p, TakenText& text)
{
    checkPiecesJoin(text.pieces, 0, text.start, text.text->source.end);
    if (p.plan.afterCounting) p.plan.afterCounting();
    p.waiting.insert(p.waiting.end(), std::make_move_iterator(text.pieces.begin()),
                     std::make_move_iterator(text.pieces.end()));
    p.waitingTexts.push_back(std::move(text.text));
    p.textsWaiting = p.waitingTexts.size();
    placeWaiting(p, text.last);
}

// The sequencer's round: settles the oldest placed pieces once they are
// parsed, places the oldest text once it is counted, and at the end what
// waited; until nothing is ready.
void sequence(Pipeline& p)
{
    for (bool did = true; did;) {
        did = false;
        std::shared_ptr<PlacedPieces> parsed;
        std::shared_ptr<TakenText> counted;
        bool placeTheRest = false;
        {
            const std::lock_guard<ShortLock> hold(p.lock);
            if (!p.placed.empty() && p.placed.front()->done == p.placed.front()->pieces.size()) parsed = p.placed.front();
            if (!p.counting.empty() && p.counting.front()->counted == p.counting.front()->pieces.size()) {
                counted = std::move(p.counting.front());
                p.counting.pop_front();
                if (counted->last) p.allPlaced = true;
            } else if (p.counting.empty() && p.intakeOver && !p.allPlaced) {
                placeTheRest = p.allPlaced = true;
            }
        }
        if (parsed != nullptr) {
            settlePieces(parsed->pieces, parsed->pieces.size(), parsed->places, parsed->parsed, p.state, p.into);
            const std::lock_guard<ShortLock> hold(p.lock);
            p.placed.pop_front();
            did = true;
        }
        if (counted != nullptr) {
            placeText(p, *counted);
            did = true;
        }
        if (placeTheRest) {
            placeWaiting(p, true);
            did = true;
        }
        bool finished = false;
        {
            const std::lock_guard<ShortLock> hold(p.lock);
            if (p.allPlaced && p.placed.empty() && !p.finished) finished = p.finished = true;
        }
        if (finished) p.work.bump();
    }
}

// The next task for a thread: a text to take when one may have come and
// there is room for it, else a piece to parse, else one to count.
Task nextTask(Pipeline& p)
{
    Task t;
    t.seen = p.work.seen();
    t.arrivalsSeen = p.arrivals->seen();
    // Asked of the room before the lock is taken, which the others wait for
    // meanwhile: the room has a lock of its own.
    const bool faultingBehind = p.plan.faultAhead && pointRoomFaultingBehind(p.plan.faultAhead() / 2);
    const std::lock_guard<ShortLock> hold(p.lock);
    if (p.failed || p.finished) {
        t.kind = TaskKind::done;
        return t;
    }
    // The texts held that wait for their frame's end count to the bound,
    // but for all but one: a frame that goes on through more texts than
    // the bound must not stop the load.
    const size_t held = p.textsHeld, waiting = p.textsWaiting;
    const bool room = p.plan.textsHeld == 0 || held < std::max<size_t>(waiting, 1) - 1 + p.plan.textsHeld;
    const bool intake = !p.intakeBusy && !p.intakeOver && room;
    if (intake && p.triedAt != t.arrivalsSeen) {
        p.intakeBusy = true;
        t.kind = TaskKind::intake;
        return t;
    }
    // Counting first: it is quick, and a text's pieces are parsed only
    // once all of them are counted.
    for (size_t k = 0; k < p.counting.size(); ++k) {
        TakenText& text = *p.counting[newestFirst ? p.counting.size() - 1 - k : k];
        if (text.handedOut == text.pieces.size()) continue;
        t.kind = TaskKind::count;
        t.text = &text;
        t.index = newestFirst ? text.pieces.size() - 1 - text.handedOut++ : text.handedOut++;
        return t;
    }
    // The room's pages before the parse, while fewer are faulted in ahead
    // than half the plan says: the pieces placed next wait for them.
    if (faultingBehind) {
        t.kind = TaskKind::fault;
        return t;
    }
    bool roomAwaited = false;  // pieces wait for their room
    for (size_t k = 0; k < p.placed.size(); ++k) {
        PlacedPieces& pieces = *p.placed[newestFirst ? p.placed.size() - 1 - k : k];
        if (pieces.handedOut == pieces.pieces.size()) continue;
        if (!pieces.roomReady && !(pieces.roomReady = pointRoomFaultedTo(pieces.room))) {
            roomAwaited = true;
            break;
        }
        t.kind = TaskKind::parse;
        t.pieces = &pieces;
        t.index = newestFirst ? pieces.pieces.size() - 1 - pieces.handedOut++ : pieces.handedOut++;
        return t;
    }
    if (roomAwaited) {
        t.kind = TaskKind::fault;
        return t;
    }
    // Nothing to do but wait for the next text.
    if (intake && !p.watching) t.watch = p.watching = true;
    return t;
}

void takeText(Pipeline& p, const Task& t)
{
    TextToLoad text;
    TextCame came = TextCame::over;
    std::shared_ptr<TakenText> taken;
    try {
        came = p.nextText(text);
        if (came == TextCame::given) {
            taken = std::make_shared<TakenText>();
            Pipeline* pipeline = &p;
            ++p.textsHeld;
            taken->text = std::shared_ptr<const JobText>(new JobText{text.source, std::move(text.keep)},
                                                         [pipeline](const JobText* j) {
                                                             delete j;
                                                             --pipeline->textsHeld;
                                                             pipeline->work.bump();
                                                         });
            taken->start = text.start;
            taken->last = text.last;
            taken->afterBlank = p.lastLineBlank;
            const TextSource& source = taken->text->source;
            taken->pieces = cutIntoPieces(text.start, source.end, p.plan.pieceBytes);
            for (CountedPiece& piece : taken->pieces) piece.text = &source;
            if (!text.last) p.lastLineBlank = lastLineBlank(source, text.start, source.end, p.lastLineBlank);
        }
    } catch (...) {
        const std::lock_guard<ShortLock> hold(p.lock);
        p.intakeBusy = false;
        throw;
    }
    bool over = false;
    {
        const std::lock_guard<ShortLock> hold(p.lock);
        p.intakeBusy = false;
        if (came == TextCame::given) {
            p.counting.push_back(std::move(taken));
            p.intakeOver = text.last;
            const auto now = std::chrono::steady_clock::now();
            if (p.lastArrival.time_since_epoch().count() != 0)
                p.arrivalGap = (3 * p.arrivalGap + std::chrono::duration_cast<std::chrono::microseconds>(now - p.lastArrival)) / 4;
            p.lastArrival = now;
        } else if (came == TextCame::notYet) {
            p.triedAt = t.arrivalsSeen;
        } else {
            p.intakeOver = true;
        }
        over = p.intakeOver;
    }
    // A text, or the end, is work for the others; nothing yet is none.
    if (came != TextCame::notYet) p.work.bump();
    if (over) advance(p);
}

void countTextPiece(Pipeline& p, const Task& t, unsigned slot)
{
    CountedPiece& piece = t.text->pieces[t.index];
    {
        SlotWindow w(*piece.text, p.plan.blockBytes, p.buffers[slot]);
        willRead(*piece.text, piece.cut, piece.nextCut - piece.cut);
        countPiece(w.w, piece, t.index == 0, t.text->afterBlank);
    }
    if (p.plan.progress) p.plan.progress(piece.nextCut - piece.cut, 0);
    bool all = false;
    {
        const std::lock_guard<ShortLock> hold(p.lock);
        all = ++t.text->counted == t.text->pieces.size();
    }
    if (all) advance(p);
}

void parsePlacedPiece(Pipeline& p, const Task& t, unsigned slot)
{
    PlacedPieces& b = *t.pieces;
    const CountedPiece& piece = b.pieces[t.index];
    if (piece.holdsLines) {
        SlotWindow w(*piece.text, p.plan.blockBytes, p.buffers[slot]);
        parsePiece(w.w, piece, b.places[t.index], b.parsed[t.index], b.out, p.copies[slot], p.plan.valueColumn);
    }
    if (p.plan.progress) p.plan.progress(0, piece.nextCut - piece.cut);
    std::vector<std::shared_ptr<const JobText>> done;
    {
        const std::lock_guard<ShortLock> hold(p.lock);
        if (++b.done == b.pieces.size()) done = std::move(b.texts);
        else return;
    }
    done.clear();  // the texts' bytes go back, to be filled again
    advance(p);
}

// Has the system give the next page of the room, ahead of its use; pieces
// may wait for it.
bool faultAPage(Pipeline& p)
{
    if (!p.plan.faultAhead || !faultPointRoomAhead(p.plan.faultAhead())) return false;
    p.work.bump();
    return true;
}

void stopWatching(Pipeline& p)
{
    const std::lock_guard<ShortLock> hold(p.lock);
    p.watching = false;
}

// The wait of the thread that waits for the next text: awake for about
// twice the time between two texts lately, so that where they come fast
// their maker need not wake it.
void waitForArrivals(Pipeline& p, const Task& t)
{
    std::chrono::microseconds awake;
    {
        const std::lock_guard<ShortLock> hold(p.lock);
        awake = std::clamp(2 * p.arrivalGap, WATCH_AWAKE_AT_LEAST, WATCH_AWAKE_AT_MOST);
    }
    p.arrivals->waitFor(t.arrivalsSeen, awake);
    stopWatching(p);
}

void lowerPriority()
{
    const pid_t self = ::gettid();
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(self));
    if (errno == 0) ::setpriority(PRIO_PROCESS, static_cast<id_t>(self), std::min(nice + YIELDING_NICE, 19));
}

void work(Pipeline& p, unsigned slot)
{
    if (slot != 0 && p.plan.yieldToProducer) lowerPriority();
    std::chrono::microseconds awake = AWAKE_FOR;
    for (;;) {
        const Task t = nextTask(p);
        switch (t.kind) {
        case TaskKind::done: return;
        case TaskKind::intake: takeText(p, t); break;
        case TaskKind::count: countTextPiece(p, t, slot); break;
        case TaskKind::parse: parsePlacedPiece(p, t, slot); break;
        case TaskKind::fault:
            // The page the pieces wait for, or the next; others may be at
            // it, and the wait is for them then.
            if (faultAPage(p)) break;
            awake = p.work.waitFor(t.seen, awake) ? AWAKE_FOR : std::max(awake / 4, AWAKE_AT_LEAST);
            break;
        case TaskKind::none:
            if ((p.plan.whenIdle && p.plan.whenIdle()) || faultAPage(p)) {
                if (t.watch) stopWatching(p);
                break;
            }
            if (t.watch) {
                waitForArrivals(p, t);
                break;
            }
            awake = p.work.waitFor(t.seen, awake) ? AWAKE_FOR : std::max(awake / 4, AWAKE_AT_LEAST);
            break;
        }
    }
}

// Runs the pipeline on the plan's threads.  fileBytes: the bytes of a file
// text to read, for whose reading each thread's buffer is made here, so
// that the threads do not make the system give them memory while others
// fault in pages.
void runPipeline(const NextText& nextText, ParseState& state, const LoadPlan& plan, const FrameArrays& into,
                 uint64_t fileBytes)
{
    const unsigned threads = std::max(plan.threads, 1u);
    Pipeline p(nextText, state, plan, into, threads);
    if (fileBytes > 0)
        for (std::vector<char>& buffer : p.buffers)
            buffer.resize(static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(plan.blockBytes, 1), fileBytes)));
    runOnThreads(threads, [&](unsigned slot, const std::atomic<bool>&) {
        try {
            work(p, slot);
        } catch (...) {
            p.failed = true;
            p.work.bump();
            p.arrivals->bump();
            throw;
        }
    });
}

}  // namespace

void handOutNewestFirst(bool on)
{
    newestFirst = on;
}

void loadTexts(const NextText& nextText, ParseState& state, const LoadPlan& plan, const FrameArrays& into)
{
    runPipeline(nextText, state, plan, into, 0);
}

void loadText(const TextSource& source, uint64_t start, ParseState& state, const LoadPlan& plan,
              const FrameArrays& into)
{
    // No more threads than pieces.
    LoadPlan one = plan;
    one.threads = static_cast<unsigned>(
        std::min<uint64_t>(std::max(plan.threads, 1u), pieceCount(start, source.end, plan.pieceBytes)));
    one.textsHeld = 0;
    one.arrivals = nullptr;
    bool given = false;
    runPipeline(
        [&](TextToLoad& text) {
            if (given) return TextCame::over;
            given = true;
            text.source = source;
            text.start = start;
            text.last = true;
            return TextCame::given;
        },
        state, one, into, source.file != nullptr ? source.end - start : 0);
}
