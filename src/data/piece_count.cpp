#include "data/piece_count.h"

#include <cstring>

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

}  // namespace

void countPiece(TextWindow& w, Piece& piece, bool first, bool afterBlank)
{
    LineCursor c;
    if (first) c = cursorAt(w, piece.cut);
    else if (!toFirstDataLine(w, c, piece.cut, piece.nextCut)) return;
    piece.holdsLines = true;
    piece.start = c.offset();

    // Streaks counted from 0: the first line's number is added later.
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
