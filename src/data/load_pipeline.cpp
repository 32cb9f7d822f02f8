// The pipeline that runs a load's steps on worker threads, text after text.
#include "data/load_pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

// A text and what holds its bytes while pieces of it wait to be parsed.
struct JobText {
    TextSource source;
    std::shared_ptr<const void> keep;
};

// Pieces of texts as the threads load them through the two passes: those
// that waited for the end of their frame first, counted already, then those
// of a text of its own, when it has one.
struct LoadJob {
    std::vector<std::shared_ptr<const JobText>> texts;  // every text its pieces are of; its own last
    const TextSource* own = nullptr;  // its own text, or null
    uint64_t start = 0;               // where the own text's lines start
    bool afterBlank = false;          // the line before them was blank
    bool last = false;                // no text comes after its own
    std::vector<CountedPiece> pieces;
    size_t firstOwn = 0;  // index of the first piece of its own text
    size_t countEnd = 0;  // and after the last, as they were cut
    size_t placed = 0;    // pieces placed, from the first
    std::vector<PiecePlace> places;
    std::vector<ParsedPiece> parsed;
    std::vector<TextWindow> windows;  // on its own text, one for each thread
    std::vector<std::vector<char>> copies;
    std::atomic<size_t> nextCount{0};      // pieces handed out to count ...
    std::atomic<size_t> countedPieces{0};  // ... and counted
    std::atomic<size_t> nextParse{0};      // and the same for the parse, once placed
    std::atomic<size_t> parsedPieces{0};
    size_t blockBytes = 0;
    int valueColumn = 4;  // the number of a data line that gives its value

    size_t size() const { return pieces.size(); }
};

// Placing may cut a piece in two while a thread still looks whether any
// are left to count, so the threads go by countEnd, not by size().

// The threads of a load and what they share.  The texts go through them
// as through a pipeline: while one is parsed, the next is counted, and only
// the calling thread waits between the two passes, to place a text's pieces
// and settle them.  So the others need not all stop and start again for
// each text, which costs most where other programs share the processors.
struct Workers {
    std::atomic<std::shared_ptr<LoadJob>> parsing;     // placed: its pieces are parsed
    std::atomic<std::shared_ptr<LoadJob>> counting;    // its own pieces are counted
    std::atomic<uint64_t> published{0};                // counts the changes of the two
    std::atomic<bool> finished{false};                 // no more texts
    std::atomic<bool> failed{false};                   // a thread has failed: the others return
    std::function<void(uint64_t, uint64_t)> progress;  // the plan's
    std::mutex sleeping;                               // for the two below
    std::condition_variable jobsChanged;  // for the other threads, asleep: pieces to do, or the end
    std::condition_variable passDone;     // for the calling thread: the last piece of a pass is done
};

// A thread that finds no pieces waits at most so long awake before it
// sleeps.  Where texts come fast the next one mostly comes within it, and a
// thread woken from its sleep starts only a fifth of a millisecond later on
// a virtual machine, when the others have done most of the text's pieces.
// Where they come slowly (gzip, a pipe) the wait shrinks each time it was
// in vain, so as not to burn the processors' time.
constexpr auto AWAKE_FOR = std::chrono::microseconds(300);
constexpr auto AWAKE_AT_LEAST = std::chrono::microseconds(10);

// Waits awake until the jobs change from seen, or for awake; false then.
bool spinUntilPublished(const Workers& workers, uint64_t seen, std::chrono::microseconds awake)
{
    const auto until = std::chrono::steady_clock::now() + awake;
    do {
        for (int i = 0; i < 64; ++i) {
            if (workers.published != seen || workers.failed || workers.finished) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// The job of a text (null: of none, at the end) after the pieces that wait.
std::shared_ptr<LoadJob> makeJob(const TextToLoad* text, std::vector<CountedPiece> waiting,
                                 std::vector<std::shared_ptr<const JobText>> waitingTexts, bool afterBlank,
                                 const LoadPlan& plan, unsigned threads)
{
    auto job = std::make_shared<LoadJob>();
    job->pieces = std::move(waiting);
    job->texts = std::move(waitingTexts);
    job->firstOwn = job->pieces.size();
    job->afterBlank = afterBlank;
    job->last = text == nullptr || text->last;
    job->blockBytes = plan.blockBytes;
    job->valueColumn = plan.valueColumn;
    job->copies.resize(threads);
    for (std::vector<char>& copy : job->copies) copy.reserve(256);
    if (text != nullptr) {
        job->texts.push_back(std::make_shared<const JobText>(JobText{text->source, text->keep}));
        job->own = &job->texts.back()->source;
        job->start = text->start;
        std::vector<CountedPiece> own = cutIntoPieces(text->start, text->source.end, plan.pieceBytes);
        for (CountedPiece& piece : own) piece.text = job->own;
        job->pieces.insert(job->pieces.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
        // What each thread reads with, made here, so that the threads do
        // not make the system give them memory while others fault in pages.
        const uint64_t bytes = text->source.end - text->start;
        const unsigned readers = static_cast<unsigned>(std::min<uint64_t>(threads, own.size()));
        for (unsigned t = 0; t < threads; ++t) {
            job->windows.push_back(windowOn(*job->own, plan.blockBytes));
            if (job->own->file != nullptr && t < readers)
                job->windows.back().buffer.resize(static_cast<size_t>(std::min<uint64_t>(plan.blockBytes, bytes)));
        }
    }
    job->countEnd = job->pieces.size();
    job->nextCount = job->firstOwn;
    job->countedPieces = job->firstOwn;
    return job;
}

void notePieceDone(Workers& workers, std::atomic<size_t>& done, size_t count)
{
    if (++done != count) return;
    const std::lock_guard<std::mutex> hold(workers.sleeping);
    workers.passDone.notify_all();
}

void parseJobPiece(LoadJob& job, size_t i, unsigned slot, const FrameArrays& into)
{
    CountedPiece& piece = job.pieces[i];
    if (!piece.holdsLines) return;
    if (piece.text == job.own) {
        parsePiece(job.windows[slot], piece, job.places[i], job.parsed[i], into, job.copies[slot], job.valueColumn);
    } else {
        // A piece of a text before, which waited for the end of its frame.
        TextWindow w = windowOn(*piece.text, job.blockBytes);
        parsePiece(w, piece, job.places[i], job.parsed[i], into, job.copies[slot], job.valueColumn);
    }
}

// Parses and counts what pieces are left of the two jobs on the thread of
// slot; the parse first, since the job after waits for it.  Each thread
// writes its pieces' points first, so the pages of the store come to the
// threads that fill them.  False when it found none.
bool workOnPieces(Workers& workers, LoadJob* parse, LoadJob* count, unsigned slot, const FrameArrays& into)
{
    bool did = false;
    for (size_t i; parse != nullptr && !workers.failed && (i = parse->nextParse++) < parse->placed; did = true) {
        parseJobPiece(*parse, i, slot, into);
        if (workers.progress) workers.progress(0, parse->pieces[i].nextCut - parse->pieces[i].cut);
        notePieceDone(workers, parse->parsedPieces, parse->placed);
    }
    for (size_t i; count != nullptr && !workers.failed && (i = count->nextCount++) < count->countEnd; did = true) {
        CountedPiece& piece = count->pieces[i];
        willRead(*count->own, piece.cut, piece.nextCut - piece.cut);
        countPiece(count->windows[slot], piece, i == count->firstOwn, count->afterBlank);
        if (workers.progress) workers.progress(piece.nextCut - piece.cut, 0);
        notePieceDone(workers, count->countedPieces, count->countEnd);
    }
    return did;
}

// Another thread's part: pieces as they come, until there are no more texts.
void workUntilTheEnd(Workers& workers, unsigned slot, const FrameArrays& into)
{
    uint64_t seen = ~uint64_t{0};
    std::chrono::microseconds awake = AWAKE_FOR;
    for (;;) {
        if (workers.failed || workers.finished) return;
        const uint64_t now = workers.published;
        if (now != seen) {
            seen = now;
            const std::shared_ptr<LoadJob> parse = workers.parsing.load();
            const std::shared_ptr<LoadJob> count = workers.counting.load();
            if (workOnPieces(workers, parse.get(), count.get(), slot, into)) seen = ~uint64_t{0};  // look again
            continue;
        }
        if (spinUntilPublished(workers, seen, awake)) {
            awake = AWAKE_FOR;
            continue;
        }
        awake = std::max(awake / 4, AWAKE_AT_LEAST);
        std::unique_lock<std::mutex> hold(workers.sleeping);
        workers.jobsChanged.wait(hold, [&] { return workers.failed || workers.finished || workers.published != seen; });
    }
}

// Hands the jobs to the other threads; a job of one piece is not worth
// waking them for.
void publishJobs(Workers& workers, const std::shared_ptr<LoadJob>& parse, const std::shared_ptr<LoadJob>& count)
{
    workers.parsing = parse;
    workers.counting = count;
    if ((parse != nullptr && parse->placed > 1) || (count != nullptr && count->countEnd - count->firstOwn > 1)) {
        // Under the lock, so that a thread about to sleep sees the change
        // or is woken by it.
        const std::lock_guard<std::mutex> hold(workers.sleeping);
        ++workers.published;
        workers.jobsChanged.notify_all();
    }
}

// On the calling thread: does pieces of the two jobs until the one is
// parsed and the other counted; false when a thread has failed.
bool finishPasses(Workers& workers, LoadJob* parse, LoadJob* count, const FrameArrays& into)
{
    auto over = [&] {
        return (parse == nullptr || parse->parsedPieces == parse->placed) &&
               (count == nullptr || count->countedPieces == count->countEnd);
    };
    while (!workers.failed && !over()) {
        if (workOnPieces(workers, parse, count, 0, into)) continue;
        // The last pieces are with other threads.
        std::unique_lock<std::mutex> hold(workers.sleeping);
        workers.passDone.wait(hold, [&] { return workers.failed || over(); });
    }
    return !workers.failed;
}

// Places what pieces of the counted job can be placed now and makes room
// for their points; those that wait for the end of their frame go to
// waiting, with the texts they are of.  afterBlank: whether the last line
// of the job's own text is blank, for the text after.
void placeJob(LoadJob& job, ParseState& state, const LoadPlan& plan, const FrameArrays& into,
              std::vector<CountedPiece>& waiting, std::vector<std::shared_ptr<const JobText>>& waitingTexts,
              bool& afterBlank)
{
    if (job.own != nullptr) {
        checkPiecesJoin(job.pieces, job.firstOwn, job.start, job.own->end);
        for (size_t i = job.size(); i-- > job.firstOwn;)
            if (job.pieces[i].holdsLines) {
                afterBlank = job.pieces[i].streaksAtEnd.afterBlank;
                break;
            }
    }
    if (plan.afterCounting) plan.afterCounting();
    job.placed = piecesToPlace(job.pieces, job.last);
    job.parsed.resize(job.size());
    waiting.assign(job.pieces.begin() + static_cast<ptrdiff_t>(job.placed), job.pieces.end());
    waitingTexts.clear();
    for (const auto& text : job.texts)
        for (const CountedPiece& piece : waiting)
            if (piece.text == &text->source) {
                waitingTexts.push_back(text);
                break;
            }
    const FrameGrowth growth = placePieces(job.pieces, job.placed, job.places, state, into);
    if (plan.pooled) openPointPool(poolBytesFor(growth));
    struct PoolClosed {
        ~PoolClosed() { closePointPool(); }
    } closed;
    growFrames(growth, into);
    // The parse reads the file again rather than what a window still holds
    // of the count, so that every piece is checked against the bytes it is
    // parsed from.
    for (TextWindow& w : job.windows) w.length = 0;
}

}  // namespace

void loadTexts(const NextText& nextText, ParseState& state, const LoadPlan& plan, const FrameArrays& into)
{
    Workers workers;
    workers.progress = plan.progress;
    const unsigned threads = std::max(plan.threads, 1u);
    auto stopAllWorkers = [&] {
        const std::lock_guard<std::mutex> hold(workers.sleeping);
        workers.failed = true;
        workers.jobsChanged.notify_all();
        workers.passDone.notify_all();
    };
    runOnThreads(threads, [&](unsigned slot, const std::atomic<bool>&) {
        try {
            if (slot != 0) {
                workUntilTheEnd(workers, slot, into);
                return;
            }
            // Pieces that wait for the end of their frame, and their texts.
            std::vector<CountedPiece> waiting;
            std::vector<std::shared_ptr<const JobText>> waitingTexts;
            bool afterBlank = state.streaks.afterBlank;  // at the end of the texts so far
            bool ended = false;                          // nextText gave its last
            auto next = [&]() -> std::shared_ptr<LoadJob> {
                TextToLoad text;
                const bool got = !ended && nextText(text);
                ended = ended || !got || text.last;
                if (!got && waiting.empty()) return nullptr;
                return makeJob(got ? &text : nullptr, std::move(waiting), std::move(waitingTexts), afterBlank, plan,
                              threads);
            };
            std::shared_ptr<LoadJob> parse;
            std::shared_ptr<LoadJob> count = next();
            publishJobs(workers, nullptr, count);
            for (;;) {
                if (!finishPasses(workers, parse.get(), count.get(), into)) return;
                if (parse != nullptr) settlePieces(parse->pieces, parse->placed, parse->places, parse->parsed, state, into);
                if (count == nullptr) break;
                // Placing sizes the store's arrays, which no thread may be
                // parsing into meanwhile.
                placeJob(*count, state, plan, into, waiting, waitingTexts, afterBlank);
                parse = std::move(count);
                publishJobs(workers, parse, nullptr);
                // The text after is counted while this one is parsed.
                count = next();
                publishJobs(workers, parse, count);
            }
            workers.parsing = std::shared_ptr<LoadJob>();
            workers.counting = std::shared_ptr<LoadJob>();
            const std::lock_guard<std::mutex> hold(workers.sleeping);
            workers.finished = true;
            workers.jobsChanged.notify_all();
        } catch (...) {
            stopAllWorkers();
            throw;
        }
    });
}

void loadText(const TextSource& source, uint64_t start, ParseState& state, const LoadPlan& plan,
              const FrameArrays& into)
{
    // No more threads than pieces.
    LoadPlan one = plan;
    one.threads = static_cast<unsigned>(
        std::min<uint64_t>(std::max(plan.threads, 1u), pieceCount(start, source.end, plan.pieceBytes)));
    bool given = false;
    loadTexts(
        [&](TextToLoad& text) {
            if (given) return false;
            given = true;
            text.source = source;
            text.start = start;
            text.last = true;
            return true;
        },
        state, one, into);
}

