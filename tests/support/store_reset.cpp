#include "store_reset.h"

#include <cstdint>
#include <vector>

#include "data/frame_store.h"

namespace testsupport {

void clearFrameStore()
{
    // Swapped with empty vectors, so that the memory really goes back.
    std::vector<std::vector<int32_t>>().swap(frameStreakNo);
    std::vector<std::vector<double>>().swap(frameX);
    std::vector<std::vector<double>>().swap(frameY);
    std::vector<std::vector<double>>().swap(frameZ);
    std::vector<std::vector<double>>().swap(frameValue);
    frameCount = 0;
    timeStep = 0.0f;
    stirrerPeriod = 0.0f;
    valueMin = VALUE_MIN_START;
    valueMax = VALUE_MAX_START;
}

}  // namespace testsupport
