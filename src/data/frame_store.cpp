#include "data/frame_store.h"

constinit std::vector<PointArray<int32_t>> frameStreakNo;
constinit std::vector<PointArray<double>> frameX;
constinit std::vector<PointArray<double>> frameY;
constinit std::vector<PointArray<double>> frameZ;
constinit std::vector<PointArray<double>> frameValue;

int32_t frameCount = 0;
float timeStep = 0.0f;
float stirrerPeriod = 0.0f;
double valueMin = VALUE_MIN_START;
double valueMax = VALUE_MAX_START;
