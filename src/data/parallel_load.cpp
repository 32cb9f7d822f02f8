#include "data/parallel_load.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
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
    const TextSource* text = nullptr;  // the text it is a piece of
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
    // Where its last frame separator ends, and its lines up to there, while
    // framePoints holds more than one frame: the lines after it may belong
    // to a frame that a later text ends.
    uint64_t afterLastSeparator = 0;
    uint64_t linesToLastSeparator = 0;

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
    double lowestPositive = VALUE_MIN_POSITIVE_START;  // and the smallest of them above 0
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
                    piece.afterLastSeparator = w.offsetOf(p);
                    piece.linesToLastSeparator = lines;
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

// Throws ReadFailure when the pieces of a text, from the first on, do not
// join up from textStart to textEnd: the text changed while it was counted.
void checkPiecesJoin(const std::vector<CountedPiece>& pieces, size_t first, uint64_t textStart, uint64_t textEnd)
{
    uint64_t joined = textStart;  // where the next piece's lines must start
    for (size_t i = first; i < pieces.size(); ++i) {
        const CountedPiece& piece = pieces[i];
        if (!piece.holdsLines) continue;
        if (piece.start != joined) throw ReadFailure{FILE_CHANGED};
        joined = piece.end;
    }
    if (joined != textEnd) throw ReadFailure{FILE_CHANGED};
}

// The piece that holds a frame separator, cut after its last one: it keeps
// the lines up to there, and the piece returned has those after it, with
// the counts they would have had as a piece of their own.  That begins with
// a data line, since a blank line after a separator is one too.
CountedPiece cutAfterLastSeparator(CountedPiece& piece)
{
    CountedPiece rest;
    rest.text = piece.text;
    rest.cut = rest.start = piece.afterLastSeparator;
    rest.nextCut = piece.nextCut;
    rest.end = piece.end;
    rest.holdsLines = rest.start < rest.end;
    rest.lines = piece.lines - piece.linesToLastSeparator;
    rest.framePoints = {piece.framePoints.back()};
    // After a separator the count starts at 1; the rest counts from 0.
    rest.streaksAtEnd.streakNo = piece.streaksAtEnd.streakNo - 1;
    rest.streaksAtEnd.afterBlank = piece.streaksAtEnd.afterBlank;
    piece.nextCut = piece.end = piece.afterLastSeparator;
    piece.lines = piece.linesToLastSeparator;
    piece.framePoints.back() = 0;
    piece.streaksAtEnd.streakNo = 1;
    piece.streaksAtEnd.afterBlank = true;
    return rest;
}

// How many of the pieces can be placed now: those up to the end of the last
// frame separator among them, the piece that holds it cut there; all of
// them at the end of the text.  The others wait until their frame ends, so
// that each frame is sized once.
size_t piecesToPlace(std::vector<CountedPiece>& pieces, bool last)
{
    if (last) return pieces.size();
    for (size_t i = pieces.size(); i-- > 0;) {
        CountedPiece& piece = pieces[i];
        if (!piece.holdsLines || piece.framePoints.size() < 2) continue;
        CountedPiece rest = cutAfterLastSeparator(piece);
        if (rest.holdsLines) pieces.insert(pieces.begin() + static_cast<ptrdiff_t>(i) + 1, std::move(rest));
        return i + 1;
    }
    return 0;
}

// Works out, in file order from the counts, where each of the first count
// pieces starts, and sizes the store's outer arrays for the frames to come.
// state: where reading stands at the first piece; afterwards its streak
// count, frame and next line are those after the last.
FrameGrowth placePieces(const std::vector<CountedPiece>& pieces, size_t count, std::vector<PiecePlace>& places,
                        ReadingState& state, const FrameArrays& into)
{
    int32_t frame = state.frameIndex;
    uint64_t index = (*into.streakNo)[static_cast<size_t>(frame)].size();
    StreakCount streaks = state.streaks;
    uint64_t line = state.nextLine;
    FrameGrowth growth;
    growth.firstFrame = static_cast<size_t>(frame);
    std::vector<uint64_t>& added = growth.points;
    added.push_back(0);
    places.assign(pieces.size(), PiecePlace());
    for (size_t i = 0; i < count; ++i) {
        const CountedPiece& piece = pieces[i];
        if (!piece.holdsLines) continue;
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
                const FrameArrays& into, std::vector<char>& copy, int column)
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
    double lowestPositive = VALUE_MIN_POSITIVE_START;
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
            const int n = readLineNumbers(p, bytesEnd, read, &next, copy, column);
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
                if (v > 0.0 && v < lowestPositive) lowestPositive = v;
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
    parsed.lowestPositive = lowestPositive;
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

// After parsing, in file order: the numbers that points at the start of
// each of the first count pieces keep from the line before it, the value
// limits, and the lines that gave fewer than four numbers, all into state.
void settlePieces(const std::vector<CountedPiece>& pieces, size_t count, const std::vector<PiecePlace>& places,
                  const std::vector<ParsedPiece>& parsed, ReadingState& state, const FrameArrays& into)
{
    // The numbers of the latest data line so far.
    double latest[4];
    std::copy(state.numbers, state.numbers + 4, latest);
    for (size_t i = 0; i < count; ++i) {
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
        if (got.lowestPositive < state.lowestPositive) state.lowestPositive = got.lowestPositive;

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

// A text and what holds its bytes while pieces of it wait to be parsed.
struct HeldText {
    TextSource source;
    std::shared_ptr<const void> keep;
};

// Pieces of texts as the threads load them through the two passes: those
// that waited for the end of their frame first, counted already, then those
// of a text of its own, when it has one.
struct TextJob {
    std::vector<std::shared_ptr<const HeldText>> texts;  // every text its pieces are of; its own last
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
struct Crew {
    std::atomic<std::shared_ptr<TextJob>> parsing;   // placed: its pieces are parsed
    std::atomic<std::shared_ptr<TextJob>> counting;  // its own pieces are counted
    std::atomic<uint64_t> published{0};              // counts the changes of the two
    std::atomic<bool> finished{false};               // no more texts
    std::atomic<bool> failed{false};                 // a thread has failed: the others return
    std::mutex lock;                                 // for the two below
    std::condition_variable work;  // for the other threads, asleep: pieces to do, or the end
    std::condition_variable done;  // for the calling thread: the last piece of a pass is done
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
bool awaitPublished(const Crew& crew, uint64_t seen, std::chrono::microseconds awake)
{
    const auto until = std::chrono::steady_clock::now() + awake;
    do {
        for (int i = 0; i < 64; ++i) {
            if (crew.published != seen || crew.failed || crew.finished) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// The job of a text (null: of none, at the end) after the pieces that wait.
std::shared_ptr<TextJob> jobFor(const TextToLoad* text, std::vector<CountedPiece> waiting,
                                std::vector<std::shared_ptr<const HeldText>> waitingTexts, bool afterBlank,
                                const LoadPlan& plan, unsigned threads)
{
    auto job = std::make_shared<TextJob>();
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
        job->texts.push_back(std::make_shared<const HeldText>(HeldText{text->source, text->keep}));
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

void pieceDone(Crew& crew, std::atomic<size_t>& done, size_t count)
{
    if (++done != count) return;
    const std::lock_guard<std::mutex> hold(crew.lock);
    crew.done.notify_all();
}

void parseJobPiece(TextJob& job, size_t i, unsigned slot, const FrameArrays& into)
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
bool doPieces(Crew& crew, TextJob* parse, TextJob* count, unsigned slot, const FrameArrays& into)
{
    bool did = false;
    for (size_t i; parse != nullptr && !crew.failed && (i = parse->nextParse++) < parse->placed; did = true) {
        parseJobPiece(*parse, i, slot, into);
        progressAdvance(0, parse->pieces[i].nextCut - parse->pieces[i].cut);
        pieceDone(crew, parse->parsedPieces, parse->placed);
    }
    for (size_t i; count != nullptr && !crew.failed && (i = count->nextCount++) < count->countEnd; did = true) {
        CountedPiece& piece = count->pieces[i];
        willRead(*count->own, piece.cut, piece.nextCut - piece.cut);
        countPiece(count->windows[slot], piece, i == count->firstOwn, count->afterBlank);
        progressAdvance(piece.nextCut - piece.cut, 0);
        pieceDone(crew, count->countedPieces, count->countEnd);
    }
    return did;
}

// Another thread's part: pieces as they come, until there are no more texts.
void helpWithTexts(Crew& crew, unsigned slot, const FrameArrays& into)
{
    uint64_t seen = ~uint64_t{0};
    std::chrono::microseconds awake = AWAKE_FOR;
    for (;;) {
        if (crew.failed || crew.finished) return;
        const uint64_t now = crew.published;
        if (now != seen) {
            seen = now;
            const std::shared_ptr<TextJob> parse = crew.parsing.load();
            const std::shared_ptr<TextJob> count = crew.counting.load();
            if (doPieces(crew, parse.get(), count.get(), slot, into)) seen = ~uint64_t{0};  // look again
            continue;
        }
        if (awaitPublished(crew, seen, awake)) {
            awake = AWAKE_FOR;
            continue;
        }
        awake = std::max(awake / 4, AWAKE_AT_LEAST);
        std::unique_lock<std::mutex> hold(crew.lock);
        crew.work.wait(hold, [&] { return crew.failed || crew.finished || crew.published != seen; });
    }
}

// Hands the jobs to the other threads; a job of one piece is not worth
// waking them for.
void publish(Crew& crew, const std::shared_ptr<TextJob>& parse, const std::shared_ptr<TextJob>& count)
{
    crew.parsing = parse;
    crew.counting = count;
    if ((parse != nullptr && parse->placed > 1) || (count != nullptr && count->countEnd - count->firstOwn > 1)) {
        // Under the lock, so that a thread about to sleep sees the change
        // or is woken by it.
        const std::lock_guard<std::mutex> hold(crew.lock);
        ++crew.published;
        crew.work.notify_all();
    }
}

// On the calling thread: does pieces of the two jobs until the one is
// parsed and the other counted; false when a thread has failed.
bool finishPasses(Crew& crew, TextJob* parse, TextJob* count, const FrameArrays& into)
{
    auto over = [&] {
        return (parse == nullptr || parse->parsedPieces == parse->placed) &&
               (count == nullptr || count->countedPieces == count->countEnd);
    };
    while (!crew.failed && !over()) {
        if (doPieces(crew, parse, count, 0, into)) continue;
        // The last pieces are with other threads.
        std::unique_lock<std::mutex> hold(crew.lock);
        crew.done.wait(hold, [&] { return crew.failed || over(); });
    }
    return !crew.failed;
}

// Places what pieces of the counted job can be placed now and makes room
// for their points; those that wait for the end of their frame go to
// waiting, with the texts they are of.  afterBlank: whether the last line
// of the job's own text is blank, for the text after.
void placeJob(TextJob& job, ReadingState& state, const LoadPlan& plan, const FrameArrays& into,
              std::vector<CountedPiece>& waiting, std::vector<std::shared_ptr<const HeldText>>& waitingTexts,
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
    if (plan.counted) plan.counted();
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
    makeRoomForFrames(placePieces(job.pieces, job.placed, job.places, state, into), into, plan.pooled);
    // The parse reads the file again rather than what a window still holds
    // of the count, so that every piece is checked against the bytes it is
    // parsed from.
    for (TextWindow& w : job.windows) w.length = 0;
}

}  // namespace

void loadTexts(const NextText& nextText, ReadingState& state, const LoadPlan& plan, const FrameArrays& into)
{
    Crew crew;
    const unsigned threads = std::max(plan.threads, 1u);
    auto fail = [&] {
        const std::lock_guard<std::mutex> hold(crew.lock);
        crew.failed = true;
        crew.work.notify_all();
        crew.done.notify_all();
    };
    runOnThreads(threads, [&](unsigned slot, const std::atomic<bool>&) {
        try {
            if (slot != 0) {
                helpWithTexts(crew, slot, into);
                return;
            }
            // Pieces that wait for the end of their frame, and their texts.
            std::vector<CountedPiece> waiting;
            std::vector<std::shared_ptr<const HeldText>> waitingTexts;
            bool afterBlank = state.streaks.afterBlank;  // at the end of the texts so far
            bool ended = false;                          // nextText gave its last
            auto next = [&]() -> std::shared_ptr<TextJob> {
                TextToLoad text;
                const bool got = !ended && nextText(text);
                ended = ended || !got || text.last;
                if (!got && waiting.empty()) return nullptr;
                return jobFor(got ? &text : nullptr, std::move(waiting), std::move(waitingTexts), afterBlank, plan,
                              threads);
            };
            std::shared_ptr<TextJob> parse;
            std::shared_ptr<TextJob> count = next();
            publish(crew, nullptr, count);
            for (;;) {
                if (!finishPasses(crew, parse.get(), count.get(), into)) return;
                if (parse != nullptr) settlePieces(parse->pieces, parse->placed, parse->places, parse->parsed, state, into);
                if (count == nullptr) break;
                // Placing sizes the store's arrays, which no thread may be
                // parsing into meanwhile.
                placeJob(*count, state, plan, into, waiting, waitingTexts, afterBlank);
                parse = std::move(count);
                publish(crew, parse, nullptr);
                // The text after is counted while this one is parsed.
                count = next();
                publish(crew, parse, count);
            }
            crew.parsing = std::shared_ptr<TextJob>();
            crew.counting = std::shared_ptr<TextJob>();
            const std::lock_guard<std::mutex> hold(crew.lock);
            crew.finished = true;
            crew.work.notify_all();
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
