/*
 * Runs a reader over a file and turns the global frame store it fills into a value that can be
 * compared. readStreaklineBytes puts its bytes into a temporary file and hands over to
 * readStreaklineFile, which clears the store, captures stdout around the reader and then takes the
 * snapshot. compareStores sets two such values side by side and names the first difference. The
 * store and streakFileName are globals, so reads must follow one another; a snapshot is a copy and
 * survives the next clearing.
 */
#include "store_snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "process.h"
#include "store_reset.h"

namespace testsupport {

uint64_t bitsOf(double v)
{
    // Copying the bytes is the well-defined way to see a double's representation. With == a NaN
    // would differ from itself, and 0.0 would equal -0.0.
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

uint32_t bitsOf(float v)
{
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

StoreSnapshot snapshotStore()
{
    StoreSnapshot s;
    s.frameCount = frameCount;
    s.timeStep = timeStep;
    s.stirrerPeriod = stirrerPeriod;
    s.valueMin = valueMin;
    s.valueMax = valueMax;
    s.valueMinPositive = valueMinPositive;
    const size_t frames = frameStreakNo.size();
    // The outer sizes must agree before the loop, which indexes all five arrays with the same f. A
    // frameCount of 2 calls for 3 frames.
    s.arraysAgree = frameX.size() == frames && frameY.size() == frames && frameZ.size() == frames &&
                    frameValue.size() == frames && frames == static_cast<size_t>(frameCount) + 1;
    // The scalars are already copied here, but frames stays empty.
    if (!s.arraysAgree) return s;
    for (size_t f = 0; f < frames; ++f) {
        const size_t n = frameStreakNo[f].size();
        if (frameX[f].size() != n || frameY[f].size() != n || frameZ[f].size() != n ||
            frameValue[f].size() != n) {
            // The frames before f stay in the snapshot, so frames is incomplete whenever
            // arraysAgree is false.
            s.arraysAgree = false;
            return s;
        }
        std::vector<Point> points(n);
        for (size_t i = 0; i < n; ++i)
            points[i] = {frameStreakNo[f][i], frameX[f][i], frameY[f][i], frameZ[f][i], frameValue[f][i]};
        s.frames.push_back(std::move(points));
    }
    return s;
}

ReadResult readStreaklineBytes(const std::string& bytes, StreaklineReader reader)
{
    // Lives until the result has been made, so the file is there for the whole read.
    TempDir dir;
    writeFile(dir.file("streaks.dat"), bytes);
    return readStreaklineFile(dir.file("streaks.dat"), reader);
}

ReadResult readStreaklineFile(const std::string& fileName, StreaklineReader reader)
{
    testsupport::clearFrameStore();
    streakFileName = fileName;
    // Text still waiting in the stdio buffer would otherwise be flushed into the capture and count
    // as the reader's output.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    if (reader != nullptr) {
        reader();
    } else {
        const ReadOutcome result = readStreaklines();
        if (!result.ok()) printReadFailure(result);
    }
    std::fflush(stdout);
    ReadResult r;
    r.out = testing::internal::GetCapturedStdout();
    r.store = snapshotStore();
    // The file name printed depends on the folder; callers compare the rest.
    for (size_t at; (at = r.out.find(streakFileName)) != std::string::npos;)
        r.out.replace(at, streakFileName.size(), "FILE");
    return r;
}

std::string compareStores(const StoreSnapshot& e, const StoreSnapshot& a)
{
    std::ostringstream d;
    // Such a snapshot has missing frames, so comparing further would only report consequences.
    if (!a.arraysAgree) return "the five arrays of the store disagree in length";
    // The chain writes at most one difference, so d stays empty exactly when all scalars and the
    // number of frames match. That makes f a valid index into both stores below.
    if (e.frameCount != a.frameCount) d << "frameCount " << e.frameCount << " != " << a.frameCount;
    else if (bitsOf(e.timeStep) != bitsOf(a.timeStep)) d << "timeStep " << e.timeStep << " != " << a.timeStep;
    else if (bitsOf(e.stirrerPeriod) != bitsOf(a.stirrerPeriod))
        d << "stirrerPeriod " << e.stirrerPeriod << " != " << a.stirrerPeriod;
    else if (bitsOf(e.valueMin) != bitsOf(a.valueMin)) d << "valueMin " << e.valueMin << " != " << a.valueMin;
    else if (bitsOf(e.valueMax) != bitsOf(a.valueMax)) d << "valueMax " << e.valueMax << " != " << a.valueMax;
    else if (bitsOf(e.valueMinPositive) != bitsOf(a.valueMinPositive))
        d << "valueMinPositive " << e.valueMinPositive << " != " << a.valueMinPositive;
    else if (e.frames.size() != a.frames.size()) d << "frames " << e.frames.size() << " != " << a.frames.size();
    if (!d.str().empty()) return d.str();
    for (size_t f = 0; f < e.frames.size(); ++f) {
        if (e.frames[f].size() != a.frames[f].size()) {
            d << "frame " << f << ": " << e.frames[f].size() << " points != " << a.frames[f].size();
            return d.str();
        }
        for (size_t i = 0; i < e.frames[f].size(); ++i) {
            const Point& p = e.frames[f][i];
            const Point& q = a.frames[f][i];
            if (p.streakNo != q.streakNo || bitsOf(p.x) != bitsOf(q.x) || bitsOf(p.y) != bitsOf(q.y) ||
                bitsOf(p.z) != bitsOf(q.z) || bitsOf(p.value) != bitsOf(q.value)) {
                // 17 significant digits tell any two different finite doubles apart; the default 6
                // could print both sides alike.
                d.precision(17);
                d << "frame " << f << " point " << i << ": expected (" << p.streakNo << "; " << p.x << ", "
                  << p.y << ", " << p.z << ", " << p.value << ") got (" << q.streakNo << "; " << q.x << ", "
                  << q.y << ", " << q.z << ", " << q.value << ")";
                return d.str();
            }
        }
    }
    return "";
}

std::string storeNotSizedExactly()
{
    for (size_t f = 0; f < frameStreakNo.size(); ++f) {
        const size_t n = frameStreakNo[f].size();
        // Capacity shows how an array was filled: one that doubles as it grows would hold 5 points
        // in room for 8.
        if (frameStreakNo[f].capacity() != n || frameX[f].capacity() != n || frameY[f].capacity() != n ||
            frameZ[f].capacity() != n || frameValue[f].capacity() != n)
            return "frame " + std::to_string(f) + " has room for " + std::to_string(frameX[f].capacity()) +
                   " points, holds " + std::to_string(n);
    }
    return "";
}

}  // namespace testsupport
