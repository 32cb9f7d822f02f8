#include "data/frame_store.h"

constinit std::vector<std::vector<int32_t>> frameStreakNo;
constinit std::vector<std::vector<double>> frameX;
constinit std::vector<std::vector<double>> frameY;
constinit std::vector<std::vector<double>> frameZ;
constinit std::vector<std::vector<double>> frameValue;

int32_t frameCount = 0;
float timeStep = 0.0f;
float stirrerPeriod = 0.0f;
double valueMin = VALUE_MIN_START;
double valueMax = VALUE_MAX_START;
