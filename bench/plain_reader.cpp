#include "plain_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "data/frame_store.h"
#include "data/streakline_reader.h"

namespace {

[[noreturn]] void failReading(const char* reason)
{
    std::printf(MSG_STREAKS_READ_FAILED, streakFileName.c_str(), reason);
    std::exit(-1);
}

// Reads the next line whole into *line, however long, and returns the length
// of its text: the bytes before the LF, less a CR right before the LF or the
// end of the file.  Returns -1 at the end of the file.
long readLine(std::FILE* file, char** line, size_t* capacity)
{
    errno = 0;
    ssize_t n = getline(line, capacity, file);
    if (n < 0) {
        if (errno == ENOMEM) throw std::bad_alloc();
        if (std::ferror(file)) failReading(std::strerror(errno ? errno : EIO));
        return -1;
    }
    if (n > 0 && (*line)[n - 1] == '\n') --n;
    if (n > 0 && (*line)[n - 1] == '\r') --n;
    (*line)[n] = '\0';
    return static_cast<long>(n);
}

void readAll(std::FILE* file)
{
    char* line = nullptr;
    size_t capacity = 0;

    frameStreakNo.resize(1);
    frameX.resize(1);
    frameY.resize(1);
    frameZ.resize(1);
    frameValue.resize(1);

    int32_t streakNo = 1;
    int32_t frameIndex = 0;
    bool afterBlank = false;
    // Numbers of the latest data line.  A first data line that lacks some
    // numbers gets position 0 and the no-value mark -1.0 for them.
    double x = 0.0, y = 0.0, z = 0.0, value = -1.0;

    // The header; an empty file reads like an empty header line.
    const char* header = readLine(file, &line, &capacity) < 0 ? "" : line;
    std::sscanf(header, "%*s %*s %f %*s %f", &timeStep, &stirrerPeriod);
    stirrerPeriod *= -1.0f;
    std::printf(MSG_STREAKS_HEADER, static_cast<double>(stirrerPeriod), static_cast<double>(timeStep));

    long length;
    while ((length = readLine(file, &line, &capacity)) >= 0) {
        if (length == 0) {
            ++streakNo;
            if (afterBlank) {
                ++frameIndex;
                frameStreakNo.emplace_back();
                frameX.emplace_back();
                frameY.emplace_back();
                frameZ.emplace_back();
                frameValue.emplace_back();
                streakNo = 1;
            }
            afterBlank = true;
            continue;
        }
        afterBlank = false;
        std::sscanf(line, "%lf %lf %lf %lf", &x, &y, &z, &value);
        frameStreakNo[frameIndex].push_back(streakNo);
        frameX[frameIndex].push_back(x);
        frameY[frameIndex].push_back(y);
        frameZ[frameIndex].push_back(z);
        frameValue[frameIndex].push_back(value);
        if (value < valueMin && value != -1.0) valueMin = value;
        if (value > valueMax) valueMax = value;
    }
    std::free(line);
    frameCount = frameIndex;
}

}  // namespace

namespace bench {

void readStreaklinesPlain()
{
    std::FILE* file = std::fopen(streakFileName.c_str(), "r");
    if (file == nullptr) {
        std::printf(MSG_STREAKS_OPEN_FAILED, streakFileName.c_str());
        std::exit(-1);
    }
    std::printf(MSG_STREAKS_READING, streakFileName.c_str());
    try {
        readAll(file);
    } catch (const std::bad_alloc&) {
        std::printf(MSG_STREAKS_NO_MEMORY, streakFileName.c_str());
        std::exit(-1);
    }
    std::fclose(file);
    std::printf(MSG_STREAKS_LIMITS, valueMin, valueMax);
    std::printf(MSG_STREAKS_DONE);
}

}  // namespace bench
