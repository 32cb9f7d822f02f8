// Filling the frame store from the pieces of a text: before parsing, where
// every piece's points go and how large each frame is; after it, what only
// the file order decides.
#pragma once

#include <vector>

#include "data/streakline_pieces.h"

// The points that the frames from firstFrame on get from a text.
struct FrameGrowth {
    size_t firstFrame = 0;
    std::vector<uint64_t> points;
};

// Works out, in file order from the counts, where each piece starts (frame,
// index, streak number, line number), and makes room in the store for the
// frames to come.  state: where reading stands at the start of the text;
// afterwards its streak count, frame and next line are those at the text's
// end.  Throws ReadFailure when the pieces do not join up (the text changed
// while it was counted).
FrameGrowth placePieces(std::vector<Piece>& pieces, uint64_t textStart, uint64_t textEnd, ReadingState& state);

// Makes room in the five arrays of each frame for the points it gets, in
// one region of memory whose pages the threads that fill them touch first.
void makeRoomForFrames(const FrameGrowth& growth);

// After parsing, in file order: the numbers that points at the start of a
// piece keep from the line before it, the value limits, and the lines that
// gave fewer than four numbers, all into state.
void settlePieces(std::vector<Piece>& pieces, ReadingState& state);
