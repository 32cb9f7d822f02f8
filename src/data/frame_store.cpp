#include "data/frame_store.h"

constinit std::vector<std::vector<int32_t>> frameStreakNo;
constinit std::vector<std::vector<double>> frameX;
constinit std::vector<std::vector<double>> frameY;
constinit std::vector<std::vector<double>> frameZ;
constinit std::vector<std::vector<double>> frameValue;

int32_t frameCount = 0;
float timeStep = 0.0f;
float stirrerPeriod = 0.0f;
double valueMin = 1e20;
double valueMax = 0.0;

void clearFrameStore()
{
    // swap with empty vectors so that the memory really goes back
    std::vector<std::vector<int32_t>>().swap(frameStreakNo);
    std::vector<std::vector<double>>().swap(frameX);
    std::vector<std::vector<double>>().swap(frameY);
    std::vector<std::vector<double>>().swap(frameZ);
    std::vector<std::vector<double>>().swap(frameValue);
    frameCount = 0;
    timeStep = 0.0f;
    stirrerPeriod = 0.0f;
    valueMin = 1e20;
    valueMax = 0.0;
}
