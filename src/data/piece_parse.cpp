#include "data/piece_parse.h"

#include <algorithm>

#include "data/frame_store.h"
#include "data/line_numbers.h"

namespace {

// Where the points of one frame go.
struct FrameArrays {
    int32_t* streakNo;
    double* x;
    double* y;
    double* z;
    double* value;
    uint64_t size;
};

FrameArrays arraysOf(int32_t frame)
{
    if (static_cast<size_t>(frame) >= frameStreakNo.size()) throw ReadFailure{FILE_CHANGED};
    const size_t f = static_cast<size_t>(frame);
    return {frameStreakNo[f].data(), frameX[f].data(), frameY[f].data(), frameZ[f].data(), frameValue[f].data(),
            frameStreakNo[f].size()};
}

// Counts a data line [p, next) that gave fewer than four numbers, and keeps
// the piece's first such line: its number within the piece (from 0) and the
// start of its text.
void noteMisread(Piece& piece, const char* p, const char* next, uint64_t line)
{
    if (piece.misreadCount++ != 0) return;
    const char* lineEnd = next > p && next[-1] == '\n' ? next - 1 : next;
    const char* textEnd = lineTextEnd(p, lineEnd);
    piece.firstMisreadLine = line;
    piece.firstMisreadLength = static_cast<uint64_t>(textEnd - p);
    piece.firstMisreadText.assign(p, std::min<size_t>(static_cast<size_t>(textEnd - p), MISREAD_TEXT_KEPT));
}

}  // namespace

void parsePiece(TextWindow& w, Piece& piece, std::vector<char>& copy)
{
    int32_t frame = piece.frame;
    FrameArrays out = arraysOf(frame);
    uint64_t index = piece.firstIndex;
    StreakCount streaks = piece.streaks;
    // Numbers [0, known) are those of the latest data line; the others come
    // from a line before the piece and are settled after parsing.
    double numbers[4] = {0.0, 0.0, 0.0, 0.0};
    int known = 0;
    double lowest = piece.lowest;
    double highest = piece.highest;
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
                    if (index != out.size) throw ReadFailure{FILE_CHANGED};
                    out = arraysOf(++frame);
                    index = 0;
                }
                continue;
            }
            streaks.dataLine();
            double read[4];
            const char* next;
            const int n = readLineNumbers(p, bytesEnd, read, &next, copy);
            std::copy(read, read + n, numbers);
            if (n < 4) noteMisread(piece, p, next, line - 1);
            if (known < 4) {
                known = std::max(known, n);
                for (int k = known; k < 4; ++k) ++piece.inherited[k];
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
    const uint64_t lastFrameStart = piece.framePoints.size() == 1 ? piece.firstIndex : 0;
    if (line != piece.lines || static_cast<size_t>(frame - piece.frame) + 1 != piece.framePoints.size() ||
        index != lastFrameStart + piece.framePoints.back())
        throw ReadFailure{FILE_CHANGED};
    piece.lowest = lowest;
    piece.highest = highest;
}
