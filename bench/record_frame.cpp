// The largest frame of a streakline file in the viewer's own window, state
// and renderer, for the display benchmark:
//
//   record_frame FILE CURVE CALLS   records the GL calls of one display()
//   record_frame --display FILE CURVE        draws it once (for apitrace)
//   record_frame --replay CALLS FILE CURVE   replays recorded calls once
//
// CURVE is the control curve to read (the bundled example's kurve.dat).
#include <GL/freeglut.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "state/viewer_state.h"
#include "bench_setup.h"
#include "frame_calls.h"
#include "gl_recorder.h"
#include "render/frame_renderer.h"

int main(int argc, char** argv)
{
    std::string mode = "record";
    int first = 1;
    if (argc > 1 && std::strcmp(argv[1], "--display") == 0) mode = "display", first = 2;
    if (argc > 1 && std::strcmp(argv[1], "--replay") == 0) mode = "replay", first = 3;
    if ((mode == "record" && argc != 4) || (mode == "display" && argc != 4) || (mode == "replay" && argc != 5)) {
        std::fprintf(stderr, "usage: %s FILE CURVE CALLS | --display FILE CURVE | --replay CALLS FILE CURVE\n",
                     argv[0]);
        return 2;
    }
    const size_t points = bench::openWindowOnLargestFrame(argv[first], argv[first + 1]);
    if (mode == "display") {
        display();
        glFinish();
    } else if (mode == "replay") {
        bench::replay(bench::FrameCalls::load(argv[2]));
        glFinish();
    } else {
        display();  // once to warm up, as the benchmark does
        glFinish();
        bench::FrameCalls calls;
        bench::startRecording(&calls);
        display();
        bench::stopRecording();
        glFinish();
        calls.save(argv[3]);
        std::printf("frame %d, %zu points, %zu calls\n", currentFrame, points, calls.calls.size() - 1);
    }
    return 0;
}
