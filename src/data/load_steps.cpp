// The steps of a load (cut, count, place, parse, settle) and the walk over a
// piece's lines that count and parse share.
#include "data/load_steps.h"

#include <algorithm>
#include <limits>
#include <new>

#include "data/number_scan.h"

namespace {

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

// Walks the lines of a text through w from the cursor on, each a blank line
// or a data line, and hands each to the visitor: onBlankLine(after, walked),
// with where the line after it starts and the lines walked with it, and
// onDataLine(p, limit, bytesEnd, before), with the lines walked before it,
// which returns where the line after the data line at p starts (its LF lies
// before limit, or limit is the end of the text; bytesEnd is the end of the
// window's bytes).  The walk stops before the first data line that starts at
// or after dataStop, and before any line that starts at or after lineStop;
// the cursor stands there afterwards.  Returns the lines walked.  The count
// and the parse of a piece are two visitors of this walk, so that they
// cannot disagree on a line.  The walk keeps the count of lines itself: in a
// visitor of the parse, which the scanning of numbers keeps busy, it would
// cost more than the walk takes (measured: the parse of a file on one
// processor took 2 % more instructions so).
template <typename Visitor>
uint64_t walkLines(TextWindow& w, LineCursor& c, uint64_t dataStop, uint64_t lineStop, Visitor& visitor)
{
    uint64_t lines = 0;
    while (c.ready()) {
        const char* p = c.p;
        const char* const limit = c.limit;
        // No line that starts here or after belongs to the walk ...
        const char* const lineAt = lineStop - w.start <= w.length ? std::min(limit, w.at(lineStop)) : limit;
        // ... and no data line that starts this far into the window.
        const uint64_t dataAt = dataStop > w.start ? dataStop - w.start : 0;
        if (p >= lineAt) break;
        const char* const bytesEnd = w.end();
        while (p < lineAt) {
            if (isBlankLine(p, limit)) {
                p = afterBlankLine(p, limit);
                visitor.onBlankLine(p, ++lines);
                continue;
            }
            if (static_cast<uint64_t>(p - w.base) >= dataAt) break;
            p = visitor.onDataLine(p, limit, bytesEnd, lines++);
        }
        c.p = p;
        if (p < limit) break;  // at a line that ends the walk
    }
    return lines;
}

// The count's visitor: lines, points and frame separators.
struct LineCounter {
    const TextWindow& w;
    CountedPiece& piece;
    StreakNumbering streaks;
    uint64_t points = 0;  // in the current frame

    void onBlankLine(const char* after, uint64_t walked)
    {
        if (streaks.blankLine()) {
            piece.framePoints.push_back(points);
            points = 0;
            piece.afterLastSeparator = w.offsetOf(after);
            piece.linesToLastSeparator = walked;
        }
    }

    const char* onDataLine(const char* p, const char* limit, const char*, uint64_t)
    {
        streaks.dataLine();
        ++points;
        return nextLineStart(p, limit);
    }
};

// The room of frame of out; a frame beyond those counted means that the text
// changed since.
FrameOut frameOut(const FramesOut& out, int32_t frame)
{
    const size_t f = static_cast<size_t>(frame) - out.firstFrame;
    if (static_cast<size_t>(frame) < out.firstFrame || f >= out.frames.size()) throw ReadFailure{FILE_CHANGED};
    return out.frames[f];
}

// Counts a data line [p, next) that gave fewer than four numbers, and keeps
// the first such line: its number within the piece (from 0) and its text.
void noteShortLine(ShortLines& lines, const char* p, const char* next, uint64_t line)
{
    if (lines.count++ != 0) return;
    const char* lineEnd = next > p && next[-1] == '\n' ? next - 1 : next;
    const char* textEnd = lineTextEnd(p, lineEnd);
    lines.firstLine = line;
    lines.firstLength = static_cast<uint64_t>(textEnd - p);
    lines.firstText.assign(p, std::min<size_t>(static_cast<size_t>(textEnd - p), LINE_TEXT_KEPT));
}

// The parse's visitor: each data line's numbers into the frames, the value
// from the line's number column (4: the fourth).
struct LineParser {
    const FramesOut& room;
    ParsedPiece& parsed;
    std::vector<char>& copy;
    int32_t frame;
    FrameOut out;
    uint64_t index;
    StreakNumbering streaks;
    int column;  // the number of a line that is its value
    // Numbers [0, known) are those of the latest data line; the others come
    // from a line before the piece and are settled after parsing.
    double numbers[4] = {0.0, 0.0, 0.0, 0.0};
    int known = 0;
    double lowest = VALUE_MIN_START;
    double highest = VALUE_MAX_START;
    double lowestPositive = VALUE_MIN_POSITIVE_START;

    void onBlankLine(const char*, uint64_t)
    {
        if (streaks.blankLine()) {
            // The frame must be full where its separator was counted.
            if (index != out.size) throw ReadFailure{FILE_CHANGED};
            out = frameOut(room, ++frame);
            index = 0;
        }
    }

    // line: its number within the piece, from 0.
    const char* onDataLine(const char* p, const char*, const char* bytesEnd, uint64_t line)
    {
        // Another column than the fourth goes aside, out of the usual scan's way.
        if (column != numberscan::DEFAULT_VALUE_COLUMN) [[unlikely]]
            return onDataLineOfColumn(p, bytesEnd, line);
        double read[4];
        const char* next;
        const int n = readLineNumbers(p, bytesEnd, read, &next, copy);
        return take(p, next, read, n, line);
    }

    [[gnu::noinline]] const char* onDataLineOfColumn(const char* p, const char* bytesEnd, uint64_t line)
    {
        double read[4];
        const char* next;
        const int n = readLineNumbersOfColumn(p, bytesEnd, read, &next, copy, column);
        return take(p, next, read, n, line);
    }

    // The point of the data line at p, whose numbers read gave n of x, y, z and value.
    const char* take(const char* p, const char* next, const double read[4], int n, uint64_t line)
    {
        streaks.dataLine();
        std::copy(read, read + n, numbers);
        if (n < 4) noteShortLine(parsed.shortLines, p, next, line);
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
        return next;
    }
};

// The index's visitor: where frames begin, their points and streaks, the
// numbers the parse would hold there, the limits, the lines of too few
// numbers and the points against the vessel, as the parse would find them,
// without keeping a point.
// The numbers of the data line at p, the value from the rules' column.
int readNumbersOfColumn(const IndexRules& rules, const char* p, const char* bytesEnd, double (&read)[4],
                        const char** next, std::vector<char>& copy)
{
    return rules.valueColumn == numberscan::DEFAULT_VALUE_COLUMN
               ? readLineNumbers(p, bytesEnd, read, next, copy)
               : readLineNumbersOfColumn(p, bytesEnd, read, next, copy, rules.valueColumn);
}

struct LineIndexer {
    const TextWindow& w;
    IndexedPiece& piece;
    const IndexRules& rules;
    std::vector<char>& copy;
    StreakNumbering streaks;
    bool lineBefore = false;   // a line of the piece came before
    bool blankBefore = false;  // and it was blank
    // As the parse's: numbers [0, known) are those of the latest data line.
    double numbers[4] = {0.0, 0.0, 0.0, 0.0};
    int known = 0;

    void onBlankLine(const char* after, uint64_t walked)
    {
        lineBefore = blankBefore = true;
        if (!streaks.blankLine()) return;
        IndexedSeparator s;
        s.after = w.offsetOf(after);
        s.lines = walked;
        s.points = piece.points;
        s.streaks = piece.streaks;
        std::copy(numbers, numbers + 4, s.numbers);
        s.known = known;
        piece.separators.push_back(s);
        piece.points = piece.streaks = 0;
    }

    const char* onDataLine(const char* p, const char*, const char* bytesEnd, uint64_t line)
    {
        streaks.dataLine();
        if (!lineBefore) piece.firstLineIsData = true;
        else if (blankBefore) ++piece.streaks;
        lineBefore = true;
        blankBefore = false;
        double read[4];
        const char* next;
        const int n = readNumbersOfColumn(rules, p, bytesEnd, read, &next, copy);
        std::copy(read, read + n, numbers);
        if (n < 4) noteShortLine(piece.shortLines, p, next, line);
        known = std::max(known, n);
        ++piece.points;
        if (known < 3) ++piece.positionsInherited;
        else countAgainstVessel(piece.vessel, rules.vessel, numbers[0], numbers[1], numbers[2]);
        if (known == 4) {
            const double v = numbers[3];
            if (v < piece.lowest && v != NO_VALUE) piece.lowest = v;
            if (v > piece.highest) piece.highest = v;
            if (v > 0.0 && v < piece.lowestPositive) piece.lowestPositive = v;
        }
        return next;
    }
};

// The numbers of a line of a piece: those below known read in the piece,
// the others those of the latest line before it.
void numbersWith(const double (&read)[4], int known, const double (&before)[4], double (&into)[4])
{
    for (int k = 0; k < 4; ++k) into[k] = k < known ? read[k] : before[k];
}

// The first points of a piece whose position comes in part from the line
// before it, counted against the vessel with those numbers.
struct InheritedCounter {
    const IndexRules& rules;
    VesselCount& count;
    std::vector<char>& copy;
    double numbers[4];
    uint64_t left;  // points still to count

    void onBlankLine(const char*, uint64_t) {}

    const char* onDataLine(const char* p, const char* limit, const char* bytesEnd, uint64_t)
    {
        if (left == 0) return nextLineStart(p, limit);
        double read[4];
        const char* next;
        const int n = readNumbersOfColumn(rules, p, bytesEnd, read, &next, copy);
        std::copy(read, read + n, numbers);
        countAgainstVessel(count, rules.vessel, numbers[0], numbers[1], numbers[2]);
        --left;
        return next;
    }
};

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

// The piece that holds a frame separator, split after its last one: it keeps
// the lines up to there, and the piece returned has those after it, with
// the counts they would have had as a piece of their own.  That begins with
// a data line, since a blank line after a separator is one too.
CountedPiece splitAfterLastSeparator(CountedPiece& piece)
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

}  // namespace

// ---- Cut ----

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

// ---- Count ----

void countPiece(TextWindow& w, CountedPiece& piece, bool first, bool afterBlank)
{
    LineCursor c;
    if (first) c = cursorAt(w, piece.cut);
    else if (!toFirstDataLine(w, c, piece.cut, piece.nextCut)) return;
    piece.holdsLines = true;
    piece.start = c.offset();
    piece.framePoints.clear();

    // Streaks numbered from 0: the first line's number is added when placing.
    LineCounter counter{w, piece, StreakNumbering{0, first && afterBlank}};
    // A data line at or after the next cut belongs to the next piece.
    const uint64_t lines = walkLines(w, c, piece.nextCut, std::numeric_limits<uint64_t>::max(), counter);
    piece.framePoints.push_back(counter.points);
    piece.end = c.offset();
    piece.lines = lines;
    piece.streaksAtEnd = counter.streaks;
}

// ---- Place ----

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

size_t piecesToPlace(std::vector<CountedPiece>& pieces, bool last)
{
    if (last) return pieces.size();
    for (size_t i = pieces.size(); i-- > 0;) {
        CountedPiece& piece = pieces[i];
        if (!piece.holdsLines || piece.framePoints.size() < 2) continue;
        CountedPiece rest = splitAfterLastSeparator(piece);
        if (rest.holdsLines) pieces.insert(pieces.begin() + static_cast<ptrdiff_t>(i) + 1, std::move(rest));
        return i + 1;
    }
    return 0;
}

FrameGrowth placePieces(const std::vector<CountedPiece>& pieces, size_t count, std::vector<PiecePlace>& places,
                        ParseState& state, const FrameArrays& into)
{
    int32_t frame = state.frameIndex;
    uint64_t index = (*into.streakNo)[static_cast<size_t>(frame)].size();
    StreakNumbering streaks = state.streaks;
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

void growFrames(const FrameGrowth& growth, const FrameArrays& into)
{
    for (size_t j = 0; j < growth.points.size(); ++j) {
        const size_t more = static_cast<size_t>(growth.points[j]);
        if (more == 0) continue;
        const size_t f = growth.firstFrame + j;
        into.forEach([&](auto& arrays) { arrays[f].resize(arrays[f].size() + more); });
    }
}

FramesOut framesOut(const FrameGrowth& growth, const FrameArrays& into)
{
    FramesOut out;
    out.firstFrame = growth.firstFrame;
    out.frames.reserve(growth.points.size());
    for (size_t f = growth.firstFrame; f < growth.firstFrame + growth.points.size(); ++f)
        out.frames.push_back({(*into.streakNo)[f].data(), (*into.x)[f].data(), (*into.y)[f].data(),
                              (*into.z)[f].data(), (*into.value)[f].data(), (*into.streakNo)[f].size()});
    return out;
}

bool lastLineBlank(const TextSource& source, uint64_t start, uint64_t end, bool before)
{
    if (end == start) return before;
    // The last three bytes, and whether a line starts before each.
    char tail[3] = {'\n', '\n', '\n'};  // a line start before the text reads as the LF before it
    const size_t n = static_cast<size_t>(std::min<uint64_t>(3, end - start));
    char* at = tail + (3 - n);
    if (source.file != nullptr) {
        if (readAt(*source.file, end - n, at, n) < n) throw ReadFailure{FILE_CHANGED};
    } else {
        std::memcpy(at, source.bytes + (end - n), n);
    }
    // A whole last line is blank when it is LF or CR LF alone; a last line
    // without its LF, at the end of the input, when it is CR alone.
    if (tail[2] == '\n') return tail[1] == '\n' || (tail[1] == '\r' && tail[0] == '\n');
    return tail[2] == '\r' && tail[1] == '\n';
}

// ---- Parse ----

void parsePiece(TextWindow& w, const CountedPiece& piece, const PiecePlace& place, ParsedPiece& parsed,
                const FramesOut& out, std::vector<char>& copy, int column)
{
    LineParser parser{out, parsed, copy, place.frame, frameOut(out, place.frame), place.firstIndex, place.streaks, column};
    LineCursor c = cursorAt(w, piece.start);
    const uint64_t lines = walkLines(w, c, piece.end, piece.end, parser);
    // Counting found these lines, these frames and these points.
    const uint64_t lastFrameStart = piece.framePoints.size() == 1 ? place.firstIndex : 0;
    if (lines != piece.lines || static_cast<size_t>(parser.frame - place.frame) + 1 != piece.framePoints.size() ||
        parser.index != lastFrameStart + piece.framePoints.back())
        throw ReadFailure{FILE_CHANGED};
    parsed.lowest = parser.lowest;
    parsed.highest = parser.highest;
    parsed.lowestPositive = parser.lowestPositive;
}

// ---- Settle ----

void settlePieces(const std::vector<CountedPiece>& pieces, size_t count, const std::vector<PiecePlace>& places,
                  const std::vector<ParsedPiece>& parsed, ParseState& state, const FrameArrays& into)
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

        if (got.shortLines.count > 0) {
            ShortLines& m = state.shortLines;
            if (m.count == 0) {
                m.firstLine = place.firstLine + got.shortLines.firstLine;
                m.firstText = got.shortLines.firstText;
                m.firstLength = got.shortLines.firstLength;
            }
            m.count += got.shortLines.count;
        }
    }
    std::copy(latest, latest + 4, state.numbers);
}


// ---- Index ----

VesselCount together(const VesselCount& a, const VesselCount& b)
{
    VesselCount c;
    c.outside = a.outside + b.outside;
    c.total = a.total + b.total;
    c.farthestSquare = b.farthestSquare > a.farthestSquare ? b.farthestSquare : a.farthestSquare;
    c.farthestZ = b.farthestZ > a.farthestZ ? b.farthestZ : a.farthestZ;
    return c;
}

IndexState indexStartingAt(uint64_t start)
{
    IndexState state;
    state.indexedTo = start;
    IndexedFrame first;
    first.start = start;
    first.firstLine = state.parse.nextLine;
    std::copy(state.parse.numbers, state.parse.numbers + 4, first.numbers);
    state.frames.push_back(first);
    return state;
}

void indexPiece(TextWindow& w, IndexedPiece& piece, bool first, bool afterBlank, const IndexRules& rules,
                std::vector<char>& copy)
{
    LineCursor c;
    if (first) c = cursorAt(w, piece.cut);
    else if (!toFirstDataLine(w, c, piece.cut, piece.nextCut)) return;
    piece.holdsLines = true;
    piece.start = c.offset();
    LineIndexer indexer{w, piece, rules, copy, StreakNumbering{0, first && afterBlank}};
    piece.lines = walkLines(w, c, piece.nextCut, std::numeric_limits<uint64_t>::max(), indexer);
    piece.end = c.offset();
    piece.streaksAtEnd = indexer.streaks;
    std::copy(indexer.numbers, indexer.numbers + 4, piece.numbers);
    piece.known = indexer.known;
}

void settleIndexedPieces(std::vector<IndexedPiece>& pieces, size_t count, IndexState& state)
{
    ParseState& parse = state.parse;
    for (size_t i = 0; i < count; ++i) {
        IndexedPiece& piece = pieces[i];
        if (!piece.holdsLines) continue;
        if (piece.start != state.indexedTo) throw ReadFailure{FILE_CHANGED};
        state.indexedTo = piece.end;
        std::copy(parse.numbers, parse.numbers + 4, piece.latestBefore);
        const uint64_t firstLine = parse.nextLine;
        // Its first line begins a streak after a blank line or at a frame's start.
        IndexedFrame* open = &state.frames.back();
        const bool firstBegins = piece.firstLineIsData && (parse.streaks.afterBlank || open->points == 0);
        open->streaks += firstBegins;
        for (const IndexedSeparator& s : piece.separators) {
            open->points += s.points;
            open->streaks += s.streaks;
            if (parse.frameIndex == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
            ++parse.frameIndex;
            IndexedFrame next;
            next.start = s.after;
            next.firstLine = firstLine + s.lines;
            numbersWith(s.numbers, s.known, piece.latestBefore, next.numbers);
            state.frames.push_back(next);
            open = &state.frames.back();
        }
        open->points += piece.points;
        open->streaks += piece.streaks;
        if (piece.separators.empty()) parse.streaks.streakNo += piece.streaksAtEnd.streakNo;
        else parse.streaks.streakNo = piece.streaksAtEnd.streakNo;
        parse.streaks.afterBlank = piece.streaksAtEnd.afterBlank;
        parse.nextLine += piece.lines;
        numbersWith(piece.numbers, piece.known, piece.latestBefore, parse.numbers);

        // Of equal limits (0 and -0) the first in the file counts.
        if (piece.lowest < parse.lowest) parse.lowest = piece.lowest;
        if (piece.highest > parse.highest) parse.highest = piece.highest;
        if (piece.lowestPositive < parse.lowestPositive) parse.lowestPositive = piece.lowestPositive;
        if (piece.shortLines.count > 0) {
            ShortLines& m = parse.shortLines;
            if (m.count == 0) {
                m.firstLine = firstLine + piece.shortLines.firstLine;
                m.firstText = piece.shortLines.firstText;
                m.firstLength = piece.shortLines.firstLength;
            }
            m.count += piece.shortLines.count;
        }
        state.vessel = together(state.vessel, piece.vessel);
    }
}

void countInheritedPositions(TextWindow& w, const IndexedPiece& piece, const IndexRules& rules, VesselCount& count,
                             std::vector<char>& copy)
{
    if (piece.positionsInherited == 0) return;
    InheritedCounter counter{rules, count, copy, {}, piece.positionsInherited};
    std::copy(piece.latestBefore, piece.latestBefore + 4, counter.numbers);
    LineCursor c = cursorAt(w, piece.start);
    walkLines(w, c, piece.end, piece.end, counter);
    if (counter.left != 0) throw ReadFailure{FILE_CHANGED};
}
