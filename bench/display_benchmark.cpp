// Drawing the largest frame of a file: display() as the viewer calls it,
// against a loop that replays the very GL calls display() made (recorded by
// record_frame), each picture finished with glFinish.  The difference is
// what the viewer spends beyond the driver.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "frame_calls.h"
#include "process.h"
#include "render/frame_renderer.h"

namespace {

// The calls of display() on the largest frame of file, recorded once.
const bench::FrameCalls& recordedCalls(const std::string& file)
{
    static std::map<std::string, bench::FrameCalls> recorded;
    auto it = recorded.find(file);
    if (it != recorded.end()) return it->second;
    testsupport::TempDir dir;
    testsupport::RunOptions options;
    options.timeout = std::chrono::minutes(5);
    const std::string calls = dir.file("frame.calls");
    const testsupport::RunResult r =
        testsupport::runProcess({QUIRLWERK_RECORD_FRAME, file, QUIRLWERK_CURVE, calls}, options);
    bench::FrameCalls& frame = recorded[file];
    if (r.exited && r.exitStatus == 0) frame = bench::FrameCalls::load(calls);
    else std::fprintf(stderr, "record_frame failed: %s%s\n", r.out.c_str(), r.err.c_str());
    return frame;
}

void displayLargestFrame(benchmark::State& state, const std::string& file)
{
    const size_t points = bench::openWindowOnLargestFrame(file, QUIRLWERK_CURVE);
    display();
    glFinish();
    for (auto _ : state) {
        display();
        glFinish();
    }
    state.counters["points"] = static_cast<double>(points);
}

void replayLargestFrame(benchmark::State& state, const std::string& file)
{
    const bench::FrameCalls& calls = recordedCalls(file);
    if (calls.calls.empty()) {
        state.SkipWithError("no recorded calls");
        return;
    }
    bench::openWindowOnLargestFrame(file, QUIRLWERK_CURVE);
    bench::replay(calls);
    glFinish();
    for (auto _ : state) {
        bench::replay(calls);
        glFinish();
    }
    state.counters["calls"] = static_cast<double>(calls.calls.size() - 1);
}

// The calls of the second picture in a dump of a trace (the first comes
// from the window's first events), without those that only make the
// context current, addresses masked.
std::vector<std::string> secondPicture(const std::string& dump)
{
    std::vector<std::string> calls;
    std::istringstream in(dump);
    std::string line;
    int swaps = 0;
    while (swaps < 2 && std::getline(in, line)) {
        const bool swap = line.rfind("glXSwapBuffers", 0) == 0;
        if (swaps == 1 && line.rfind("glXMakeContextCurrent", 0) != 0)
            calls.push_back(std::regex_replace(line, std::regex("0x[0-9a-f]+"), "0x"));
        swaps += swap;
    }
    return calls;
}

}  // namespace

namespace bench {

std::string compareReplayWithDisplay(const std::string& file)
{
    const FrameCalls& calls = recordedCalls(file);
    if (calls.calls.empty()) return "no recorded calls";
    testsupport::TempDir dir;
    calls.save(dir.file("frame.calls"));
    testsupport::RunOptions options;
    options.timeout = std::chrono::minutes(5);
    // Traced: display() drawing the frame, and the replay of its calls.
    const std::vector<std::vector<std::string>> runs = {
        {"apitrace", "trace", "--api", "gl", "-o", dir.file("display.trace"), QUIRLWERK_RECORD_FRAME, "--display",
         file, QUIRLWERK_CURVE},
        {"apitrace", "trace", "--api", "gl", "-o", dir.file("replay.trace"), QUIRLWERK_RECORD_FRAME, "--replay",
         dir.file("frame.calls"), file, QUIRLWERK_CURVE}};
    std::vector<std::vector<std::string>> pictures;
    for (const auto& run : runs) {
        const testsupport::RunResult traced = testsupport::runProcess(run, options);
        if (!traced.exited || traced.exitStatus != 0) return "apitrace trace failed (is apitrace installed?)";
        const testsupport::RunResult dump =
            testsupport::runProcess({"apitrace", "dump", "--call-nos=no", "--arg-names=no", run[5]}, options);
        if (!dump.exited || dump.exitStatus != 0) return "apitrace dump failed";
        pictures.push_back(secondPicture(dump.out));
    }
    if (pictures[0].empty()) return "no picture in the trace";
    if (pictures[0] != pictures[1]) {
        size_t i = 0;
        while (i < pictures[0].size() && i < pictures[1].size() && pictures[0][i] == pictures[1][i]) ++i;
        return "DIFFERENT from call " + std::to_string(i) + " on";
    }
    return "the same " + std::to_string(pictures[0].size()) + " calls (apitrace dumps compared)";
}

void registerDisplayBenchmarks(const std::string& name, const std::string& file)
{
    benchmark::RegisterBenchmark(("BM_Display" + name).c_str(), displayLargestFrame, file)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
    benchmark::RegisterBenchmark(("BM_Replay" + name).c_str(), replayLargestFrame, file)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(20);
}

}  // namespace bench
