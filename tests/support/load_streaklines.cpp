// Loads a streakline file into the frame store and ends: the reader as a
// process of its own, for tests of its messages and exit statuses and for
// measuring its memory.
//
//   load_streaklines [--memory] FILE
//
// --memory writes "peak-kib baseline-kib points" to standard error after the
// load: the process's peak resident memory, the same before the load, and the
// points stored.  The peak is VmHWM of /proc/self/status: getrusage's
// ru_maxrss would start at the RSS of the parent that forked this process.
#include <cstdio>
#include <cstring>

#include "data/frame_store.h"
#include "data/streakline_reader.h"

// The benchmark builds this loader a second time around its plain
// getline+sscanf reader, for the peak memory of that one.
#if defined(QUIRLWERK_PLAIN_READER)
#include "plain_reader.h"
#endif

namespace {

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

}  // namespace

int main(int argc, char** argv)
{
    bool memory = false;
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
        if (std::strcmp(argv[i], "--memory") == 0) memory = true;
        else break;
    }
    if (i + 1 != argc) {
        std::fprintf(stderr, "usage: %s [--memory] FILE\n", argv[0]);
        return 2;
    }
    streakFileName = argv[i];
    const long baseline = peakResidentKib();
#if defined(QUIRLWERK_PLAIN_READER)
    bench::readStreaklinesPlain();
#else
    // As the viewer ends on a failed reading.
    const ReadOutcome result = readStreaklines();
    if (!result.ok()) {
        printReadFailure(result);
        return -1;
    }
#endif
    std::fflush(stdout);
    if (memory) {
        size_t points = 0;
        for (const auto& frame : frameStreakNo) points += frame.size();
        std::fprintf(stderr, "%ld %ld %zu\n", peakResidentKib(), baseline, points);
    }
    return 0;
}
