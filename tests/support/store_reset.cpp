#include "store_reset.h"

#include <cstdint>
#include <vector>

#include "data/frame_store.h"
#include "data/frames_on_demand.h"

namespace testsupport {

void clearFrameStore()
{
    stopFramesOnDemand();
    // Swapped with empty vectors, so that the memory really goes back.
    decltype(frameStreakNo)().swap(frameStreakNo);
    decltype(frameX)().swap(frameX);
    decltype(frameY)().swap(frameY);
    decltype(frameZ)().swap(frameZ);
    decltype(frameValue)().swap(frameValue);
    frameCount = 0;
    timeStep = 0.0f;
    stirrerPeriod = 0.0f;
    valueMin = VALUE_MIN_START;
    valueMax = VALUE_MAX_START;
    valueMinPositive = VALUE_MIN_POSITIVE_START;
}

}  // namespace testsupport
