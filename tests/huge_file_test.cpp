// A streakline file larger than the memory that is left: read whole, the
// reader tells so, and the message the viewer prints for it follows, instead
// of an abort; read as the programs choose, it is read through its index,
// also where samples of its lines promise a store that fits and the whole
// reading finds out otherwise only once it has counted them.  The memory is
// limited in a child process with RLIMIT_AS.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "data/frame_reading.h"
#include "data/frame_store.h"
#include "data/frames_on_demand.h"
#include "data/streakline_reader.h"
#include "process.h"
#include "streakline_generator.h"
#include "store_reset.h"

using testsupport::TempDir;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// The address space the process uses now, bytes.
rlim_t addressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// The child's status when the reader told of too little memory.
constexpr int NO_MEMORY_TOLD = 3;

// In the death test's child: reads the file with 64 MB of address space left.
void readWithLittleMemory(const std::string& path)
{
    dup2(2, 1);  // the messages go to standard output; the death test reads stderr
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + (rlim_t{64} << 20);
    setrlimit(RLIMIT_AS, &limit);
    testsupport::clearFrameStore();
    streakFileName = path;
    const ReadOutcome result = readStreaklines();
    printReadFailure(result);
    std::fflush(stdout);
    std::_Exit(result.status == ReadOutcome::noMemory ? NO_MEMORY_TOLD : 0);
}

}  // namespace

TEST(HugeFile, MemoryRunningOutIsToldWithItsMessage)
{
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";

    // 4 million points take about 150 MB in the store; 64 MB are left.
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    {
        std::ofstream out(path, std::ios::binary);
        out << "# a 0.1 b -2.0\n";
        const std::string block = [] {
            std::string b;
            for (int i = 0; i < 4096; ++i) b += "1 1 1 1\n";
            return b;
        }();
        for (int i = 0; i < 1024; ++i) out << block;
    }
    EXPECT_EXIT(readWithLittleMemory(path), testing::ExitedWithCode(NO_MEMORY_TOLD),
                "# Lese die Streakline-Datei\\.\\.\\. .*streaks\\.dat\n"
                "T: 2\\.000000s, dt: 0\\.100000s\n"
                "# Nicht genug Speicher f\xFCr die Streakline-Datei .*streaks\\.dat\n$");
}

namespace {

// In the death test's child: reads the file as the programs choose, with
// 64 MB of address space left, then needs its last frame and checks it.
void readAsChosenWithLittleMemory(const std::string& path, const std::string& cache)
{
    dup2(2, 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = addressSpaceInUse() + (rlim_t{64} << 20);
    setrlimit(RLIMIT_AS, &limit);
    testsupport::clearFrameStore();
    streakFileName = path;
    frameReadingChoice = FrameReadingChoice();
    frameReadingChoice.threads = 2;
    const ReadOutcome result = readStreaklinesAsChosen();
    printReadFailure(result);
    frameNeeded(40);
    std::printf("on demand %d, frame 40 of %s points\n", framesOnDemand() ? 1 : 0,
                frameX[40].size() == pointsOfFrame(40) && frameX[40].size() >= 100000 ? "all its" : "not all its");
    std::fflush(stdout);
    std::_Exit(result.ok() ? 0 : 1);
}

}  // namespace

TEST(HugeFile, ReadAsChosenAFileThatWouldNotFitIsReadThroughItsIndex)
{
    if (ADDRESS_SANITIZER) GTEST_SKIP() << "AddressSanitizer reserves far more address space than the limit";
    for (const bool misleading : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("streaks.dat");
        testsupport::writeFile(path, testsupport::manyPointsInFortyOneFrames(misleading));
        // The notice once the file's name is printed, before the header's
        // line, or after it where the whole reading had begun.
        const std::string header = "T: 2\\.000000s, dt: 0\\.100000s\n";
        const std::string notice = "# Hinweis: die Frames der Streakline-Datei .*streaks\\.dat brauchen etwa [^\n]*\n";
        EXPECT_EXIT(readAsChosenWithLittleMemory(path, dir.file("cache")), testing::ExitedWithCode(0),
                    "^# Lese die Streakline-Datei\\.\\.\\. .*streaks\\.dat\n" +
                        (misleading ? header + notice : notice + header) +
                    "# Limits von \\|grad\\(Phi\\)\\*v\\|: 1\\.000000 bis 1\\.000000\n"
                    "# \\.\\.\\.fertig\n"
                    "on demand 1, frame 40 of all its points\n$")
            << (misleading ? "samples that promise a store that fits" : "samples that tell the truth");
    }
}
