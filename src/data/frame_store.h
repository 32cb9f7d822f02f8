// The frame store: every frame of the streakline file in memory, as five
// parallel arrays indexed by frame and then by point, with the header values
// and the limits of the point values.  Filled once by readStreaklines.
#pragma once

#include <cstdint>
#include <vector>

extern std::vector<std::vector<int32_t>> frameStreakNo;  // streak number of each point, from 1
extern std::vector<std::vector<double>> frameX;          // x of each point, scene units
extern std::vector<std::vector<double>> frameY;          // y of each point, scene units
extern std::vector<std::vector<double>> frameZ;          // z of each point, scene units
extern std::vector<std::vector<double>> frameValue;      // scalar |grad(Phi)*v| of each point

extern int32_t frameCount;   // index of the last frame; frameCount + 1 frames are stored
extern float timeStep;       // time between two frames, seconds (header field 3)
extern float stirrerPeriod;  // stirrer period, seconds, negated (header field 5 times -1)
extern double valueMin;      // smallest value read, -1.0 left out; 1e20 if none
extern double valueMax;      // largest value read; 0.0 if none is greater

// Puts the store back into its start-up state: empty arrays, scalars at their
// initial values.  The program never needs it; tests read several files.
void clearFrameStore();
