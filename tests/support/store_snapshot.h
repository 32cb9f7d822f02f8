// The frame store as a value, for comparing what two reads produced.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Point {
    int32_t streakNo;
    double x, y, z, value;
};

struct StoreSnapshot {
    std::vector<std::vector<Point>> frames;  // frameCount + 1 frames when consistent
    int32_t frameCount = 0;
    float timeStep = 0;
    float stirrerPeriod = 0;
    double valueMin = 0;
    double valueMax = 0;
    double valueMinPositive = 0;  // the smallest value above 0, infinity for none
    bool arraysAgree = true;  // the five arrays had equal lengths per frame and frame count
};

// Copies the current frame store.
StoreSnapshot snapshotStore();

// Writes bytes to a temporary file, reads it with reader (by default the
// program's readStreaklines, which then prints its failure's line as the
// viewer does) into a cleared store and returns the store with what was
// printed on stdout, the file's name replaced by FILE.
struct ReadResult {
    std::string out;
    StoreSnapshot store;
};
using StreaklineReader = void (*)();
ReadResult readStreaklineBytes(const std::string& bytes, StreaklineReader reader = nullptr);

// Reads the file fileName with reader into a cleared store, as above.
ReadResult readStreaklineFile(const std::string& fileName, StreaklineReader reader = nullptr);

// Bit patterns, so that -0 and NaN payloads count.
uint64_t bitsOf(double v);
uint32_t bitsOf(float v);

// Empty when equal; else the first difference, in words.
std::string compareStores(const StoreSnapshot& expected, const StoreSnapshot& actual);

// The reader sizes each frame's arrays before it fills them: empty when
// every array of the current store holds room for exactly its points, else
// the first frame that does not.
std::string storeNotSizedExactly();

}  // namespace testsupport
