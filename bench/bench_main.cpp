// The benchmark program: runs every benchmark several times, interleaved,
// and ends with a summary of the medians against the targets.
//
//   quirlwerk_bench STREAKLINE-FILE [FRAME-FILE] [benchmark options]
//
// FRAME-FILE: a second file whose largest frame is drawn as well (one frame
// of 100 000 points, say).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "xvfb.h"

namespace bench {

namespace {

// Set once in main before the benchmarks run; streakFile() hands out a reference to it, so it has
// to stay unchanged from then on.
std::string fileName;
// Taken from stat() in main, so it is the size at start-up. The summary's MB/s figures are derived
// from it.
long long fileBytes = 0;

}  // namespace

const std::string& streakFile()
{
    return fileName;
}

long long streakFileBytes()
{
    return fileBytes;
}

}  // namespace bench

namespace {

// One benchmark's result as the summary needs it: a time already converted to milliseconds,
// whatever unit the benchmark reports in, and its user counters by name.
struct Median {
    double ms = 0;  // real time of one iteration
    std::map<std::string, double> counters;
};

// The console report, and the medians kept for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the bare function name, the same text that printSummary() looks up.
    std::map<std::string, Median> medians;

    // Colours only on a terminal.
    SummaryReporter() : ConsoleReporter(::isatty(1) ? OO_Defaults : OO_Tabular) {}

    // Passes the runs on to the console report first, then picks out the ones the summary needs.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // The median of the repetitions; a single run stands for itself.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            // Failed runs leave no entry, so find() returns null for them and the summary drops
            // their lines. With several repetitions the separate runs are passed over too, and so
            // are the mean and the deviation.
            if (run.error_occurred || (run.aggregate_name != "median" && !single)) continue;
            // function_name lacks the suffixes the library adds to the full name, such as
            // "/iterations:20", so the lookup does not depend on how a benchmark was configured.
            Median& m = medians[run.run_name.function_name];
            // The adjusted time is in the run's own unit; dividing by the unit's multiplier gives
            // seconds, and 1e3 makes that milliseconds. For microseconds the multiplier is 1e6, so
            // 500 us becomes 500 * 1e3 / 1e6 = 0.5 ms.
            m.ms = run.GetAdjustedRealTime() * 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
        }
    }

    // Null means no usable result: not registered, filtered out or failed. The pointer leads into
    // the map and holds as long as the reporter and that entry do.
    const Median* find(const std::string& name) const
    {
        auto it = medians.find(name);
        return it == medians.end() ? nullptr : &it->second;
    }
};

const char* verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// Each figure is printed when the medians it needs exist, so a run narrowed by a filter gives a
// shorter summary rather than an error.
void printSummary(const SummaryReporter& r, const std::string& frameFile)
{
    const double mb = static_cast<double>(bench::streakFileBytes()) / 1e6;
    std::printf("\nSummary: medians, file %s, %.1f MB\n", bench::streakFile().c_str(), mb);
    const Median* viewer = r.find("BM_LoadViewerReader");
    const Median* plain = r.find("BM_LoadPlainSscanfReader");
    const Median* raw = r.find("BM_RawPassCountingLines");
    const Median* memory = r.find("BM_PeakMemoryViewerReader");
    const Median* gnuplot = r.find("BM_GnuplotStats");
    const Median* display = r.find("BM_DisplayLargestFrame");
    const Median* replay = r.find("BM_ReplayLargestFrame");
    // Throughput relates the whole streakline file to one iteration: 500 MB in 250 ms is 500 /
    // 0.25 = 2000 MB/s. It therefore suits just those benchmarks that go through the whole file
    // once per iteration.
    auto line = [&](const char* what, const Median* m) {
        if (m != nullptr) std::printf("  %-34s %9.1f ms %8.0f MB/s\n", what, m->ms, mb / (m->ms / 1e3));
    };
    line("load, viewer reader", viewer);
    line("load, plain getline+sscanf reader", plain);
    line("raw pass counting lines", raw);
    line("gnuplot stats", gnuplot);
    if (viewer != nullptr && plain != nullptr) {
        // Slower over faster, so larger is better: 2000 ms against 80 ms gives 25.0x, which meets
        // the target of 20.
        const double speedup = plain->ms / viewer->ms;
        std::printf("  load speed-up over the plain reader: %.1fx (target >= 20x: %s)\n", speedup,
                    verdict(speedup >= 20.0));
    }
    if (viewer != nullptr && raw != nullptr)
        std::printf("  viewer reader / raw pass: %.1fx\n", viewer->ms / raw->ms);
    if (viewer != nullptr && gnuplot != nullptr)
        std::printf("  gnuplot / viewer reader: %.1fx\n", gnuplot->ms / viewer->ms);
    // A load_MiB of zero or less stands for a measurement that was not obtained. at() throws when
    // a counter is absent, so the memory benchmark has to set load_MiB, points and
    // bytes_per_point.
    if (memory != nullptr && memory->counters.at("load_MiB") <= 0) {
        std::printf("  peak resident memory of a load: not measured\n");
    } else if (memory != nullptr) {
        const double points = memory->counters.at("points");
        const double bytes = memory->counters.at("bytes_per_point");
        // Ten per cent above 36 bytes per point: 39.6.
        const double limit = 1.1 * 36.0;
        std::printf("  peak resident memory of a load: %.1f bytes/point, %.0f MiB for %.0f points\n"
                    "    (limit 1.1 x 36 bytes/point = %.1f bytes/point: %s)\n",
                    bytes, memory->counters.at("load_MiB"), points, limit, verdict(bytes <= limit));
    }
    // Prints nothing unless both halves of a pair have a median, which is also how the second
    // file's lines vanish when none was given.
    auto drawing = [&](const char* what, const Median* shown, const Median* replayed) {
        if (shown == nullptr || replayed == nullptr) return;
        // What display() costs relative to its bare GL calls: 2.4 ms against 2.0 ms is 1.20x,
        // within the target of 1.3. Here smaller is better.
        const double ratio = shown->ms / replayed->ms;
        std::printf("  display of %s (%.0f points): %.2f ms, replay of its %.0f calls %.2f ms:\n"
                    "    %.2fx (target <= 1.3x: %s)\n",
                    what, shown->counters.count("points") != 0 ? shown->counters.at("points") : 0.0, shown->ms,
                    replayed->counters.count("calls") != 0 ? replayed->counters.at("calls") : 0.0, replayed->ms,
                    ratio, verdict(ratio <= 1.3));
    };
    drawing("the largest frame", display, replay);
    // This starts apitrace on two further processes, so it comes after the timings are finished
    // and cannot disturb them.
    if (display != nullptr && replay != nullptr)
        std::printf("    replayed calls against display()'s: %s\n",
                    bench::compareReplayWithDisplay(bench::streakFile()).c_str());
    // The temporary string lives until the call returns, long enough for the pointer passed from
    // it.
    drawing(("the frame of " + frameFile).c_str(), r.find("BM_DisplayFrameFile"), r.find("BM_ReplayFrameFile"));
}

}  // namespace

int main(int argc, char** argv)
{
    // An option in first place means the file was left out.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s STREAKLINE-FILE [benchmark options]\n", argv[0]);
        return 2;
    }
    bench::fileName = argv[1];
    struct stat st;
    // A file that cannot be examined ends the program here, before a display is set up or anything
    // is registered.
    if (::stat(argv[1], &st) != 0) {
        std::perror(argv[1]);
        return 2;
    }
    bench::fileBytes = st.st_size;
    // The drawing, and the programs traced, need an X server: the user's,
    // or one of the benchmark's own.
    testsupport::ensureDisplay();
    // The name becomes the end of BM_Display... and BM_Replay..., which printSummary() looks up
    // literally; change them together.
    bench::registerDisplayBenchmarks("LargestFrame", argv[1]);
    int firstOption = 2;
    std::string frameFile;
    // A second argument without a leading dash is the frame file; the benchmark options then begin
    // one place later.
    if (argc > 2 && argv[2][0] != '-') {
        frameFile = argv[2];
        bench::registerDisplayBenchmarks("FrameFile", frameFile);
        firstOption = 3;
    }

    // Several runs of each, interleaved, so that the machine's ups and downs
    // fall on all benchmarks alike; medians unless told otherwise.
    std::vector<char*> args{argv[0]};
    // args will hold pointers into these strings, so they must outlive it and must not be altered
    // or moved after that.
    std::vector<std::string> defaults{"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_report_aggregates_only=true"};
    for (int i = firstOption; i < argc; ++i) args.push_back(argv[i]);
    // A default is added unless the user gave the same option. The comparison stops before the
    // '=': "--benchmark_repetitions=3" matches the first default in its first 23 characters, so
    // the 5 is left out.
    for (std::string& d : defaults) {
        bool given = false;
        for (int i = firstOption; i < argc; ++i)
            if (std::strncmp(argv[i], d.c_str(), d.find('=')) == 0) given = true;
        if (!given) args.push_back(d.data());
    }
    int n = static_cast<int>(args.size());
    // Removes the options the library recognises from args and lowers n, so whatever remains
    // besides the program name is unknown and ends the run.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The verdicts are text alone: a target that was missed does not change the exit status.
    printSummary(reporter, frameFile);
    return 0;
}
