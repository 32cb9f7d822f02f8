// How the streakline file's frames come into the store: read whole at
// start-up as always, or through the file's index when they are needed.
// A file whose store would not fit into the memory the process may take is
// read through its index by itself (one line on standard error says so);
// every other file is read as it always was, unless the options ask for the
// index.  The index is made in one pass over the file, or taken from where
// it was kept; the lines of reading on standard output are the same either
// way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/compressed_parts.h"
#include "data/frame_reading_choice.h"
#include "data/frames_on_demand.h"
#include "data/reading_messages.h"
#include "data/streak_input.h"
#include "data/streakline_reader.h"

// Set by the programs from their options before reading.
extern FrameReadingChoice frameReadingChoice;

// Reads streakFileName into the store as frameReadingChoice says, printing
// the lines readStreaklines prints.  Through the index: the index's
// notices (that it is used, that it cannot be kept) on standard error, and
// from then on frameNeeded brings the frames (framesOnDemand()).  A file
// whose frames cannot be read one by one under --on-demand gives
// cannotIndex, with nothing printed: onDemandRefusal() says why.
//
// toFollow given: the reading of a file to follow (--follow), which leaves
// a last line without its LF for later, and tells where it ended there (a
// reading that waits for the file or its header is readStreaklinesWith's,
// as readToFollow takes it).  Through the index, its frames end there too,
// and an index is kept only where nothing was left for later.
ReadOutcome readStreaklinesAsChosen(ReadEnd* toFollow = nullptr);
// The same, with the options of the whole reading (holdBackLastLine and
// readEnd: the reading of a file to follow).
ReadOutcome readStreaklinesAsChosen(const StreakReadOptions& wholeOptions);

// True when a file to be read from its start again (the follower's) is to
// be read through its index: --on-demand asks for it, or its store, as
// estimated, would not fit (not under --whole-file).
bool indexSuits(const StreakInput& in);

// How the frames of an index are read when needed, and the rules it is
// made by, as the options chose them.
OnDemandPlan chosenOnDemandPlan();
IndexRules chosenIndexRules();

// Why the file cannot be read through an index, for the refusal of
// --on-demand; empty after any other reading.
std::string onDemandRefusal();

// The store that reading the file whole would take, bytes, from samples of
// its lines spread over it; 0 where it cannot be read.  Throws ReadFailure.
uint64_t estimatedStoreBytes(const StreakInput& in);

// The same for a compressed file of those parts (none: not compressed),
// from the first part's lines scaled to the whole text (its length where
// textKnown, else by the first part's compression).  Throws ReadFailure and
// DamagedData.
uint64_t estimatedStoreBytes(const StreakInput& in, const std::vector<CompressedPart>& parts, bool textKnown);
