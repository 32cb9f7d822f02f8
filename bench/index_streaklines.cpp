// Reads a streakline file through its index, as the viewer reads a file
// that does not fit, and then needs its frames as the viewer needs them:
// jumps to frames at random, or plays them in order at a given drawing
// rate.  For the benchmark of frames read when they are needed
// (scripts/bench_index.py).
//
//   index_streaklines [--memory SIZE] [--index FILE] [--jumps N] [--play N MS] [--seed S] FILE
//
// Writes to standard error, one "name value ..." line each:
//   ready SECONDS FRAMES POINTS LARGEST  from the start until the index is there (made or kept)
//                          and the lines printed; the file's frames, points and largest frame's points
//   jumps P50 P95 MAX      milliseconds until each of N frames at random is in memory
//   play WAITED READHERE   of N frames needed in order, one each MS milliseconds: how many the
//                          drawing thread waited for, and how many the read-ahead did not have
//   memory PEAK-KIB MOST   the process's peak resident memory, and the most the frames kept, bytes
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/frame_reading.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "data/memory_limits.h"
#include "data/store_commit.h"

namespace {

using Clock = std::chrono::steady_clock;

long peakResidentKib()
{
    long kib = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr)
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
        std::fclose(status);
    }
    return kib;
}

double millisecondsSince(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[at];
}

}  // namespace

int main(int argc, char** argv)
{
    const Clock::time_point start = Clock::now();
    int jumps = 0, play = 0, playMs = 0;
    unsigned seed = 1;
    frameReadingChoice.reading = FrameReading::onDemand;
    frameReadingChoice.vesselRadius = 0.05;
    frameReadingChoice.vesselHalfHeight = 0.06;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        const std::string o = argv[i];
        if (o == "--memory" && readMemorySize(argv[i + 1], &frameReadingChoice.memory)) ++i;
        else if (o == "--index") frameReadingChoice.indexFile = argv[++i];
        else if (o == "--jumps") jumps = std::atoi(argv[++i]);
        else if (o == "--seed") seed = static_cast<unsigned>(std::atoi(argv[++i]));
        else if (o == "--play" && i + 2 < argc) {
            play = std::atoi(argv[++i]);
            playMs = std::atoi(argv[++i]);
        } else
            break;
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "usage: %s [--memory SIZE] [--index FILE] [--jumps N] [--play N MS] [--seed S] FILE\n",
                     argv[0]);
        return 2;
    }
    streakFileName = argv[i];
    const ReadOutcome read = readStreaklinesAsChosen();
    if (!read.ok()) {
        printReadFailure(read);
        if (read.status == ReadOutcome::cannotIndex) std::fprintf(stderr, "%s\n", onDemandRefusal().c_str());
        return 1;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "ready %.3f %d %llu %llu\n", millisecondsSince(start) / 1000.0, frameCount + 1,
                 static_cast<unsigned long long>(onDemandIndex().points()),
                 static_cast<unsigned long long>(onDemandIndex().largestFramePoints()));
    const int32_t frames = frameCount > 0 ? frameCount : 1;
    if (jumps > 0) {
        std::mt19937 random(seed);
        std::vector<double> took;
        for (int k = 0; k < jumps; ++k) {
            const int32_t f = static_cast<int32_t>(random() % static_cast<unsigned>(frames));
            const Clock::time_point t = Clock::now();
            frameNeeded(f, f + 1);
            took.push_back(millisecondsSince(t));
        }
        std::fprintf(stderr, "jumps %.1f %.1f %.1f\n", percentile(took, 0.5), percentile(took, 0.95),
                     percentile(took, 1.0));
    }
    if (play > 0) {
        frameNeeded(0, 1);
        const OnDemandCounts before = onDemandCounts();
        for (int k = 1; k < play; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(playMs));
            const int32_t f = k % frames;
            frameNeeded(f, (f + 1) % frames);
        }
        const OnDemandCounts after = onDemandCounts();
        std::fprintf(stderr, "play %llu %llu\n", static_cast<unsigned long long>(after.awaited - before.awaited),
                     static_cast<unsigned long long>(after.readHere - before.readHere));
    }
    std::fprintf(stderr, "memory %ld %llu\n", peakResidentKib(),
                 static_cast<unsigned long long>(onDemandCounts().mostMemory));
    return 0;
}
