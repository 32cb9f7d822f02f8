#include "data/parallel_load.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "data/load_progress.h"
#include "data/number_scan.h"

// The text is cut every so many bytes.  A piece holds the lines from the
// first data line that starts at or after its cut up to the first data line
// that starts at or after the next cut, so every piece but the first begins
// with a data line, and a run of blank lines never spans two pieces.  Which
// lines a piece holds follows from the bytes alone, so both neighbours of a
// cut find the same line without waiting for each other.

namespace {

// What the counting pass finds in a piece.
struct CountedPiece {
    uint64_t cut = 0;      // the piece's lines start at a data line at or after this offset ...
    uint64_t nextCut = 0;  // ... and end before one at or after this
    bool holdsLines = false;
    uint64_t start = 0, end = 0;  // its lines, as offsets of the text
    uint64_t lines = 0;
    // Points in each frame that the piece reaches: the one current at its
    // start, then one more for each frame separator in it.
    std::vector<uint64_t> framePoints;
    // The streak count at the end, started at 0 with the piece's first line:
    // relative to the streak number there while framePoints holds one
    // frame, absolute after a separator.
    StreakCount streaksAtEnd;

    uint64_t points() const
    {
        uint64_t n = 0;
        for (const uint64_t p : framePoints) n += p;
        return n;
    }
};

// Where a piece's lines start, worked out in file order from the counts.
struct PiecePlace {
    int32_t frame = 0;        // frame of its first point
    uint64_t firstIndex = 0;  // index of its first point in that frame
    StreakCount streaks;      // the count at its first line
    uint64_t firstLine = 0;   // line number of its first line
};

// What the parsing pass finds in a piece that only the file order settles.
struct ParsedPiece {
    // Leading points whose number k (x, y, z, value) is that of a line
    // before the piece, not known while it is parsed.
    uint64_t inherited[4] = {0, 0, 0, 0};
    double lowest = VALUE_MIN_START;  // limits of the values the piece read itself
    double highest = VALUE_MAX_START;
    MisreadLines misread;  // its line counted from the piece's first line, from 0
};

// The points that the frames from firstFrame on get from a text.
struct FrameGrowth {
    size_t firstFrame = 0;
    std::vector<uint64_t> points;
};

// The text [start, end) cut every pieceBytes; at least one piece, also for
// no text at all.
size_t pieceCount(uint64_t start, uint64_t end, uint64_t pieceBytes)
{
    const uint64_t bytes = end - start;
    pieceBytes = std::max<uint64_t>(pieceBytes, 1);
    return static_cast<size_t>(bytes / pieceBytes + (bytes % pieceBytes != 0 || bytes == 0));
}

std::vector<CountedPiece> cutIntoPieces(uint64_t start, uint64_t end, uint64_t pieceBytes)
{
    pieceBytes = std::max<uint64_t>(pieceBytes, 1);
    const size_t count = pieceCount(start, end, pieceBytes);
    std::vector<CountedPiece> pieces(count);
    for (size_t i = 0; i < count; ++i) {
        pieces[i].cut = start + i * pieceBytes;
        pieces[i].nextCut = i + 1 < count ? pieces[i].cut + pieceBytes : end;
        pieces[i].framePoints.reserve(4);
    }
    return pieces;
}

// ---- Counting ----

// Moves c to the first data line that starts at or after cut and before
// nextCut; false when there is none.  Blank lines before it belong to the
// piece before.
bool toFirstDataLine(TextWindow& w, LineCursor& c, uint64_t cut, uint64_t nextCut)
{
    // The line that holds the byte before the cut ends at or after it.
    c = cursorAt(w, cut - 1);
    if (!c.ready()) return false;
    const char* lf = static_cast<const char*>(std::memchr(c.p, '\n', static_cast<size_t>(c.limit - c.p)));
    if (lf == nullptr) return false;  // the text ends within that line
    c.p = lf + 1;
    while (c.ready() && c.offset() < nextCut) {
        if (!isBlankLine(c.p, c.limit)) return true;
        c.p = afterBlankLine(c.p, c.limit);
    }
    return false;
}

// Counts the lines of the piece (its cut and nextCut set) through w.
// first: the text's first piece, which starts at its cut whatever the line
// there, after a blank line when afterBlank.
void countPiece(TextWindow& w, CountedPiece& piece, bool first, bool afterBlank)
{
    LineCursor c;
    if (first) c = cursorAt(w, piece.cut);
    else if (!toFirstDataLine(w, c, piece.cut, piece.nextCut)) return;
    piece.holdsLines = true;
    piece.start = c.offset();

    // Streaks counted from 0: the first line's number is added when placing.
    StreakCount streaks;
    streaks.streakNo = 0;
    streaks.afterBlank = first && afterBlank;
    uint64_t lines = 0;
    uint64_t points = 0;  // in the current frame
    piece.framePoints.clear();
    while (c.ready()) {
        const char* p = c.p;
        const char* const limit = c.limit;
        // A data line that starts this far into the window or further
        // belongs to the next piece.
        const uint64_t nextCutAt = piece.nextCut > w.start ? piece.nextCut - w.start : 0;
        while (p < limit) {
            if (isBlankLine(p, limit)) {
                p = afterBlankLine(p, limit);
                ++lines;
                if (streaks.blankLine()) {
                    piece.framePoints.push_back(points);
                    points = 0;
                }
                continue;
            }
            if (static_cast<uint64_t>(p - w.base) >= nextCutAt) break;
            streaks.dataLine();
            ++lines;
            ++points;
            p = nextLineStart(p, limit);
        }
        c.p = p;
        if (p < limit) break;  // at the next piece's first line
    }
    piece.framePoints.push_back(points);
    piece.end = c.offset();
    piece.lines = lines;
    piece.streaksAtEnd = streaks;
}

// ---- Placing ----

// Works out, in file order from the counts, where each piece starts, and
// sizes the store's outer arrays for the frames to come.  state: where
// reading stands at the start of the text; afterwards its streak count,
// frame and next line are those at the text's end.  Throws ReadFailure when
// the pieces do not join up (the text changed while it was counted).
FrameGrowth placePieces(const std::vector<CountedPiece>& pieces, std::vector<PiecePlace>& places, uint64_t textStart,
                        uint64_t textEnd, ReadingState& state, const FrameArrays& into)
{
    int32_t frame = state.frameIndex;
    uint64_t index = (*into.streakNo)[static_cast<size_t>(frame)].size();
    StreakCount streaks = state.streaks;
    uint64_t line = state.nextLine;
    uint64_t joined = textStart;  // where the next piece's lines must start
    FrameGrowth growth;
    growth.firstFrame = static_cast<size_t>(frame);
    std::vector<uint64_t>& added = growth.points;
    added.push_back(0);
    places.assign(pieces.size(), PiecePlace());
    for (size_t i = 0; i < pieces.size(); ++i) {
        const CountedPiece& piece = pieces[i];
        if (!piece.holdsLines) continue;
        if (piece.start != joined) throw ReadFailure{FILE_CHANGED};
        joined = piece.end;
        places[i] = {frame, index, streaks, line};
        line += piece.lines;

        added.back() += piece.framePoints.front();
        index += piece.framePoints.front();
        for (size_t j = 1; j < piece.framePoints.size(); ++j) {
            // As many frames as memory holds, and no more than the index takes.
            if (frame == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
            ++frame;
            added.push_back(piece.framePoints[j]);
            index = piece.framePoints[j];
        }
        if (piece.framePoints.size() == 1) streaks.streakNo += piece.streaksAtEnd.streakNo;
        else streaks.streakNo = piece.streaksAtEnd.streakNo;
        streaks.afterBlank = piece.streaksAtEnd.afterBlank;
    }
    if (joined != textEnd) throw ReadFailure{FILE_CHANGED};

    const size_t frames = static_cast<size_t>(frame) + 1;
    into.forEach([&](auto& arrays) { arrays.resize(frames); });
    state.frameIndex = frame;
    state.streaks = streaks;
    state.nextLine = line;
    return growth;
}

// Makes room in the five arrays of each frame for the points it gets, in
// one region of memory whose pages the threads that fill them touch first.
void makeRoomForFrames(const FrameGrowth& growth, const FrameArrays& into, bool pooled)
{
    size_t room = 0;
    for (const uint64_t points : growth.points)
        if (points > 0)
            room += pointRoomFor(static_cast<size_t>(points) * sizeof(int32_t)) +
                    4 * pointRoomFor(static_cast<size_t>(points) * sizeof(double));
    if (pooled) openPointPool(room);
    struct Closed {
        ~Closed() { closePointPool(); }
    } closed;
    for (size_t j = 0; j < growth.points.size(); ++j) {
        const size_t more = static_cast<size_t>(growth.points[j]);
        if (more == 0) continue;
        const size_t f = growth.firstFrame + j;
        into.forEach([&](auto& arrays) { arrays[f].resize(arrays[f].size() + more); });
    }
}

// ---- Parsing ----

// Where the points of one frame go.
struct FrameOut {
    int32_t* streakNo;
    double* x;
    double* y;
    double* z;
    double* value;
    uint64_t size;
};

FrameOut frameOut(const FrameArrays& into, int32_t frame)
{
    if (static_cast<size_t>(frame) >= into.streakNo->size()) throw ReadFailure{FILE_CHANGED};
    const size_t f = static_cast<size_t>(frame);
    return {(*into.streakNo)[f].data(), (*into.x)[f].data(), (*into.y)[f].data(), (*into.z)[f].data(),
            (*into.value)[f].data(), (*into.streakNo)[f].size()};
}

// Counts a data line [p, next) that gave fewer than four numbers, and keeps
// the first such line: its number within the piece (from 0) and its text.
void noteMisread(MisreadLines& misread, const char* p, const char* next, uint64_t line)
{
    if (misread.count++ != 0) return;
    const char* lineEnd = next > p && next[-1] == '\n' ? next - 1 : next;
    const char* textEnd = lineTextEnd(p, lineEnd);
    misread.firstLine = line;
    misread.firstLength = static_cast<uint64_t>(textEnd - p);
    misread.firstText.assign(p, std::min<size_t>(static_cast<size_t>(textEnd - p), MISREAD_TEXT_KEPT));
}

// Parses the lines of a counted and placed piece through w straight into
// the store.  copy: room for lines handed to the C library.  Throws
// ReadFailure when the lines are not the ones counted.
void parsePiece(TextWindow& w, const CountedPiece& piece, const PiecePlace& place, ParsedPiece& parsed,
                const FrameArrays& into, std::vector<char>& copy)
{
    int32_t frame = place.frame;
    FrameOut out = frameOut(into, frame);
    uint64_t index = place.firstIndex;
    StreakCount streaks = place.streaks;
    // Numbers [0, known) are those of the latest data line; the others come
    // from a line before the piece and are settled after parsing.
    double numbers[4] = {0.0, 0.0, 0.0, 0.0};
    int known = 0;
    double lowest = VALUE_MIN_START;
    double highest = VALUE_MAX_START;
    uint64_t line = 0;

    LineCursor c = cursorAt(w, piece.start);
    const uint64_t end = piece.end;
    while (c.ready()) {
        // Whole lines of the piece in the window: [p, stop).
        const char* p = c.p;
        const char* stop = end - w.start <= w.length ? std::min(c.limit, w.at(end)) : c.limit;
        if (p >= stop) break;
        const char* const limit = c.limit;
        const char* const bytesEnd = w.end();
        while (p < stop) {
            ++line;
            if (isBlankLine(p, limit)) {
                p = afterBlankLine(p, limit);
                if (streaks.blankLine()) {
                    // The frame must be full where its separator was counted.
                    if (index != out.size) throw ReadFailure{FILE_CHANGED};
                    out = frameOut(into, ++frame);
                    index = 0;
                }
                continue;
            }
            streaks.dataLine();
            double read[4];
            const char* next;
            const int n = readLineNumbers(p, bytesEnd, read, &next, copy);
            std::copy(read, read + n, numbers);
            if (n < 4) noteMisread(parsed.misread, p, next, line - 1);
            if (known < 4) {
                known = std::max(known, n);
                for (int k = known; k < 4; ++k) ++parsed.inherited[k];
            }
            if (index >= out.size) throw ReadFailure{FILE_CHANGED};
            out.streakNo[index] = static_cast<int32_t>(streaks.streakNo);
            out.x[index] = numbers[0];
            out.y[index] = numbers[1];
            out.z[index] = numbers[2];
            out.value[index] = numbers[3];
            ++index;
            // A value from before the piece was taken into the limits there.
            if (known == 4) {
                const double v = numbers[3];
                if (v < lowest && v != NO_VALUE) lowest = v;
                if (v > highest) highest = v;
            }
            p = next;
        }
        c.p = p;
    }
    // Counting found these lines, these frames and these points.
    const uint64_t lastFrameStart = piece.framePoints.size() == 1 ? place.firstIndex : 0;
    if (line != piece.lines || static_cast<size_t>(frame - place.frame) + 1 != piece.framePoints.size() ||
        index != lastFrameStart + piece.framePoints.back())
        throw ReadFailure{FILE_CHANGED};
    parsed.lowest = lowest;
    parsed.highest = highest;
}

// ---- Settling ----

// The place of a point in the store.
struct Place {
    size_t frame;
    size_t index;
};

// The place of point t (counted from 0) of a piece.
Place placeOf(const CountedPiece& piece, const PiecePlace& place, uint64_t t)
{
    size_t frame = static_cast<size_t>(place.frame);
    uint64_t first = place.firstIndex;
    for (const uint64_t points : piece.framePoints) {
        if (t < points) return {frame, static_cast<size_t>(first + t)};
        t -= points;
        ++frame;
        first = 0;
    }
    return {frame, 0};  // not reached for t below the piece's points
}

double& numberAt(const FrameArrays& into, int k, const Place& at)
{
    switch (k) {
    case 0: return (*into.x)[at.frame][at.index];
    case 1: return (*into.y)[at.frame][at.index];
    case 2: return (*into.z)[at.frame][at.index];
    default: return (*into.value)[at.frame][at.index];
    }
}

// After parsing, in file order: the numbers that points at the start of a
// piece keep from the line before it, the value limits, and the lines that
// gave fewer than four numbers, all into state.
void settlePieces(const std::vector<CountedPiece>& pieces, const std::vector<PiecePlace>& places,
                  const std::vector<ParsedPiece>& parsed, ReadingState& state, const FrameArrays& into)
{
    // The numbers of the latest data line so far.
    double latest[4];
    std::copy(state.numbers, state.numbers + 4, latest);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const CountedPiece& piece = pieces[i];
        if (!piece.holdsLines) continue;
        const PiecePlace& place = places[i];
        const ParsedPiece& got = parsed[i];
        // The inherited are the first points; fewer for x than for the value.
        uint64_t t = 0;
        Place at{static_cast<size_t>(place.frame), static_cast<size_t>(place.firstIndex)};
        for (size_t j = 0; j < piece.framePoints.size() && t < got.inherited[3]; ++j) {
            for (uint64_t k = 0; k < piece.framePoints[j] && t < got.inherited[3]; ++k, ++t, ++at.index)
                for (int n = 0; n < 4; ++n)
                    if (t < got.inherited[n]) numberAt(into, n, at) = latest[n];
            ++at.frame;
            at.index = 0;
        }
        if (const uint64_t points = piece.points(); points > 0) {
            const Place last = placeOf(piece, place, points - 1);
            for (int n = 0; n < 4; ++n) latest[n] = numberAt(into, n, last);
        }

        // Of equal limits (0 and -0) the first in the file counts.
        if (got.lowest < state.lowest) state.lowest = got.lowest;
        if (got.highest > state.highest) state.highest = got.highest;

        if (got.misread.count > 0) {
            MisreadLines& m = state.misread;
            if (m.count == 0) {
                m.firstLine = place.firstLine + got.misread.firstLine;
                m.firstText = got.misread.firstText;
                m.firstLength = got.misread.firstLength;
            }
            m.count += got.misread.count;
        }
    }
    std::copy(latest, latest + 4, state.numbers);
}

}  // namespace

namespace {

// One text as the threads load it: its pieces through the two passes.
struct TextJob {
    TextSource source;
    uint64_t start = 0;
    bool afterBlank = false;  // the line before the text was blank
    std::vector<CountedPiece> pieces;
    std::vector<PiecePlace> places;
    std::vector<ParsedPiece> parsed;
    std::vector<TextWindow> windows;  // one for each thread
    std::vector<std::vector<char>> copies;
    std::atomic<size_t> nextCount{0};
    std::atomic<size_t> nextParse{0};
    size_t countedPieces = 0;  // guarded by the crew's lock, as are the two below
    size_t parsedPieces = 0;
    bool placed = false;  // and the store sized for them
};

// The threads of a load and what they share.  The calling thread takes
// each text, places its pieces and settles them; the others join each text
// as it comes and wait in between.
struct Crew {
    unsigned threads = 1;
    std::mutex lock;
    std::condition_variable gate;
    std::shared_ptr<TextJob> job;  // the text being loaded
    uint64_t generation = 0;       // counts the texts handed to the threads
    bool finished = false;         // no more texts
    std::atomic<bool> failed{false};  // a thread has failed: the others return
};

std::shared_ptr<TextJob> jobFor(const TextSource& source, uint64_t start, const ReadingState& state,
                                const LoadPlan& plan, unsigned threads)
{
    auto job = std::make_shared<TextJob>();
    job->source = source;
    job->start = start;
    job->afterBlank = state.streaks.afterBlank;
    job->pieces = cutIntoPieces(start, source.end, plan.pieceBytes);
    job->parsed.resize(job->pieces.size());
    // What each thread reads with, made here, so that the threads do not
    // make the system give them memory while others fault in pages.
    const uint64_t bytes = source.end - start;
    const unsigned readers = static_cast<unsigned>(std::min<uint64_t>(threads, job->pieces.size()));
    job->copies.resize(threads);
    for (unsigned t = 0; t < threads; ++t) {
        job->windows.push_back(windowOn(job->source, plan.blockBytes));
        if (source.file != nullptr && t < readers)
            job->windows.back().buffer.resize(static_cast<size_t>(std::min<uint64_t>(plan.blockBytes, bytes)));
        job->copies[t].reserve(256);
    }
    return job;
}

// Counts what is left of the job's pieces on the thread of slot.
void countPieces(Crew& crew, TextJob& job, unsigned slot)
{
    const size_t count = job.pieces.size();
    for (size_t i; !crew.failed && (i = job.nextCount++) < count;) {
        CountedPiece& piece = job.pieces[i];
        willRead(job.source, piece.cut, piece.nextCut - piece.cut);
        countPiece(job.windows[slot], piece, i == 0, job.afterBlank);
        progressAdvance(piece.nextCut - piece.cut, 0);
        const std::lock_guard<std::mutex> hold(crew.lock);
        if (++job.countedPieces == count) crew.gate.notify_all();
    }
}

// Parses what is left of the job's pieces; each thread writes its pieces'
// points first, so the pages of the store come to the threads that fill them.
void parsePieces(Crew& crew, TextJob& job, unsigned slot, const FrameArrays& into)
{
    const size_t count = job.pieces.size();
    for (size_t i; !crew.failed && (i = job.nextParse++) < count;) {
        if (job.pieces[i].holdsLines)
            parsePiece(job.windows[slot], job.pieces[i], job.places[i], job.parsed[i], into, job.copies[slot]);
        progressAdvance(0, job.pieces[i].nextCut - job.pieces[i].cut);
        const std::lock_guard<std::mutex> hold(crew.lock);
        if (++job.parsedPieces == count) crew.gate.notify_all();
    }
}

// Waits until done() or a thread has failed; false then.
template <typename Done>
bool awaitOrFail(Crew& crew, Done done)
{
    std::unique_lock<std::mutex> hold(crew.lock);
    crew.gate.wait(hold, [&] { return crew.failed || done(); });
    return !crew.failed;
}

// The calling thread's part of a text: with the others, both passes; alone,
// the placing in between and the settling after them.
void loadJob(Crew& crew, TextJob& job, ReadingState& state, const LoadPlan& plan, const FrameArrays& into)
{
    const size_t count = job.pieces.size();
    countPieces(crew, job, 0);
    if (!awaitOrFail(crew, [&] { return job.countedPieces == count; })) return;
    if (plan.counted) plan.counted();
    makeRoomForFrames(placePieces(job.pieces, job.places, job.start, job.source.end, state, into), into, plan.pooled);
    {
        const std::lock_guard<std::mutex> hold(crew.lock);
        job.placed = true;
        crew.gate.notify_all();
    }
    parsePieces(crew, job, 0, into);
    if (!awaitOrFail(crew, [&] { return job.parsedPieces == count; })) return;
    settlePieces(job.pieces, job.places, job.parsed, state, into);
}

// Another thread's part: each text's pieces as far as they are left when
// it comes to them, until there are no more texts.
void helpWithTexts(Crew& crew, unsigned slot, const FrameArrays& into)
{
    uint64_t seen = 0;
    for (;;) {
        std::shared_ptr<TextJob> job;
        {
            std::unique_lock<std::mutex> hold(crew.lock);
            crew.gate.wait(hold, [&] { return crew.failed || crew.finished || crew.generation != seen; });
            if (crew.failed || crew.finished) return;
            seen = crew.generation;
            job = crew.job;
        }
        countPieces(crew, *job, slot);
        if (!awaitOrFail(crew, [&] { return job->placed; })) return;
        parsePieces(crew, *job, slot, into);
    }
}

}  // namespace

void loadTexts(const NextText& nextText, ReadingState& state, const LoadPlan& plan, const FrameArrays& into)
{
    Crew crew;
    crew.threads = std::max(plan.threads, 1u);
    auto fail = [&] {
        const std::lock_guard<std::mutex> hold(crew.lock);
        crew.failed = true;
        crew.gate.notify_all();
    };
    runOnThreads(crew.threads, [&](unsigned slot, const std::atomic<bool>&) {
        try {
            if (slot != 0) {
                helpWithTexts(crew, slot, into);
                return;
            }
            TextSource source;
            uint64_t start = 0;
            while (!crew.failed && nextText(source, start)) {
                std::shared_ptr<TextJob> job = jobFor(source, start, state, plan, crew.threads);
                // A text of one piece is not worth waking the others for.
                if (job->pieces.size() > 1) {
                    const std::lock_guard<std::mutex> hold(crew.lock);
                    crew.job = job;
                    ++crew.generation;
                    crew.gate.notify_all();
                }
                loadJob(crew, *job, state, plan, into);
            }
            const std::lock_guard<std::mutex> hold(crew.lock);
            crew.finished = true;
            crew.job.reset();
            crew.gate.notify_all();
        } catch (...) {
            fail();
            throw;
        }
    });
}

void loadText(const TextSource& source, uint64_t start, ReadingState& state, const LoadPlan& plan,
              const FrameArrays& into)
{
    // No more threads than pieces.
    LoadPlan one = plan;
    one.threads = static_cast<unsigned>(
        std::min<uint64_t>(std::max(plan.threads, 1u), pieceCount(start, source.end, plan.pieceBytes)));
    bool given = false;
    loadTexts(
        [&](TextSource& text, uint64_t& from) {
            if (given) return false;
            given = true;
            text = source;
            from = start;
            return true;
        },
        state, one, into);
}

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        return n > 0 ? static_cast<unsigned>(n) : 1;
    }
    // More processors than a cpu_set_t holds: ask with a set of that size.
    for (int size = 2 * CPU_SETSIZE; size <= (1 << 16); size *= 2) {
        cpu_set_t* large = CPU_ALLOC(size);
        if (large == nullptr) break;
        const size_t setBytes = CPU_ALLOC_SIZE(size);
        CPU_ZERO_S(setBytes, large);
        const int got = sched_getaffinity(0, setBytes, large);
        const int n = got == 0 ? CPU_COUNT_S(setBytes, large) : 0;
        CPU_FREE(large);
        if (got == 0) return n > 0 ? static_cast<unsigned>(n) : 1;
    }
    const unsigned n = std::thread::hardware_concurrency();
    return n > 0 ? n : 1;
}

void runOnThreads(unsigned threads, const std::function<void(unsigned slot, const std::atomic<bool>& stop)>& work)
{
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::exception_ptr failure;
    auto guarded = [&](unsigned slot) {
        try {
            work(slot, stop);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failureLock);
            if (!failure) failure = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> others;
    try {
        others.reserve(threads > 1 ? threads - 1 : 0);
        for (unsigned slot = 1; slot < threads; ++slot) others.emplace_back(guarded, slot);
    } catch (const std::system_error&) {
        // No more threads (a limit on threads or on memory): the ones there
        // are do the work.
    } catch (const std::bad_alloc&) {
    }
    guarded(0);
    for (std::thread& t : others) t.join();
    if (failure) std::rethrow_exception(failure);
}
