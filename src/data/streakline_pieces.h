// A streakline text read in pieces, several at a time: what the counting
// pass finds in each piece, where its points go in the store, and what the
// parsing pass leaves to settle in file order.
//
// The text is cut every so many bytes.  A piece holds the lines from the
// first data line that starts at or after its cut up to the first data line
// that starts at or after the next cut, so every piece but the first begins
// with a data line, and a run of blank lines never spans two pieces.  Which
// lines a piece holds follows from the bytes alone, so both neighbours of a
// cut find the same line without waiting for each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/frame_store.h"
#include "data/misread_lines.h"
#include "data/streakline_lines.h"

// Where reading stands between two texts (a stream is read as a sequence of
// texts, each ending with a frame separator) and at the end.
struct ReadingState {
    StreakCount streaks;
    int32_t frameIndex = 0;  // frame that takes the next point; the store holds it
    // Numbers of the latest data line.  A first data line that lacks some
    // numbers gets position 0 and no value for them.
    double numbers[4] = {0.0, 0.0, 0.0, NO_VALUE};
    double lowest = VALUE_MIN_START;   // valueMin so far
    double highest = VALUE_MAX_START;  // valueMax so far
    uint64_t nextLine = 2;   // number of the next line, the header being line 1
    MisreadLines misread;
};

struct Piece {
    uint64_t cut = 0;      // the piece's lines start at a data line at or after this offset ...
    uint64_t nextCut = 0;  // ... and end before one at or after this

    // Found by counting.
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

    // Worked out in file order before parsing: where the piece starts.
    int32_t frame = 0;        // store frame of its first point
    uint64_t firstIndex = 0;  // index of its first point in that frame
    StreakCount streaks;      // the count at its first line
    uint64_t firstLine = 0;   // line number of its first line

    // Found by parsing.
    // Leading points whose number k (x, y, z, value) is that of a line
    // before the piece, not known while it is parsed.
    uint64_t inherited[4] = {0, 0, 0, 0};
    double lowest = VALUE_MIN_START;  // limits of the values the piece read itself
    double highest = VALUE_MAX_START;
    uint64_t misreadCount = 0;      // data lines that gave fewer than four numbers
    uint64_t firstMisreadLine = 0;  // the first, counted from the piece's first line
    std::string firstMisreadText;   // its text, at most MISREAD_TEXT_KEPT bytes
    uint64_t firstMisreadLength = 0;

    uint64_t points() const
    {
        uint64_t n = 0;
        for (const uint64_t p : framePoints) n += p;
        return n;
    }
};
