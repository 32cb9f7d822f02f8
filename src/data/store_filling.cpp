/*
 * Turns the per-piece counts of a text into places in the store, and after parsing carries over
 * what one piece needs from those before it. placePieces walks the pieces in file order, gives
 * each its start and returns how many points each frame gains; makeRoomForFrames then enlarges the
 * point arrays by that much. The pieces can be parsed once both have run, and settlePieces needs
 * the parsed points in place. ReadingState enters and leaves the walk, so a following text goes on
 * where this one ended.
 */
#include "data/store_filling.h"

#include <algorithm>
#include <limits>
#include <new>

#include "data/frame_store.h"
#include "data/streakline_input.h"

namespace {

// The place of a point in the store.
struct Place {
    size_t frame;
    size_t index;
};

// The place of point t (counted from 0) of piece.
Place placeOf(const Piece& piece, uint64_t t)
{
    // Only the piece's first frame starts at firstIndex; frames begun within the piece start at 0.
    // With firstIndex 10 and framePoints {3, 5}, t = 4 passes the first frame, becomes 1 and gives
    // index 1 of the next frame.
    size_t frame = static_cast<size_t>(piece.frame);
    uint64_t first = piece.firstIndex;
    for (const uint64_t points : piece.framePoints) {
        if (t < points) return {frame, static_cast<size_t>(first + t)};
        t -= points;
        ++frame;
        first = 0;
    }
    return {frame, 0};  // not reached for t below the piece's points
}

double& numberAt(int k, const Place& at)
{
    // k counts as in ReadingState::numbers: x, y, z, value.
    switch (k) {
    case 0: return frameX[at.frame][at.index];
    case 1: return frameY[at.frame][at.index];
    case 2: return frameZ[at.frame][at.index];
    default: return frameValue[at.frame][at.index];
    }
}

template <typename T>
void grow(PointArray<T>& points, uint64_t more)
{
    points.resize(points.size() + static_cast<size_t>(more));
}

}  // namespace

void makeRoomForFrames(const FrameGrowth& growth)
{
    size_t room = 0;
    for (const uint64_t points : growth.points)
        if (points > 0)
            room += pointRoomFor(static_cast<size_t>(points) * sizeof(int32_t)) +
                    4 * pointRoomFor(static_cast<size_t>(points) * sizeof(double));
    openPointPool(room);
    // Closes the pool on every way out, also when a resize throws.
    struct Closed {
        ~Closed() { closePointPool(); }
    } closed;
    for (size_t j = 0; j < growth.points.size(); ++j) {
        const uint64_t points = growth.points[j];
        if (points == 0) continue;
        const size_t f = growth.firstFrame + j;
        grow(frameStreakNo[f], points);
        grow(frameX[f], points);
        grow(frameY[f], points);
        grow(frameZ[f], points);
        grow(frameValue[f], points);
    }
}

FrameGrowth placePieces(std::vector<Piece>& pieces, uint64_t textStart, uint64_t textEnd, ReadingState& state)
{
    int32_t frame = state.frameIndex;
    // The frame may already hold points from an earlier text; new ones go behind them.
    uint64_t index = frameStreakNo[static_cast<size_t>(frame)].size();
    StreakCount streaks = state.streaks;
    uint64_t line = state.nextLine;
    uint64_t joined = textStart;  // where the next piece's lines must start
    FrameGrowth growth;
    growth.firstFrame = static_cast<size_t>(frame);
    std::vector<uint64_t>& added = growth.points;
    added.push_back(0);
    for (Piece& piece : pieces) {
        if (!piece.holdsLines) continue;
        // A piece must start exactly where the last one with lines ended, or lines would be lost
        // or read twice.
        if (piece.start != joined) throw ReadFailure{FILE_CHANGED};
        joined = piece.end;
        piece.frame = frame;
        piece.firstIndex = index;
        piece.streaks = streaks;
        piece.firstLine = line;
        line += piece.lines;

        added.back() += piece.framePoints.front();
        index += piece.framePoints.front();
        for (size_t j = 1; j < piece.framePoints.size(); ++j) {
            // As many frames as memory holds, and no more than the index takes.
            if (frame == std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
            ++frame;
            added.push_back(piece.framePoints[j]);
            // Set, not added to: this frame begins within the piece. From index 10, framePoints
            // {3, 5} leads to 13 and then to 5.
            index = piece.framePoints[j];
        }
        // Without a frame change the piece's count, made from 0, is added: 7 before and 2 here
        // give 9. After a change its own number already holds.
        if (piece.framePoints.size() == 1) streaks.streakNo += piece.streaksAtEnd.streakNo;
        else streaks.streakNo = piece.streaksAtEnd.streakNo;
        streaks.afterBlank = piece.streaksAtEnd.afterBlank;
    }
    if (joined != textEnd) throw ReadFailure{FILE_CHANGED};

    const size_t frames = static_cast<size_t>(frame) + 1;
    // New frames are still empty here, but must exist before makeRoomForFrames indexes them.
    frameStreakNo.resize(frames);
    frameX.resize(frames);
    frameY.resize(frames);
    frameZ.resize(frames);
    frameValue.resize(frames);
    // state is written only now, so a throw above leaves it as it was.
    state.frameIndex = frame;
    state.streaks = streaks;
    state.nextLine = line;
    return growth;
}

void settlePieces(std::vector<Piece>& pieces, ReadingState& state)
{
    // The numbers of the latest data line so far.
    double latest[4];
    std::copy(state.numbers, state.numbers + 4, latest);
    for (const Piece& piece : pieces) {
        if (!piece.holdsLines) continue;
        const uint64_t points = piece.points();
        // The inherited are the first points; fewer for x than for the value.
        uint64_t t = 0;
        Place at{static_cast<size_t>(piece.frame), static_cast<size_t>(piece.firstIndex)};
        // inherited[3] is the largest of the four counts, since a line's missing numbers are
        // always the last ones, so it bounds the walk.
        for (size_t j = 0; j < piece.framePoints.size() && t < piece.inherited[3]; ++j) {
            for (uint64_t i = 0; i < piece.framePoints[j] && t < piece.inherited[3]; ++i, ++t, ++at.index)
                for (int k = 0; k < 4; ++k)
                    if (t < piece.inherited[k]) numberAt(k, at) = latest[k];
            ++at.frame;
            at.index = 0;
        }
        if (points > 0) {
            // Read back after the filling above, so that a number missing from a whole piece still
            // reaches the next one.
            const Place last = placeOf(piece, points - 1);
            for (int k = 0; k < 4; ++k) latest[k] = numberAt(k, last);
        }

        // Of equal limits (0 and -0) the first in the file counts.
        if (piece.lowest < state.lowest) state.lowest = piece.lowest;
        if (piece.highest > state.highest) state.highest = piece.highest;

        if (piece.misreadCount > 0) {
            MisreadLines& m = state.misread;
            if (m.count == 0) {
                m.firstLine = piece.firstLine + piece.firstMisreadLine;
                m.firstText = piece.firstMisreadText;
                m.firstLength = piece.firstMisreadLength;
            }
            m.count += piece.misreadCount;
        }
    }
    std::copy(latest, latest + 4, state.numbers);
}
