// The parsing pass over one piece of a streakline text: its points straight
// into their places in the store, which is sized for them.
#pragma once

#include <vector>

#include "data/streakline_input.h"
#include "data/streakline_pieces.h"

// Parses the lines of piece (counted and placed) through w into the store
// and fills in what parsing finds.  copy: room for lines handed to the C
// library.  Throws ReadFailure when the lines are not the ones counted.
void parsePiece(TextWindow& w, Piece& piece, std::vector<char>& copy);
