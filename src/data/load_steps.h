// The steps that load the lines of a streakline text into frames, each a
// plain function over a piece of the text, with no threads, no progress and
// no memory pool, so that each can be called and tested on a piece alone:
//
//   cut     the text into pieces of about the same size;
//   count   each piece's lines, points and frame separators;
//   place   the pieces in file order from the counts: where each one's
//           points go, and how far the frames grow;
//   parse   each piece's lines straight into those places;
//   settle  in file order what only the order decides: the numbers a
//           piece's first points keep from the line before it, the value
//           limits and the lines of too few numbers.
//
// An index of a text's frames takes the parse's way without keeping the
// points: index each piece (where its frames begin, their points and
// streaks, the numbers a frame's first lines may keep from the line before,
// the limits, the lines of too few numbers, the points against the vessel),
// then settle the indexed pieces in file order.
//
// Count, parse and index are three visitors of one walk over a piece's lines.  The
// pipeline (load_pipeline.h) runs the steps on several threads; one thread
// runs the same steps, the pieces one after another.
//
// A piece holds the lines from the first data line that starts at or after
// its cut up to the first data line that starts at or after the next cut, so
// every piece but the first begins with a data line, and a run of blank
// lines never spans two pieces.  Which lines a piece holds follows from the
// bytes alone, so both neighbours of a cut find the same line without
// waiting for each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "data/frame_store.h"
#include "data/streak_text.h"

// Data lines that gave fewer than four numbers: their points keep the
// missing numbers of the point before, which is how the C library's
// scanning reads Fortran's D exponents, decimal commas or text glued to a
// number.
struct ShortLines {
    uint64_t count = 0;        // data lines that gave fewer than four numbers
    uint64_t firstLine = 0;    // number of the first of them, the header being line 1
    std::string firstText;     // the beginning of its text, at most LINE_TEXT_KEPT bytes
    uint64_t firstLength = 0;  // the length of its whole text
    int column = 4;            // the number a line gives its value in: 4, or what --column names
};

// Where the parse of a streakline text stands after the lines so far: what
// one text hands on to the next (a stream is read as a sequence of texts),
// and at the end what the store takes.
struct ParseState {
    StreakNumbering streaks;
    int32_t frameIndex = 0;  // frame that takes the next point; the frames hold it
    // Numbers of the latest data line.  A first data line that lacks some
    // numbers gets position 0 and no value for them.
    double numbers[4] = {0.0, 0.0, 0.0, NO_VALUE};
    double lowest = VALUE_MIN_START;   // valueMin so far
    double highest = VALUE_MAX_START;  // valueMax so far
    double lowestPositive = VALUE_MIN_POSITIVE_START;  // valueMinPositive so far
    uint64_t nextLine = 2;             // number of the next line, the header being line 1
    ShortLines shortLines;
};

// What the count finds in a piece.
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
    // The streak numbering at the end, started at 0 with the piece's first
    // line: relative to the streak number there while framePoints holds one
    // frame, absolute after a separator.
    StreakNumbering streaksAtEnd;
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
    int32_t frame = 0;         // frame of its first point
    uint64_t firstIndex = 0;   // index of its first point in that frame
    StreakNumbering streaks;   // the numbering at its first line
    uint64_t firstLine = 0;    // line number of its first line
};

// What the parse finds in a piece that only the file order settles.
struct ParsedPiece {
    // Leading points whose number k (x, y, z, value) is that of a line
    // before the piece, not known while it is parsed.
    uint64_t inherited[4] = {0, 0, 0, 0};
    double lowest = VALUE_MIN_START;  // limits of the values the piece read itself
    double highest = VALUE_MAX_START;
    double lowestPositive = VALUE_MIN_POSITIVE_START;  // and the smallest of them above 0
    ShortLines shortLines;  // its line counted from the piece's first line, from 0
};

// The points that the frames from firstFrame on get from the pieces placed.
struct FrameGrowth {
    size_t firstFrame = 0;
    std::vector<uint64_t> points;
};

// Where the points of one frame go: the room of its five arrays.
struct FrameOut {
    int32_t* streakNo = nullptr;
    double* x = nullptr;
    double* y = nullptr;
    double* z = nullptr;
    double* value = nullptr;
    uint64_t size = 0;
};

// The room of the frames that pieces placed together fill, from firstFrame
// on, taken once they are grown: the parse writes through it and never
// looks at the outer arrays, which the placing of later pieces may resize
// (and so move) while it runs.
struct FramesOut {
    size_t firstFrame = 0;
    std::vector<FrameOut> frames;
};

// ---- Cut ----

// How many pieces the text [start, end) is cut into every pieceBytes; at
// least one, also for no text at all.
size_t pieceCount(uint64_t start, uint64_t end, uint64_t pieceBytes);

// The text [start, end) cut every pieceBytes, the pieces' cuts set.
std::vector<CountedPiece> cutIntoPieces(uint64_t start, uint64_t end, uint64_t pieceBytes);

// ---- Count ----

// Counts the lines of the piece (its cut and nextCut set) through w.
// first: the text's first piece, which starts at its cut whatever the line
// there, after a blank line when afterBlank.
void countPiece(TextWindow& w, CountedPiece& piece, bool first, bool afterBlank);

// ---- Place ----

// Throws ReadFailure when the pieces of a text, from the first on, do not
// join up from textStart to textEnd: the text changed while it was counted.
void checkPiecesJoin(const std::vector<CountedPiece>& pieces, size_t first, uint64_t textStart, uint64_t textEnd);

// How many of the pieces can be placed now: those up to the end of the last
// frame separator among them, the piece that holds it split there in two;
// all of them at the end of the text (last).  The others wait until their
// frame ends, so that each frame is sized once.
size_t piecesToPlace(std::vector<CountedPiece>& pieces, bool last);

// Works out, in file order from the counts, where each of the first count
// pieces starts (into places, one for each piece), and sizes the outer
// arrays of into for the frames to come.  state: where the parse stands at
// the first piece; afterwards its streak numbering, frame and next line are
// those after the last.  Throws std::bad_alloc.
FrameGrowth placePieces(const std::vector<CountedPiece>& pieces, size_t count, std::vector<PiecePlace>& places,
                        ParseState& state, const FrameArrays& into);

// Makes room in the five arrays of each frame for the points it gets.
void growFrames(const FrameGrowth& growth, const FrameArrays& into);

// The room of the frames that the growth reaches, once grown.
FramesOut framesOut(const FrameGrowth& growth, const FrameArrays& into);

// Whether the line before the text that follows [start, end) of source is
// blank, from the last bytes alone (a blank line is at most CR LF):
// before is the same for the line before start, the answer when the text
// is empty.  Throws ReadFailure.
bool lastLineBlank(const TextSource& source, uint64_t start, uint64_t end, bool before);

// ---- Parse ----

// Parses the lines of a counted and placed piece through w straight into
// the frames' room (out, of the pieces placed with it), a point's value
// from its line's number column (4: the fourth).  copy: room for lines
// handed to the C library.  Throws ReadFailure when the lines are not the
// ones counted.
void parsePiece(TextWindow& w, const CountedPiece& piece, const PiecePlace& place, ParsedPiece& parsed,
                const FramesOut& out, std::vector<char>& copy, int column = 4);

// ---- Settle ----

// After parsing, in file order: the numbers that points at the start of
// each of the first count pieces keep from the line before it, the value
// limits, and the lines that gave fewer than four numbers, all into state.
void settlePieces(const std::vector<CountedPiece>& pieces, size_t count, const std::vector<PiecePlace>& places,
                  const std::vector<ParsedPiece>& parsed, ParseState& state, const FrameArrays& into);

// ---- Index ----

// The vessel that points are counted against while indexing: its radius
// about the z axis and half its height, in the file's units.
struct VesselBounds {
    double radius = 0.0;
    double halfHeight = 0.0;
};

// Points against the vessel: those beyond its wall, above the lid or below
// the floor (a coordinate that is not a number lies nowhere, so not
// outside), all of them, the largest square of a distance from the axis and
// the largest |z|.
struct VesselCount {
    uint64_t outside = 0;
    uint64_t total = 0;
    double farthestSquare = 0.0;
    double farthestZ = 0.0;
};

// Counts one point into count.
inline void countAgainstVessel(VesselCount& count, const VesselBounds& bounds, double x, double y, double z)
{
    const double r2 = x * x + y * y;
    const double az = z < 0.0 ? -z : z;
    count.outside += (r2 > bounds.radius * bounds.radius) | (az > bounds.halfHeight);
    ++count.total;
    count.farthestSquare = r2 > count.farthestSquare ? r2 : count.farthestSquare;
    count.farthestZ = az > count.farthestZ ? az : count.farthestZ;
}

// Two counts as one.
VesselCount together(const VesselCount& a, const VesselCount& b);

// How a text is indexed: the vessel its points are counted against, and
// which number of a data line is its value.
struct IndexRules {
    VesselBounds vessel;
    // The number of a line that is its value (4: the fourth, or what
    // --column names); the index's key holds it.
    int valueColumn = 4;
};

// A frame as the index holds it: where its text starts (it ends where the
// next frame's starts, the last one where the text ends), its points and
// streaks, and where the parse stands at its start: its first line's
// number and the numbers of the latest data line before it, which a first
// line of too few numbers keeps.
struct IndexedFrame {
    uint64_t start = 0;
    uint64_t points = 0;
    uint64_t streaks = 0;
    uint64_t firstLine = 0;
    double numbers[4] = {0.0, 0.0, 0.0, NO_VALUE};
};

// Where an index of a text stands after the lines so far: the parse's state
// (its streak numbering, frame, latest numbers, limits, next line and lines
// of too few numbers, as a load of the same lines would leave them), every
// frame begun so far (the last one still open) and the points against the
// vessel.
struct IndexState {
    ParseState parse;
    uint64_t indexedTo = 0;  // where the lines indexed so far end
    std::vector<IndexedFrame> frames;
    VesselCount vessel;
};

// The state of an index that starts at offset start of a text, with the
// header as line 1: one open frame there, and nothing read.
IndexState indexStartingAt(uint64_t start);

// A frame separator inside an indexed piece.
struct IndexedSeparator {
    uint64_t after = 0;    // where the frame it begins starts
    uint64_t lines = 0;    // the piece's lines up to and with it
    uint64_t points = 0;   // the piece's points in the frame it ends
    uint64_t streaks = 0;  // the streaks that begin in the piece within that frame
    double numbers[4];     // the latest numbers there: those below known read in the piece
    int known = 0;
};

// What the index step finds in a piece.
struct IndexedPiece {
    const TextSource* text = nullptr;
    uint64_t cut = 0, nextCut = 0;  // as a counted piece's
    bool holdsLines = false;
    uint64_t start = 0, end = 0;  // its lines, as offsets of the text
    uint64_t lines = 0;
    std::vector<IndexedSeparator> separators;
    // After the last separator (or in the whole piece): points and streaks
    // begun; whether the piece's first line is a data line, whose streak
    // the line before the piece decides.
    uint64_t points = 0;
    uint64_t streaks = 0;
    bool firstLineIsData = false;
    StreakNumbering streaksAtEnd;  // as a counted piece's
    double numbers[4] = {0.0, 0.0, 0.0, 0.0};  // at the end, those below known read in the piece
    int known = 0;
    double lowest = VALUE_MIN_START;  // limits of the values the piece read itself
    double highest = VALUE_MAX_START;
    double lowestPositive = VALUE_MIN_POSITIVE_START;
    ShortLines shortLines;  // its line counted from the piece's first line, from 0
    // Its first points whose position comes in part from the line before
    // the piece, and the vessel count of the others.
    uint64_t positionsInherited = 0;
    VesselCount vessel;
    // Set when settling: the numbers of the latest data line before it.
    double latestBefore[4] = {0.0, 0.0, 0.0, 0.0};
};

// Indexes the lines of the piece (its text, cut and nextCut set) through w,
// as countPiece would count them: first, the text's first piece, starts at
// its cut whatever the line there, after a blank line when afterBlank.
// copy: room for lines handed to the C library.
void indexPiece(TextWindow& w, IndexedPiece& piece, bool first, bool afterBlank, const IndexRules& rules,
                std::vector<char>& copy);

// In file order: the frames that the first count indexed pieces begin, and
// what they add to the open one, the state after them, and in each piece
// the numbers of the latest data line before it (latestBefore).  The
// vessel count leaves out the pieces' inherited positions, for
// countInheritedPositions.  Throws ReadFailure when the pieces do not join
// up from where the state stands, and std::bad_alloc.
void settleIndexedPieces(std::vector<IndexedPiece>& pieces, size_t count, IndexState& state);

// Counts against the vessel, into count, the first points of a settled
// piece whose position comes in part from before it.
void countInheritedPositions(TextWindow& w, const IndexedPiece& piece, const IndexRules& rules, VesselCount& count,
                             std::vector<char>& copy);
