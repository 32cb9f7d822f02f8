// The frame store: every frame of the streakline file in memory, as five
// parallel arrays indexed by frame and then by point, with the header values
// and the limits of the point values.  Filled once by readStreaklines.
#pragma once

#include <cstdint>
#include <vector>

// The value a point carries when it has none: drawn in a colour of its own
// and left out of valueMin.
inline constexpr double NO_VALUE = -1.0;

// valueMin and valueMax before any value is read: every value that is not
// NO_VALUE lies below the one, every positive value above the other.
inline constexpr double VALUE_MIN_START = 1e20;
inline constexpr double VALUE_MAX_START = 0.0;

extern std::vector<std::vector<int32_t>> frameStreakNo;  // streak number of each point, from 1
extern std::vector<std::vector<double>> frameX;          // x of each point, scene units
extern std::vector<std::vector<double>> frameY;          // y of each point, scene units
extern std::vector<std::vector<double>> frameZ;          // z of each point, scene units
extern std::vector<std::vector<double>> frameValue;      // scalar |grad(Phi)*v| of each point

extern int32_t frameCount;   // index of the last frame; frameCount + 1 frames are stored
extern float timeStep;       // time between two frames, seconds (header field 3)
extern float stirrerPeriod;  // stirrer period, seconds, negated (header field 5 times -1)
extern double valueMin;      // smallest value read, NO_VALUE left out; VALUE_MIN_START if none
extern double valueMax;      // largest value read; VALUE_MAX_START if none is greater
