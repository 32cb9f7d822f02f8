// --timebar as its users meet it: the real viewer on its own X server, steered
// by real X input (xdotool).  Where the bar's track lies is read from a
// screenshot; the frame each picture shows, and its view, from the GL calls
// it made (apitrace), in a file whose frames each hold one point at a place
// of its own.  The pacing the speed keys set is read from the timers the
// viewer asks the toolkit for (frame_counter.so), never from how fast it
// draws; presses off the bar are held against the standard viewer's by the
// view that the s key of --keys prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const int FRAMES = 50;  // frames of the loop; frame 50 is the empty trailing one

// Frame k's one point lies at x = -0.03 + 0.0012 k, inside the vessel.
double pointX(int k)
{
    return -0.03 + 0.0012 * k;
}

std::string framesFile()
{
    std::string s = "# dt: 0.05 T: -2\n";
    char line[96];
    for (int k = 0; k < FRAMES; ++k) {
        std::snprintf(line, sizeof line, "%.4f 0.01 0.02 %.3f\n\n\n", pointX(k), k / 49.0);
        s += line;
    }
    return s;
}

// What one picture showed, from its GL calls.
struct Picture {
    int frame = -1;               // -1: no point drawn (the trailing frame)
    double panX = 0, panY = 0, zoom = 0;  // from the view's translation
    double rotX = 0, rotZ = 0;
};

// The pictures of a trace in order: each ends at its buffer swap.
std::vector<Picture> picturesOf(const std::string& trace)
{
    RunOptions o;
    o.timeout = 60s;
    const RunResult dump = runProcess({"apitrace", "dump", "--call-nos=no", "--arg-names=no", trace}, o);
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    std::vector<Picture> pictures;
    Picture p;
    bool inPoints = false, translated = false;
    int rotations = 0;
    std::istringstream calls(dump.out);
    auto numbers = [](const std::string& call) {
        std::vector<double> v;
        std::istringstream args(call.substr(call.find('(') + 1));
        for (std::string a; std::getline(args, a, ',');) v.push_back(std::stod(a));
        return v;
    };
    for (std::string call; std::getline(calls, call);) {
        if (call.rfind("glBegin(GL_POINTS)", 0) == 0) {
            inPoints = true;
        } else if (inPoints && p.frame < 0 && call.rfind("glVertex3f(", 0) == 0) {
            p.frame = static_cast<int>(std::lround((numbers(call)[0] + 0.03) / 0.0012));
        } else if (!translated && call.rfind("glTranslatef(", 0) == 0) {
            const std::vector<double> v = numbers(call);
            p.panX = v[0], p.panY = v[1], p.zoom = v[2] + 2;
            translated = true;
        } else if (rotations < 2 && call.rfind("glRotatef(", 0) == 0) {
            (rotations++ == 0 ? p.rotX : p.rotZ) = numbers(call)[0];
        } else if (call.rfind("glXSwapBuffers", 0) == 0) {
            pictures.push_back(p);
            p = Picture{};
            inPoints = translated = false;
            rotations = 0;
        }
    }
    return pictures;
}

// The track in a screenshot: the columns of its ends and its middle row,
// from the top; the two long black rows of its edges near the bottom.
struct Track {
    int left = -1, right = -1, row = -1;
    // Where the pointer picks frame k: k / (FRAMES - 1) of the way along.
    int column(int k) const { return static_cast<int>(std::lround(left + k * (right - left) / (FRAMES - 1.0))); }
};

Track findTrack(const Image& img)
{
    Track t;
    int bottomEdge = -1, topEdge = -1;
    for (int y = img.height - 1; y > img.height * 3 / 4; --y) {
        int first = -1, last = -1, black = 0;
        for (int x = 0; x < img.width; ++x)
            if (img.at(x, y, 0) < 20 && img.at(x, y, 1) < 20 && img.at(x, y, 2) < 20) {
                ++black;
                if (first < 0) first = x;
                last = x;
            }
        if (black < img.width * 4 / 5) continue;
        if (bottomEdge < 0) bottomEdge = y, t.left = first, t.right = last;
        topEdge = y;
    }
    if (bottomEdge >= 0) t.row = (bottomEdge + topEdge) / 2;
    return t;
}

class TimebarViewer : public testing::Test {
protected:
    void start(const std::vector<std::string>& options, const std::vector<std::string>& launcher = {})
    {
        writeFile(dir_.file("frames.dat"), framesFile());
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0\n");
        std::vector<std::string> arguments{"frames.dat"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        viewer_ = std::make_unique<ViewerRun>(dir_.path(), arguments, std::vector<std::string>{}, launcher);
        ASSERT_FALSE(viewer_->window().empty()) << viewer_->process().err();
    }

    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        const RunResult r = runOnDisplay(viewer_->x(), args);
        std::string command;
        for (const std::string& a : args) command += a + " ";
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << command << ": " << r.err;
    }

    void key(const std::string& name) { xdotool({"key", "--window", viewer_->window(), name}); }

    // q, and the viewer's end; the key's release may find the window gone.
    void quit()
    {
        runOnDisplay(viewer_->x(), {"xdotool", "key", "--window", viewer_->window(), "q"});
        const RunResult end = viewer_->process().wait(60s);
        ASSERT_TRUE(end.exited && end.exitStatus == 0) << end.err;
    }

    // Moves the pointer to (x, y) in the window, waiting until the X server has.
    std::vector<std::string> moveTo(int x, int y)
    {
        return {"mousemove", "--window", viewer_->window(), "--sync", std::to_string(x), std::to_string(y)};
    }

    const FrameCounts& frames() { return viewer_->frames(); }

    testing::AssertionResult stopped()
    {
        if (frames().awaitQuiet()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "still drawing after 60 s: " << frames().describe();
    }

    // Waits for the line on standard error; false after a minute.
    bool told(const std::string& line)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        do {
            if (viewer_->process().err().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    TempDir dir_;
    std::unique_ptr<ViewerRun> viewer_;
};

// One thing done to the viewer, and what the pictures drawn after it show.
struct Step {
    std::string what;
    uint64_t from;  // pictures before it
    int frame;      // the frame they show
    enum { every, last, rising } shows;  // every one of them; the last (the frames before stop); rising to it
};

}  // namespace

TEST_F(TimebarViewer, PressesAndDragsOnTheBarShowTheFrameUnderThePointerTheWheelStepsAndOtherPressesTurnZoomPan)
{
    const std::string trace = dir_.file("run.trace");
    start({"--timebar", "--fps", "30"}, {"apitrace", "trace", "--api", "gl", "-o", trace});
    ASSERT_TRUE(frames().awaitSwaps(3)) << frames().describe();
    const Track t = findTrack(screenshot(viewer_->x(), viewer_->window()));
    ASSERT_GE(t.row, 0) << "no track in the picture";
    ASSERT_GT(t.right - t.left, 300);

    std::vector<Step> steps;
    // A left press: the frame under the pointer, and the frames stop.
    uint64_t from = frames().swaps();
    xdotool(moveTo(t.column(10), t.row));
    xdotool({"mousedown", "1"});
    ASSERT_TRUE(stopped()) << "the press on the bar did not pause";
    steps.push_back({"the press", from, 10, Step::last});
    // A drag: each picture the frame under the pointer, wherever it is in
    // the window, above the bar or beside the track, as long as the button
    // is held.  (The pointer stays in the window: where a drag leaves it,
    // freeglut loses two input events of libXi, which the sanitized build
    // reports as a leak, in the standard viewer as well.)
    const int width = screenshot(viewer_->x(), viewer_->window()).width;
    const struct {
        int x, y, frame;
    } path[] = {
        {t.column(11), t.row, 11},      {t.column(24), t.row + 4, 24}, {t.column(37), 200, 37},
        {width - 2, t.row, FRAMES - 1}, {t.left - 5, t.row, 0},         {t.column(1), t.row - 3, 1},
    };
    for (const auto& p : path) {
        from = frames().swaps();
        xdotool(moveTo(p.x, p.y));
        ASSERT_TRUE(frames().awaitSwaps(from + 1)) << frames().describe();
        steps.push_back({"dragged to " + std::to_string(p.x) + ", " + std::to_string(p.y), from, p.frame, Step::every});
    }
    // A quick sweep: the pictures show frames the pointer passed, rising,
    // the last the one it came to; frames the drawing cannot keep up with are passed over.
    from = frames().swaps();
    std::vector<std::string> sweep;
    for (int k = 5; k <= 45; ++k) {
        sweep.insert(sweep.end(), {"mousemove", "--window", viewer_->window(), std::to_string(t.column(k)),
                                   std::to_string(t.row)});
    }
    xdotool(sweep);
    ASSERT_TRUE(stopped());
    steps.push_back({"the sweep", from, 45, Step::rising});
    // The release keeps the frame, paused: a notch of the wheel on from it.
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(stopped());
    for (const auto& [button, frame] : {std::pair{"4", 46}, {"5", 45}, {"5", 44}}) {
        from = frames().swaps();
        xdotool({"click", button});
        ASSERT_TRUE(frames().awaitSwaps(from + 1)) << frames().describe();
        ASSERT_TRUE(stopped());
        steps.push_back({std::string("wheel button ") + button, from, frame, Step::every});
    }
    // Right and middle drags on the bar pan and zoom; a left one above it
    // turns, on through a notch of the wheel, which steps a frame back.
    from = frames().swaps();
    const uint64_t dragsFrom = from;
    xdotool(moveTo(t.column(20), t.row));
    xdotool({"mousedown", "3"});
    xdotool(moveTo(t.column(20) + 50, t.row));
    xdotool({"mouseup", "3"});
    xdotool(moveTo(t.column(30), t.row));
    xdotool({"mousedown", "2"});
    xdotool(moveTo(t.column(30), t.row - 20));
    xdotool({"mouseup", "2"});
    xdotool(moveTo(200, 250));
    xdotool({"mousedown", "1"});
    const uint64_t beforeTurn = frames().swaps();
    xdotool(moveTo(190, 256));
    ASSERT_TRUE(frames().awaitSwaps(beforeTurn + 1)) << frames().describe();
    ASSERT_TRUE(stopped());
    steps.push_back({"drags that pan, zoom and turn", from, 44, Step::every});
    from = frames().swaps();
    xdotool({"click", "5"});
    xdotool(moveTo(180, 262));
    xdotool({"mouseup", "1"});
    ASSERT_TRUE(stopped());
    steps.push_back({"the wheel in a drag", from, 43, Step::every});
    // Backwards: p plays on, b turns the direction.
    from = frames().swaps();
    key("b");
    ASSERT_TRUE(told("# Tempo: 30 Bilder/s, r\xFC" "ckw\xE4rts\n")) << viewer_->process().err();
    key("p");
    ASSERT_TRUE(frames().awaitSwaps(frames().swaps() + 8)) << frames().describe();
    quit();

    const std::vector<Picture> pictures = picturesOf(trace);
    ASSERT_GE(pictures.size(), from + 8);
    steps.push_back({"", from, 0, Step::every});
    for (size_t s = 0; s + 1 < steps.size(); ++s) {
        const Step& step = steps[s];
        const uint64_t to = steps[s + 1].from;
        ASSERT_LT(step.from, to) << step.what << ": no picture";
        std::string shown;
        for (uint64_t i = step.from; i < to; ++i) shown += std::to_string(pictures[i].frame) + " ";
        if (step.shows == Step::every) {
            for (uint64_t i = step.from; i < to; ++i)
                EXPECT_EQ(pictures[i].frame, step.frame) << step.what << ": picture " << i << " of " << shown;
        } else {
            EXPECT_EQ(pictures[to - 1].frame, step.frame) << step.what << ": " << shown;
        }
        if (step.shows == Step::rising) {
            for (uint64_t i = step.from + 1; i < to; ++i)
                EXPECT_LE(pictures[i - 1].frame, pictures[i].frame) << step.what << ": " << shown;
            EXPECT_GE(pictures[step.from].frame, 5) << step.what << ": " << shown;
        }
    }
    for (uint64_t i = steps[0].from; i < dragsFrom; ++i) {
        const Picture& p = pictures[i];
        EXPECT_TRUE(p.panX == 0 && p.panY == 0 && p.zoom == 0 && p.rotX == 0 && p.rotZ == 0)
            << "picture " << i << ": the bar's presses moved the view";
    }
    // The drags on the bar and above it: pan 0.002 a pixel, zoom 0.01 a
    // pixel up (away), 1 degree a pixel, the turn going on after the notch.
    const Picture& dragged = pictures[from - 1];
    EXPECT_NEAR(dragged.panX, 0.1, 1e-6);
    EXPECT_NEAR(dragged.zoom, -0.2, 1e-6);
    EXPECT_EQ(dragged.rotX, 12);
    EXPECT_EQ(dragged.rotZ, 20);
    // Backwards from 43: each picture the same frame as the one before, or
    // one or a few before it (a late timer may bring two steps to a picture).
    std::string backwards;
    for (size_t i = from; i < pictures.size(); ++i) backwards += std::to_string(pictures[i].frame) + " ";
    for (size_t i = from + 1; i < pictures.size(); ++i) {
        const int back = (pictures[i - 1].frame - pictures[i].frame + FRAMES) % FRAMES;
        EXPECT_LE(back, 5) << "not backwards: " << backwards;
    }
    EXPECT_LT(pictures.back().frame, 43) << backwards;
}

// The speed keys' pacing is what the viewer asks the toolkit for: a timer
// for each step, 1000 / rate milliseconds away (rounded up).  Paused, a key
// sets the rate; p sets the steps going, the first a whole period ahead.
TEST_F(TimebarViewer, SpeedKeysSetThePacingTheViewerAsksForAndTellIt)
{
    start({"--timebar", "--fps", "20"});
    ASSERT_TRUE(frames().awaitTimers(3)) << frames().describe();
    const struct {
        const char* keys;  // xdotool names, pressed while paused
        const char* told;  // the last line they print
        unsigned period;   // ms
    } cases[] = {
        {"plus", "# Tempo: 40 Bilder/s, vorw\xE4rts\n", 25},
        {"KP_Add", "# Tempo: 80 Bilder/s, vorw\xE4rts\n", 13},
        {"minus KP_Subtract KP_Subtract", "# Tempo: 10 Bilder/s, vorw\xE4rts\n", 100},
        {"KP_Multiply", "# Tempo: 20 Bilder/s, vorw\xE4rts\n", 50},
        {"minus minus minus minus minus minus", "# Tempo: 1 Bilder/s, vorw\xE4rts\n", 1000},
        {"asterisk plus plus plus plus plus plus", "# Tempo: 1000 Bilder/s, vorw\xE4rts\n", 1},
    };
    for (const auto& c : cases) {
        key("p");
        ASSERT_TRUE(stopped());
        const size_t toldBefore = viewer_->process().err().size();
        const uint64_t timers = frames().timers();
        std::istringstream names(c.keys);
        std::vector<std::string> args{"key", "--window", viewer_->window()};
        for (std::string n; names >> n;) args.push_back(n);
        xdotool(args);
        ASSERT_TRUE(told(c.told)) << c.keys << ": " << viewer_->process().err().substr(toldBefore);
        EXPECT_EQ(frames().timers(), timers) << c.keys << ": paused, the frames were set going";
        key("p");
        ASSERT_TRUE(frames().awaitTimers(timers + 3)) << c.keys << ": " << frames().describe();
        const std::vector<unsigned> delays = frames().timerDelaysFrom(timers);
        std::string all;
        for (unsigned d : delays) all += std::to_string(d) + " ";
        EXPECT_LE(delays[0], c.period) << c.keys << ": " << all;
        EXPECT_GE(delays[0] + 2, c.period) << c.keys << ": " << all;
        // A step the toolkit runs a little early waits a little longer for the next.
        EXPECT_LE(*std::max_element(delays.begin(), delays.end()), c.period + 1) << c.keys << ": " << all;
    }
    // Each change told in one line; at the ends nothing changes, nothing is told.
    const std::string err = viewer_->process().err();
    size_t lines = 0;
    for (size_t at = 0; (at = err.find("# Tempo: ", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 1u + 1 + 3 + 1 + 5 + 1 + 6) << err;
}

TEST_F(TimebarViewer, UnpacedMinusPacesAtHalfTheRateOfTheLastSecondAndStarGivesTheIdleStepsBack)
{
    start({"--timebar"});
    ASSERT_TRUE(frames().awaitSwaps(30)) << frames().describe();
    key("plus");  // as fast as it goes already: nothing
    key("minus");
    ASSERT_TRUE(told(" Bilder/s, vorw\xE4rts\n")) << viewer_->process().err();
    const std::string err = viewer_->process().err();
    EXPECT_EQ(err.find("# Tempo: "), 0u) << "+ told something unpaced: " << err;
    double rate = 0;
    ASSERT_EQ(std::sscanf(err.c_str(), "# Tempo: %lf Bilder/s", &rate), 1) << err;
    EXPECT_GE(rate, 1);
    EXPECT_LE(rate, 1000);
    ASSERT_TRUE(frames().awaitTimers(3)) << "no paced steps: " << frames().describe();
    const unsigned period = static_cast<unsigned>(std::ceil(1000 / rate));
    const std::vector<unsigned> delays = frames().timerDelaysFrom(0);
    EXPECT_LE(delays[0], period);
    EXPECT_GE(delays[0] + 2, period);

    key("asterisk");
    ASSERT_TRUE(told("# Tempo: ohne Takt, so schnell die Bilder kommen, vorw\xE4rts\n")) << viewer_->process().err();
    // The idle steps again: pictures come, and no more timers are asked for
    // (one step of the timer may still be pending).
    const uint64_t swaps = frames().swaps();
    ASSERT_TRUE(frames().awaitSwaps(swaps + 20)) << frames().describe();
    const uint64_t timers = frames().timers();
    ASSERT_TRUE(frames().awaitSwaps(frames().swaps() + 20)) << frames().describe();
    EXPECT_EQ(frames().timers(), timers) << "timers after *";
}

// The same presses, drags and keys in the standard viewer and with the bar
// leave the very same view, as the command the s key prints gives it; the
// bar takes only left presses on it.
TEST_F(TimebarViewer, PressesOffTheBarAndOtherButtonsOnItDoExactlyWhatTheStandardViewerDoes)
{
    std::string commands[2];
    for (int withBar = 0; withBar < 2; ++withBar) {
        std::vector<std::string> options{"--keys"};
        if (withBar) options.push_back("--timebar");
        start(options);
        const std::string w = viewer_->window();
        key("End");
        const int bottom = 545;  // on the bar, when there is one
        auto drag = [&](const char* button, int x, int y, int dx, int dy) {
            xdotool(moveTo(x, y));
            xdotool({"mousedown", button});
            for (int i = 1; i <= 3; ++i) xdotool(moveTo(x + dx * i / 3, y + dy * i / 3));
            xdotool({"mouseup", button});
        };
        drag("1", 220, 300, -17, 23);    // turns
        drag("2", 100, bottom, 5, -31);  // zooms, on the bar
        drag("3", 300, bottom, 41, -7);  // pans, on the bar
        drag("1", 50, 480, 9, -4);       // turns, above the bar
        drag("2", 400, 20, 0, 13);       // zooms at the top
        key("Right");
        key("alt+Up");
        ASSERT_TRUE(stopped());
        const size_t before = viewer_->process().out().size();
        key("s");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string out;
        while ((out = viewer_->process().out().substr(before)).find("quirlwerk-export' ") == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        const size_t line = out.find('\'');
        ASSERT_NE(line, std::string::npos) << out;
        commands[withBar] = out.substr(line, out.find('\n', line) - line);
        quit();
        // The second save gets the same name, and the same folder in its command.
        std::filesystem::remove(dir_.file("frames_frame_00049.png"));
    }
    EXPECT_NE(commands[0].find(" --rot-x 19 --rot-z 13 "), std::string::npos) << commands[0];
    const size_t named = commands[1].find(" --timebar");
    ASSERT_NE(named, std::string::npos) << "the command does not name --timebar: " << commands[1];
    EXPECT_EQ(commands[1].erase(named, 10), commands[0]);
}

// A picture exported without the bar is not one with it: --skip-existing
// draws it again, and passes over it once it has the bar.
TEST(TimebarExport, SkipExistingTellsPicturesWithTheBarFromThoseWithout)
{
    TempDir dir;
    writeFile(dir.file("frames.dat"), framesFile());
    writeFile(dir.file("kurve.dat"), "0 0\n1 0\n");
    auto run = [&](std::vector<std::string> options) {
        std::vector<std::string> argv{QUIRLWERK_EXPORT_BINARY, "frames.dat", "out", "--last", "2"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {"DISPLAY="};
        o.timeout = 60s;
        const RunResult r = runProcess(argv, o);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return r.err;
    };
    run({});
    const std::string without = readFile(dir.file("out/frame_00002.png"));
    EXPECT_NE(run({"--timebar", "--skip-existing"}).find("# 0 von 3 Bildern waren schon da"), std::string::npos);
    const std::string with = readFile(dir.file("out/frame_00002.png"));
    EXPECT_NE(with, without) << "no bar drawn";
    EXPECT_NE(run({"--timebar", "--skip-existing"}).find("# 3 von 3 Bildern waren schon da"), std::string::npos);
    EXPECT_EQ(readFile(dir.file("out/frame_00002.png")), with);
}
