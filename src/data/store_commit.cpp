// The reading's variables and the one commit of a reading to the store.
#include "data/store_commit.h"

#include <utility>

// Not constinit: clang 14 cannot evaluate libstdc++ 12's empty-string
// constructor at compile time.  GCC constant-initialises it all the same.
std::string streakFileName;

StreakHeader streakHeader;
ShortLines shortLines;
int valueColumn = 4;

void commitHeader(const StreakHeader& header)
{
    streakHeader = header;
    timeStep = header.timeStep;
    stirrerPeriod = header.stirrerPeriod;
}

void commitReading(const ParseState& state, OwnFrames* frames, FramesCommit how)
{
    if (how == FramesCommit::replacing) {
        storeFrames().forEachWith(frames->arrays(), [](auto& store, auto& read) { store = std::move(read); });
    } else if (how == FramesCommit::appending) {
        const size_t last = frameStreakNo.size() - 1;
        const bool lastClosed = frames->streakNo.size() > 1;  // frames came after the store's last
        storeFrames().forEachWith(frames->arrays(), [&](auto& store, auto& read) {
            store[last].insert(store[last].end(), read[0].begin(), read[0].end());
            if (!lastClosed) return;
            // The frame is complete: no room beyond its points.
            store[last].shrink_to_fit();
            for (size_t f = 1; f < read.size(); ++f) store.push_back(std::move(read[f]));
        });
    }
    frameCount = state.frameIndex;
    valueMin = state.lowest;
    valueMax = state.highest;
    valueMinPositive = state.lowestPositive;
    shortLines = state.shortLines;
    shortLines.column = valueColumn;
}
