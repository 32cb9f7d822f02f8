// Loading the streakline file: the viewer's reader, the plain getline+sscanf
// reader, a raw pass that only counts lines, the peak resident memory of a
// load, and gnuplot reading the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "bench_setup.h"
#include "data/frame_store.h"
#include "data/streakline_reader.h"
#include "plain_reader.h"
#include "process.h"
#include "store_reset.h"

namespace {

// Adds up the per-frame sizes of frameStreakNo, which gets one entry per data line in the plain
// reader, so frames of 100 and 200 points give 300.
size_t storedPoints()
{
    size_t n = 0;
    for (const auto& frame : frameStreakNo) n += frame.size();
    return n;
}

// The reader takes no arguments: it finds its input through the global streakFileName and leaves
// its result in the global frame store, so both must be prepared here, outside the measured time.
void loadWith(benchmark::State& state, void (*reader)())
{
    streakFileName = bench::streakFile();
    size_t points = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Needed before each pass: readStreaklinesPlain only resizes the store to one frame, which
        // keeps what frame 0 already holds, and would append to it.
        testsupport::clearFrameStore();
        state.ResumeTiming();
        {
            // The readers print messages while they load. The inner block ends this object's life
            // before the clock is paused, so setting it up and taking it down are timed too.
            bench::QuietStdout quiet;
            reader();
        }
        state.PauseTiming();
        points = storedPoints();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench::streakFileBytes());
    state.counters["points"] = static_cast<double>(points);
    // The store is global and would otherwise keep the last load in memory while later benchmarks
    // run.
    testsupport::clearFrameStore();
}

void BM_LoadViewerReader(benchmark::State& state)
{
    loadWith(state, [] { readStreaklines(); });
}

void BM_LoadPlainSscanfReader(benchmark::State& state)
{
    loadWith(state, bench::readStreaklinesPlain);
}

// The bytes of the file in blocks, each LF counted: what reading costs
// before a single number is parsed.
void BM_RawPassCountingLines(benchmark::State& state)
{
    std::vector<char> block(size_t{1} << 20);
    long long lines = 0;
    for (auto _ : state) {
        const int fd = ::open(bench::streakFile().c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open " + bench::streakFile());
        // Restarted on each pass, so the counter gives the lines of one pass and not their sum.
        lines = 0;
        ssize_t n;
        while ((n = ::read(fd, block.data(), block.size())) > 0) {
            const char* p = block.data();
            const char* end = p + n;
            // Each search starts just after the last LF. For the 4 bytes "a\nb\n", p goes 0, 2, 4;
            // at 4 the remaining length is 0, memchr returns null and the count is 2. A line split
            // over two blocks still counts once, by its LF.
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
                ++lines;
                ++p;
            }
        }
        ::close(fd);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench::streakFileBytes());
    state.counters["lines"] = static_cast<double>(lines);
}

// A fresh process that only loads the file reports its peak resident
// memory and the same before the load; the difference per point stored.
void peakMemoryOf(benchmark::State& state, bool plain)
{
    double bytesPerPoint = 0, peakMiB = 0, points = 0;
    for (auto _ : state) {
        const std::vector<std::string> argv{plain ? QUIRLWERK_PLAIN_LOADER : QUIRLWERK_LOADER, "--memory",
                                            bench::streakFile()};
        testsupport::RunOptions options;
        options.timeout = std::chrono::minutes(10);
        const auto start = std::chrono::steady_clock::now();
        const testsupport::RunResult r = testsupport::runProcess(argv, options);
        const auto stop = std::chrono::steady_clock::now();
        long peakKib = 0, baselineKib = 0;
        unsigned long long n = 0;
        // The output is parsed only after a normal exit with status 0, and must hold peak,
        // baseline and point count. A count of 0 is refused because it is the divisor below.
        if (!r.exited || r.exitStatus != 0 ||
            std::sscanf(r.err.c_str(), "%ld %ld %llu", &peakKib, &baselineKib, &n) != 3 || n == 0) {
            state.SkipWithError("load_streaklines failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        points = static_cast<double>(n);
        // The loader's figures are in KiB: peak 205000, baseline 5000 and 3200000 points give
        // 200000 * 1024 / 3200000 = 64 bytes per point, and 195.3 MiB.
        bytesPerPoint = static_cast<double>(peakKib - baselineKib) * 1024.0 / points;
        peakMiB = static_cast<double>(peakKib - baselineKib) / 1024.0;
    }
    state.counters["bytes_per_point"] = bytesPerPoint;
    state.counters["load_MiB"] = peakMiB;
    state.counters["points"] = points;
}

void BM_PeakMemoryViewerReader(benchmark::State& state)
{
    peakMemoryOf(state, false);
}

void BM_PeakMemoryPlainSscanfReader(benchmark::State& state)
{
    peakMemoryOf(state, true);
}

// gnuplot reads the same blocks of numbers ("stats" over the fourth column).
void BM_GnuplotStats(benchmark::State& state)
{
    for (auto _ : state) {
        testsupport::RunOptions options;
        options.timeout = std::chrono::minutes(10);
        const auto start = std::chrono::steady_clock::now();
        // The printed record count is not read; only the exit status decides whether the run
        // counts.
        const testsupport::RunResult r = testsupport::runProcess(
            {"gnuplot", "-e", "stats '" + bench::streakFile() + "' using 4 nooutput; print STATS_records"}, options);
        const auto stop = std::chrono::steady_clock::now();
        if (!r.exited || r.exitStatus != 0) {
            state.SkipWithError("gnuplot failed (is gnuplot-nox installed?)");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bench::streakFileBytes());
}

}  // namespace

BENCHMARK(BM_LoadViewerReader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadPlainSscanfReader)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RawPassCountingLines)->Unit(benchmark::kMillisecond)->Iterations(1);
// The work happens in a child process, so the time comes from SetIterationTime: wall time from
// launch to exit, start-up included.
BENCHMARK(BM_PeakMemoryViewerReader)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_PeakMemoryPlainSscanfReader)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_GnuplotStats)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
