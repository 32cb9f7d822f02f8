// The one way a reading reaches the frame store's variables: its header,
// then its frames (read into the store itself, or beside it to replace the
// store's or to go on with them) and where its parse ended (the frame
// count, the limits of the values, the lines of too few numbers).  The
// reader and the follower both commit through here.  Also the reading's own
// variables that the store's do not hold: the file's name, its header as
// read, its lines of too few numbers.
#pragma once

#include <string>

#include "data/frame_store.h"
#include "data/load_steps.h"
#include "data/streak_input.h"

// The streakline file named on the command line; empty until main sets it.
extern std::string streakFileName;

// Which number of a data line is a point's value: 4, the fourth, unless
// --column names another (at least 4; x, y and z stay the first three).
// Both programs set it before reading; the follower reads with it too.
extern int valueColumn;

// The header the latest reading took into the store.
extern StreakHeader streakHeader;

// What the latest reading found of data lines that gave fewer than four
// numbers.
extern ShortLines shortLines;

// The header into the store: streakHeader, timeStep, stirrerPeriod.
void commitHeader(const StreakHeader& header);

// How the frames of a reading reach the store.
enum class FramesCommit {
    inPlace,    // they were read into the store's own arrays
    replacing,  // read beside it from the file's start: they replace the store's
    appending,  // read beside it from where the store ends: their first frame goes on with the store's last
};

// The reading into the store: its frames as how says (frames is null for
// inPlace), then frameCount, valueMin, valueMax, valueMinPositive and
// shortLines (with the value's column) from where its parse ended.
void commitReading(const ParseState& state, OwnFrames* frames, FramesCommit how);
