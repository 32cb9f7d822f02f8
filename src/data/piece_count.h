// The counting pass over one piece of a streakline text: which lines it
// holds, and how many points each frame gets from it.
#pragma once

#include "data/streakline_input.h"
#include "data/streakline_pieces.h"

// Counts the lines of piece (its cut and nextCut set) through w and fills
// in what counting finds.  first: the text's first piece, which starts at
// its cut whatever the line there, after a blank line when afterBlank.
void countPiece(TextWindow& w, Piece& piece, bool first, bool afterBlank);
