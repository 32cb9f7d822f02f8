// Pictures of the frames of one streakline file, as the viewer draws them:
// point by point and from vertex arrays (fastDraw), paused (the same frame
// again and again, as while the view is turned) and playing (the next frame
// every picture), at the viewer's window size and at 1600 x 1800; each
// picture display() and glFinish.  Before that, the bytes the arrays of two
// frames hold and how much the process grows with them, and the pixels in
// which the two drawings of the first frame differ, go into the report's
// context.
//
//   draw_frames FILE CURVE [benchmark options]
//
// The frames should be alike in size: scripts/bench_draw.py writes files of
// three frames of 10 000, 100 000 and 1 000 000 points and reads the report
// (--benchmark_out=FILE.json) of each.
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_setup.h"
#include "data/frame_store.h"
#include "app/png_file.h"
#include "render/frame_renderer.h"
#include "render/gl_state.h"
#include "render/tracer_array_cache.h"
#include "state/frame_steps.h"
#include "state/presentation.h"
#include "state/viewer_state.h"
#include "xvfb.h"

namespace {

struct Size {
    int width, height;
    std::string name() const { return std::to_string(width) + "x" + std::to_string(height); }
};
const Size SIZES[] = {{450, 550}, {1600, 1800}};
const char SCREEN[] = "1700x1900x24";  // room for the larger window

// The window at size, with the viewer's projection for it.
void resizeWindow(const Size& size)
{
    if (glutGet(GLUT_WINDOW_WIDTH) != size.width || glutGet(GLUT_WINDOW_HEIGHT) != size.height) {
        glutReshapeWindow(size.width, size.height);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (glutGet(GLUT_WINDOW_WIDTH) != size.width || glutGet(GLUT_WINDOW_HEIGHT) != size.height) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "the window did not become %s\n", size.name().c_str());
                std::exit(1);
            }
            glutMainLoopEvent();
        }
    }
    reshape(size.width, size.height);
}

// Pictures as the viewer makes them; playing moves on a frame first.
void pictures(benchmark::State& state, Size size, bool fast, bool playing)
{
    resizeWindow(size);
    fastDraw = fast;
    currentFrame = 0;
    display();
    glFinish();
    const TracerArrayCounts before = tracerArrayCounts();
    for (auto _ : state) {
        if (playing) currentFrame = nextFrame(currentFrame);
        display();
        glFinish();
    }
    const TracerArrayCounts after = tracerArrayCounts();
    state.counters["points"] = static_cast<double>(frameStreakNo[0].size());
    if (fast) {
        // How each picture came by its arrays.
        state.counters["kept"] = static_cast<double>(after.kept - before.kept);
        state.counters["prepared"] = static_cast<double>(after.prepared - before.prepared);
        state.counters["awaited"] = static_cast<double>(after.awaited - before.awaited);
        state.counters["made_here"] = static_cast<double>(after.madeHere - before.madeHere);
    }
    fastDraw = false;
}

// The bytes resident in the process now.
long residentBytes()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The first frame drawn both ways: how many pixels differ.
void noteDifferences(const Size& size)
{
    resizeWindow(size);
    currentFrame = 0;
    std::vector<unsigned char> pictureOf[2];
    for (int fast = 0; fast < 2; ++fast) {
        fastDraw = fast == 1;
        drawPicture();
        readBackPicture(size.width, size.height, &pictureOf[fast]);
        glutSwapBuffers();
    }
    fastDraw = false;
    long differing = 0;
    for (size_t i = 0; i < pictureOf[0].size(); i += 3)
        differing += pictureOf[0][i] != pictureOf[1][i] || pictureOf[0][i + 1] != pictureOf[1][i + 1] ||
                     pictureOf[0][i + 2] != pictureOf[1][i + 2];
    benchmark::AddCustomContext("differing_pixels_" + size.name(), std::to_string(differing));
    benchmark::AddCustomContext("pixels_" + size.name(), std::to_string(pictureOf[0].size() / 3));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argv[1][0] == '-' || argv[2][0] == '-') {
        std::fprintf(stderr, "usage: %s STREAKLINE-FILE CURVE [benchmark options]\n", argv[0]);
        return 2;
    }
    // A server of our own, large enough for the larger window.
    testsupport::Xvfb server(SCREEN);
    setenv("DISPLAY", server.display().c_str(), 1);
    const size_t points = bench::openWindowOnLargestFrame(argv[1], argv[2]);
    currentFrame = 0;
    benchmark::AddCustomContext("file", argv[1]);
    benchmark::AddCustomContext("frames", std::to_string(frameCount));
    benchmark::AddCustomContext("largest_frame_points", std::to_string(points));
    // The pictures point by point first, so that the driver's own room for
    // a picture is there before the arrays are made; then a few pictures
    // from arrays, playing, at both sizes.
    for (const Size& size : SIZES) {
        resizeWindow(size);
        display();
    }
    const long before = residentBytes();
    fastDraw = true;
    for (const Size& size : SIZES) {
        resizeWindow(size);
        for (int k = 0; k < 4; ++k) {
            currentFrame = nextFrame(currentFrame);
            display();
        }
    }
    fastDraw = false;
    benchmark::AddCustomContext("array_bytes", std::to_string(tracerArrayBytes()));
    benchmark::AddCustomContext("growth_bytes", std::to_string(residentBytes() - before));
    for (const Size& size : SIZES) noteDifferences(size);

    // Fewer pictures of larger frames; each benchmark repeated, interleaved.
    const int iterations = points > 500000 ? 3 : points > 50000 ? 10 : 40;
    benchmark::AddCustomContext("pictures_per_run", std::to_string(iterations));
    for (const Size& size : SIZES)
        for (bool playing : {false, true})
            for (bool fast : {false, true})
                benchmark::RegisterBenchmark(("BM_Picture/" + size.name() + (fast ? "/fast" : "/standard") +
                                              (playing ? "/playing" : "/paused"))
                                                 .c_str(),
                                             pictures, size, fast, playing)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(iterations)
                    ->UseRealTime();

    std::vector<char*> args{argv[0]};
    std::vector<std::string> defaults{"--benchmark_repetitions=5", "--benchmark_enable_random_interleaving=true",
                                      "--benchmark_report_aggregates_only=true"};
    for (int i = 3; i < argc; ++i) args.push_back(argv[i]);
    for (std::string& d : defaults) {
        bool given = false;
        for (int i = 3; i < argc; ++i)
            if (std::string(argv[i]).rfind(d.substr(0, d.find('=')), 0) == 0) given = true;
        if (!given) args.push_back(d.data());
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    releaseTracerArrays();
    // The window goes before its X server.
    glutExit();
    return 0;
}
