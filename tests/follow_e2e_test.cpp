// The real viewer with --follow on its own X server, its file appended to
// while it runs: frames join the loop and are told on standard output, the
// pictures at the end are those of a viewer started on the final file, a
// user paused on the newest frame keeps watching the newest, pictures keep
// coming while a large append is read, and a file that is not there yet is
// waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

#include "app/follow_intake.h"
#include "process.h"
#include "store_model.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const std::string HEADER = "# dt: 0.1 T: -2.0\n";

// Frame k: a short streak near the axis, its values rising with k, so that
// each frame widens the limits.
std::string frame(int k)
{
    char text[256];
    std::snprintf(text, sizeof text, "0.01 0.00%d 0.02 %d.5\n-0.01 0.01 0.03 %d.25\n\n0.02 -0.01 -0.02 %d\n\n\n", k,
                  k, k + 1, k + 2);
    return text;
}

// Polls the condition on what the process printed until it holds.
bool awaitOutput(Background& p, const std::function<bool(const std::string&)>& holds, std::chrono::milliseconds timeout = 60s)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (holds(p.out())) return true;
        std::this_thread::sleep_for(20ms);
    }
    return holds(p.out());
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// The file written whole under another name and renamed to path, as a
// restarted run or an editor's save puts it there: the follower never sees
// it half written.
void replaceFile(const std::string& path, const std::string& bytes)
{
    const std::string written = path + ".new";
    writeFile(written, bytes);
    ASSERT_EQ(::rename(written.c_str(), path.c_str()), 0) << path;
}

const std::string CURVE_READ = "St\xFCtzpunkte\n";  // the last line of start-up

class FollowedViewer : public testing::Test {
protected:
    void SetUp() override { writeFile(dir_.file("kurve.dat"), "0 0\n1 0.01\n"); }

    std::unique_ptr<ViewerRun> start(const std::vector<std::string>& arguments,
                                     const std::vector<std::string>& environment = {})
    {
        auto v = std::make_unique<ViewerRun>(dir_.path(), arguments, environment);
        EXPECT_FALSE(v->window().empty()) << v->process().err();
        return v;
    }

    static void key(ViewerRun& v, const std::string& keys)
    {
        std::vector<std::string> argv{"xdotool", "key", "--delay", "20", "--window", v.window()};
        std::istringstream names(keys);
        for (std::string name; names >> name;) argv.push_back(name);
        const RunResult r = runOnDisplay(v.x(), argv);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << "xdotool key " << keys << ": " << r.err;
    }

    // What the process printed on standard output after its start-up lines.
    static std::string printedSinceStartUp(ViewerRun& v)
    {
        const std::string out = v.process().out();
        const size_t end = out.find(CURVE_READ);
        return end == std::string::npos ? "" : out.substr(end + CURVE_READ.size());
    }

    // The picture once the viewer has stopped drawing after the keys.
    static Image pictureAfter(ViewerRun& v, const std::string& keys)
    {
        const uint64_t asked = v.frames().redisplays();
        key(v, keys);
        EXPECT_TRUE(v.frames().awaitRedisplays(asked + 1)) << keys << ": " << v.frames().describe();
        EXPECT_TRUE(v.frames().awaitQuiet()) << "still drawing after " << keys << ": " << v.frames().describe();
        return screenshot(v.x(), v.window());
    }

    TempDir dir_;
};

}  // namespace

// How the follower comes to look at the file: woken by the file system's
// reports of changes (and its look every half second), or by the look alone,
// as on a network file system.
struct Looking {
    const char* name;
    std::vector<std::string> environment;
};

class FollowedEitherWay : public FollowedViewer, public testing::WithParamInterface<Looking> {};

// The file grows in writes that cut numbers, lines and blank runs: each
// batch of closed frames is told with the new frame count, the limits line
// comes again whenever it changes, and at the end every picture is that of
// a viewer started on the final file.
TEST_P(FollowedEitherWay, ClosedFramesJoinTheLoopAndTheFinalPicturesAreThoseOfAFreshStart)
{
    const std::string path = dir_.file("run.dat");
    std::string bytes = HEADER + frame(0) + frame(1);
    writeFile(path, bytes);
    auto followed = start({"run.dat", "--follow"}, GetParam().environment);
    // Paused on the last frame of the loop: frame 1 of 0 and 1.
    pictureAfter(*followed, "p r Up");

    std::string more;
    for (int k = 2; k < 6; ++k) more += frame(k);
    more += "0.03 0.0 0.0 9\n";  // the trailing frame, still being written
    for (size_t at = 0; at < more.size(); at += 7) appendFile(path, more.substr(at, 7));
    bytes += more;

    const std::string finalLimits = "# Limits von |grad(Phi)*v|: 0.500000 bis 9.000000\n";
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) {
        return contains(out, "# 6 Frames\n") && contains(out, finalLimits);
    })) << followed->process().out();

    // What was told: the start-up lines, then frame counts that only grow
    // and limits lines that each differ from the one before.
    const std::string out = followed->process().out();
    const std::string startUp = expectedMessages(HEADER + frame(0) + frame(1), "run.dat");
    ASSERT_EQ(out.substr(0, startUp.size()), startUp);
    const std::string curveLines = "Steuerkurven-St\xFCtzpunkte\n";
    std::istringstream lines(out.substr(out.find(curveLines) + curveLines.size()));
    int lastCount = 2;
    std::string lastLimits = startUp.substr(startUp.find("# Limits"), startUp.find("# ...") - startUp.find("# Limits"));
    for (std::string line; std::getline(lines, line);) {
        int count = 0;
        char end = 0;
        if (std::sscanf(line.c_str(), "# %d Frame%c", &count, &end) == 2 && line == "# " + std::to_string(count) + " Frames") {
            EXPECT_GT(count, lastCount) << out;
            lastCount = count;
        } else {
            ASSERT_EQ(line.rfind("# Limits von |grad(Phi)*v|: ", 0), 0u) << "unexpected line \"" << line << "\"";
            EXPECT_NE(line + "\n", lastLimits) << "the same limits told twice";
            lastLimits = line + "\n";
        }
    }
    EXPECT_EQ(lastCount, 6);
    EXPECT_EQ(lastLimits, finalLimits);
    EXPECT_EQ(followed->process().err(), "");

    auto fresh = start({"run.dat"});
    // Paused on the last frame, the followed viewer moved on to the newest.
    EXPECT_TRUE(followed->frames().awaitQuiet());
    const Image newest = screenshot(followed->x(), followed->window());
    EXPECT_TRUE(newest == pictureAfter(*fresh, "p r Up Up Up Up Up")) << "not the newest frame, 5";
    for (const char* keys : {"r", "Down"})
        EXPECT_TRUE(pictureAfter(*followed, keys) == pictureAfter(*fresh, keys)) << "after " << keys;
}

INSTANTIATE_TEST_SUITE_P(Looks, FollowedEitherWay,
                         testing::Values(Looking{"ChangeReported", {}},
                                         Looking{"SizeLookedAtAlone", {"QUIRLWERK_FOLLOW_POLL_ONLY=1"}}),
                         [](const testing::TestParamInfo<Looking>& p) { return std::string(p.param.name); });

// Where the file system reports changes, they alone bring every change to
// the viewer, the look at the file's size put off for an hour: an append,
// the file replaced under its name, its removal and its return, each told
// as the looks tell it.
TEST_F(FollowedViewer, ChangeReportsAloneBringEveryChange)
{
    const std::string path = dir_.file("run.dat");
    writeFile(path, HEADER + frame(0));
    auto followed = start({"run.dat", "--follow"}, {"QUIRLWERK_FOLLOW_POLL_MS=3600000"});
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, "St\xFCtzpunkte\n"); }));

    appendFile(path, frame(1) + frame(2));
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, "# 3 Frames\n"); }))
        << followed->process().out();

    const std::string replaced = HEADER + frame(5) + frame(6) + frame(7) + frame(8);
    writeFile(dir_.file("next.dat"), replaced);
    ASSERT_EQ(std::rename(dir_.file("next.dat").c_str(), path.c_str()), 0);
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) {
        return contains(out, expectedMessages(replaced, "run.dat") + "# 4 Frames\n");
    })) << followed->process().out();

    ASSERT_EQ(::unlink(path.c_str()), 0);
    const std::string gone = "# Die Streakline-Datei run.dat ist verschwunden; die gelesenen Frames bleiben\n";
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string&) { return contains(followed->process().err(), gone); }))
        << followed->process().err();

    const std::string back = HEADER + frame(3) + frame(4) + frame(5);
    writeFile(path, back);
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) {
        return out.size() >= back.size() && contains(out, expectedMessages(replaced, "run.dat") + "# 4 Frames\n" +
                                                              expectedMessages(back, "run.dat") + "# 3 Frames\n");
    })) << followed->process().out();
    EXPECT_EQ(followed->process().err(),
              "# Die Streakline-Datei run.dat ist durch eine andere ersetzt worden und wird neu gelesen\n" + gone +
                  "# Die Streakline-Datei run.dat ist wieder da und wird neu gelesen\n");
}

// Two viewers follow one file, one reading it whole, one through its index
// (--on-demand, the index in a file of the test's): as the file grows in
// writes that cut its lines, and when it is replaced by another, both tell
// the same and show the same pictures, frame by frame.
TEST_F(FollowedViewer, ThroughTheIndexShowsWhatTheWholeReadingShows)
{
    const std::string path = dir_.file("run.dat");
    writeFile(path, HEADER + frame(0) + frame(1));
    auto whole = start({"run.dat", "--follow"});
    auto indexed = start({"run.dat", "--follow", "--on-demand", "--index", "run.index"});
    // Paused on the last frame of the loop, each a frame it read before the file grew.
    pictureAfter(*whole, "p r Up");
    pictureAfter(*indexed, "p r Up");

    std::string more;
    for (int k = 2; k < 6; ++k) more += frame(k);
    more += "0.03 0.0 0.0 9\n";  // the trailing frame, still being written
    for (size_t at = 0; at < more.size(); at += 7) appendFile(path, more.substr(at, 7));
    const std::string finalLimits = "# Limits von |grad(Phi)*v|: 0.500000 bis 9.000000\n";
    for (ViewerRun* v : {whole.get(), indexed.get()})
        ASSERT_TRUE(awaitOutput(v->process(), [&](const std::string& out) {
            return contains(out, "# 6 Frames\n") && contains(out, finalLimits);
        })) << v->process().out();
    const std::string startUp = expectedMessages(HEADER + frame(0) + frame(1), "run.dat");
    EXPECT_EQ(indexed->process().out().substr(0, startUp.size()), startUp);
    EXPECT_TRUE(whole->frames().awaitQuiet());
    EXPECT_TRUE(indexed->frames().awaitQuiet());
    // Both moved on to the newest frame, 5.
    EXPECT_TRUE(screenshot(whole->x(), whole->window()) == screenshot(indexed->x(), indexed->window()))
        << "the newest frame differs";
    for (const char* keys : {"Down", "Down", "Down", "r", "Up"})
        EXPECT_TRUE(pictureAfter(*whole, keys) == pictureAfter(*indexed, keys)) << "after " << keys;

    const std::string replaced = HEADER + frame(7) + frame(8) + frame(9);
    writeFile(dir_.file("next.dat"), replaced);
    ASSERT_EQ(std::rename(dir_.file("next.dat").c_str(), path.c_str()), 0);
    for (ViewerRun* v : {whole.get(), indexed.get()})
        ASSERT_TRUE(awaitOutput(v->process(), [&](const std::string& out) {
            return contains(out, expectedMessages(replaced, "run.dat") + "# 3 Frames\n");
        })) << v->process().out();
    EXPECT_TRUE(whole->frames().awaitQuiet());
    EXPECT_TRUE(indexed->frames().awaitQuiet());
    for (const char* keys : {"r", "Up", "Up", "Down"})
        EXPECT_TRUE(pictureAfter(*whole, keys) == pictureAfter(*indexed, keys)) << "after the file was replaced, " << keys;
    EXPECT_EQ(indexed->process().err(), whole->process().err());
    EXPECT_EQ(whole->process().err(),
              "# Die Streakline-Datei run.dat ist durch eine andere ersetzt worden und wird neu gelesen\n");
}

// A large append is read while the pictures go on: the reading is held in
// its middle (between its two passes) and the viewer keeps drawing.
TEST_F(FollowedViewer, PicturesKeepComingWhileALargeAppendIsRead)
{
    const std::string path = dir_.file("run.dat");
    writeFile(path, HEADER + frame(0));
    const std::string hold = dir_.file("hold");
    writeFile(hold, "");
    auto followed = start({"run.dat", "--follow"}, {"QUIRLWERK_FOLLOW_HOLD=" + hold});
    std::string more;
    for (int k = 1; k < 20000; ++k) more += frame(k % 7);
    appendFile(path, more);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (::access((hold + ".reached").c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(::access((hold + ".reached").c_str(), F_OK), 0) << "the reading never came to its middle";
    const uint64_t from = followed->frames().swaps();
    EXPECT_TRUE(followed->frames().awaitSwaps(from + 20)) << "no pictures while the append is read: "
                                                          << followed->frames().describe();
    ::unlink(hold.c_str());
    EXPECT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, "# 20000 Frames\n"); }))
        << followed->process().out();
}

// A file that is not there yet: one line on standard error, the control
// curve read as always, and the file read when it comes.
TEST_F(FollowedViewer, AFileNotThereYetIsWaitedForAndReadWhenItComes)
{
    auto followed = start({"later.dat", "--follow"});
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, "St\xFCtzpunkte\n"); }));
    EXPECT_EQ(followed->process().err(), "# Warte auf die Streakline-Datei later.dat: es gibt sie noch nicht\n");
    const std::string bytes = HEADER + frame(0) + frame(1);
    writeFile(dir_.file("later.dat"), bytes);
    EXPECT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) {
        return contains(out, expectedMessages(bytes, "later.dat") + "# 2 Frames\n");
    })) << followed->process().out();
    EXPECT_TRUE(followed->process().running());
}

// --- started before its file ------------------------------------------------------------

namespace {

// Six frames of one point each, frame k's at x = (k - 3) * 0.006 below the
// lid, all of the value 0.5: blue on the file's own scale, green on --range
// 0 1.  A time step of 0.2 s: --realtime plays 5 frames a second.
const std::string ROW_HEADER = "# dt: 0.2 T: -2\n";
const int ROW_FRAMES = 6;
const double ROW_Y = 0.03, ROW_Z = 0.05;
double rowX(int k)
{
    return (k - 3) * 0.006;
}
std::string rowFrames(int from, int to)
{
    std::string s;
    char line[96];
    for (int k = from; k < to; ++k) {
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f 0.5\n\n\n", rowX(k), ROW_Y, ROW_Z);
        s += line;
    }
    return s;
}

// A point of colour (r, g, b), each 0 or 1, seen through the lid (white at alpha 0.2 over it).
bool pointOfColour(const Image& img, Pixel p, int r, int g, int b)
{
    if (p.x < 0 || p.y < 0 || p.x >= img.width || p.y >= img.height) return false;
    auto near = [](int got, int full) { return std::abs(got - (51 + full * 204)) <= 4; };
    return near(img.at(p.x, p.y, 0), r) && near(img.at(p.x, p.y, 1), g) && near(img.at(p.x, p.y, 2), b);
}

// The frame whose point shows in that colour: -1 for none, -2 for several.
int rowFrameShown(const Image& img, int r, int g, int b)
{
    int shown = -1;
    for (int k = 0; k < ROW_FRAMES; ++k)
        if (pointOfColour(img, projectToWindow(rowX(k), ROW_Y, ROW_Z, View{}, 450, 550), r, g, b))
            shown = shown == -1 ? k : -2;
    return shown;
}

// The frame each picture of a trace drew (its first point's x), in order;
// pictures without a point are left out.
std::vector<int> framesTraced(const std::string& trace)
{
    RunOptions o;
    const RunResult dump = runProcess({"apitrace", "dump", "--call-nos=no", "--arg-names=no", trace}, o);
    EXPECT_EQ(dump.exitStatus, 0) << dump.err;
    std::vector<int> shown;
    bool inPoints = false, pictureHasPoint = false;
    std::istringstream calls(dump.out);
    for (std::string call; std::getline(calls, call);) {
        if (call.rfind("glBegin(GL_POINTS)", 0) == 0) {
            inPoints = true;
        } else if (inPoints && call.rfind("glVertex3f(", 0) == 0 && !pictureHasPoint) {
            shown.push_back(static_cast<int>(std::lround(std::stod(call.substr(11)) / 0.006 + 3)));
            pictureHasPoint = true;
        } else if (call.rfind("glXSwapBuffers", 0) == 0) {
            inPoints = pictureHasPoint = false;
        }
    }
    return shown;
}

enum class StartState { noFile, emptyFile, headerOnly };

struct StartCase {
    const char* name;
    StartState state;
    std::vector<std::string> options;  // besides --follow
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

std::vector<StartCase> startCases()
{
    const struct {
        const char* name;
        StartState state;
    } states[] = {{"NoFile", StartState::noFile}, {"EmptyFile", StartState::emptyFile},
                  {"HeaderOnly", StartState::headerOnly}};
    const struct {
        const char* name;
        std::vector<std::string> options;
    } options[] = {{"Fps", {"--fps", "5"}},   {"Realtime", {"--realtime"}},   {"Frame", {"--frame", "3"}},
                   {"Paused", {"--paused"}}, {"Range", {"--range", "0", "1"}}};
    std::vector<StartCase> cases;
    static std::vector<std::string> names;
    names.reserve(std::size(states) * std::size(options));
    for (const auto& s : states)
        for (const auto& o : options) {
            names.push_back(std::string(s.name) + o.name);
            cases.push_back({names.back().c_str(), s.state, o.options});
        }
    return cases;
}

class StartedBeforeItsFile : public FollowedViewer, public testing::WithParamInterface<StartCase> {
protected:
    bool has(const std::string& option) const
    {
        const auto& o = GetParam().options;
        return std::find(o.begin(), o.end(), option) != o.end();
    }

    // Pictures shown while the viewer plays for at least `span`, against the
    // most that fps a second allow in the time that really passed (a slow
    // machine only draws fewer).
    static void expectAtMost(ViewerRun& v, double fps, std::chrono::milliseconds span, const std::string& what)
    {
        const auto begin = std::chrono::steady_clock::now();
        const uint64_t before = v.frames().swaps();
        while (std::chrono::steady_clock::now() - begin < span) std::this_thread::sleep_for(20ms);
        const uint64_t after = v.frames().swaps();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        EXPECT_LE(static_cast<double>(after - before), fps * seconds + 3)
            << what << ": " << after - before << " pictures in " << seconds << " s";
    }
};

}  // namespace

// The viewer started before its file, with each option: while there is no
// header it draws nothing of its own accord; from the header on every
// option holds as on a file that was there at start-up: the pace, the
// pause, the colour range, and --frame, waited for at frame 0 until the
// loop holds it.
TEST_P(StartedBeforeItsFile, EveryOptionHoldsOnceTheFileComes)
{
    const StartCase& c = GetParam();
    const std::string path = dir_.file("run.dat");
    if (c.state == StartState::emptyFile) writeFile(path, "");
    if (c.state == StartState::headerOnly) writeFile(path, ROW_HEADER);
    const std::string trace = dir_.file("run.trace");
    std::vector<std::string> arguments{"run.dat", "--follow"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const bool traced = has("--frame");
    auto v = std::make_unique<ViewerRun>(dir_.path(), arguments, std::vector<std::string>{},
                                         traced ? std::vector<std::string>{"apitrace", "trace", "--api", "gl", "-o", trace}
                                                : std::vector<std::string>{});
    ASSERT_FALSE(v->window().empty()) << v->process().err();
    const FrameCounts& frames = v->frames();
    const bool pacedAlready = c.state == StartState::headerOnly && (has("--fps") || has("--realtime"));
    const bool stillAlready = c.state != StartState::headerOnly || has("--frame") || has("--paused");

    // Waiting: nothing drawn but what the window system asks for, or
    // frame 0 played at the pace asked for.
    if (stillAlready) {
        EXPECT_TRUE(frames.awaitQuiet()) << "drawing while waiting: " << frames.describe();
    }
    if (pacedAlready) expectAtMost(*v, 5, 1500ms, "frame 0 of the header alone");

    // The first two frames come whole (a file put in place, or appended to
    // a header), then four more.
    if (c.state == StartState::headerOnly) {
        appendFile(path, rowFrames(0, 2));
    } else {
        writeFile(dir_.file("run.new"), ROW_HEADER + rowFrames(0, 2));
        ASSERT_EQ(std::rename(dir_.file("run.new").c_str(), path.c_str()), 0);
    }
    ASSERT_TRUE(awaitOutput(v->process(), [](const std::string& out) { return contains(out, "# 2 Frames\n"); }))
        << v->process().out();
    if (has("--frame")) {
        EXPECT_TRUE(frames.awaitQuiet()) << "frame 3 is not there yet: " << frames.describe();
        EXPECT_EQ(rowFrameShown(screenshot(v->x(), v->window()), 0, 0, 1), 0) << "not waiting at frame 0";
    }
    appendFile(path, rowFrames(2, ROW_FRAMES));
    ASSERT_TRUE(awaitOutput(v->process(), [](const std::string& out) { return contains(out, "# 6 Frames\n"); }))
        << v->process().out();

    if (has("--fps") || has("--realtime")) {
        EXPECT_TRUE(frames.awaitSwaps(frames.swaps() + 3)) << "not playing: " << frames.describe();
        expectAtMost(*v, 5, 2000ms, c.name);
        key(*v, "p");
        EXPECT_TRUE(frames.awaitQuiet()) << "p did not pause: " << frames.describe();
    } else if (has("--paused")) {
        EXPECT_TRUE(frames.awaitQuiet()) << "--paused plays: " << frames.describe();
        // Paused on frame 0 of a header alone, the last of its loop, the
        // viewer moves on to the newest frame as the README has it; where the
        // first frames came with the header, frame 0 stays.
        const int want = c.state == StartState::headerOnly ? ROW_FRAMES - 1 : 0;
        EXPECT_EQ(rowFrameShown(screenshot(v->x(), v->window()), 0, 0, 1), want);
    } else if (has("--range")) {
        // 0.5 on the scale from 0 to 1 is green; on the file's own limits
        // (0.5 to 0.5) it would be blue.
        EXPECT_TRUE(frames.awaitSwaps(frames.swaps() + 10)) << "not playing: " << frames.describe();
        bool green = false;
        for (int tries = 0; tries < 100 && !green; ++tries)
            green = rowFrameShown(screenshot(v->x(), v->window()), 0, 1, 0) >= 0;
        EXPECT_TRUE(green) << "no point coloured on the range 0 to 1";
    } else if (traced) {
        EXPECT_TRUE(frames.awaitSwaps(frames.swaps() + 10)) << "not playing from frame 3: " << frames.describe();
        runOnDisplay(v->x(), {"xdotool", "key", "--window", v->window(), "q"});
        const RunResult end = v->process().wait(60s);
        ASSERT_EQ(end.exitStatus, 0) << end.err;
        const std::vector<int> shown = framesTraced(trace);
        const auto moved = std::find_if(shown.begin(), shown.end(), [](int k) { return k != 0; });
        ASSERT_NE(moved, shown.end()) << "never left frame 0";
        EXPECT_EQ(*moved, 3) << "the first frame after the wait";
        for (auto k = moved + 1; k != shown.end(); ++k) {
            EXPECT_TRUE(*k == *(k - 1) || *k == (*(k - 1) + 1) % ROW_FRAMES)
                << "picture " << (k - shown.begin()) << " shows frame " << *k << " after " << *(k - 1);
        }
        EXPECT_GE(shown.end() - moved, 6) << "it did not play on";
    }
}

INSTANTIATE_TEST_SUITE_P(StatesAndOptions, StartedBeforeItsFile, testing::ValuesIn(startCases()),
                         [](const testing::TestParamInfo<StartCase>& p) { return std::string(p.param.name); });

// Under --follow, a frame step or p ends the wait for --frame: when the
// frame named comes, the user's frame stays, or the frames go on playing.
TEST_F(FollowedViewer, AKeyEndsTheWaitForTheFrameNamed)
{
    const std::string path = dir_.file("run.dat");
    for (const char* keys : {"Up", "p"}) {
        writeFile(path, ROW_HEADER + rowFrames(0, 3));
        auto v = start({"run.dat", "--follow", "--frame", "5", "--paused"});
        EXPECT_TRUE(v->frames().awaitQuiet()) << v->frames().describe();
        key(*v, keys);
        appendFile(path, rowFrames(3, ROW_FRAMES));
        ASSERT_TRUE(awaitOutput(v->process(), [](const std::string& out) { return contains(out, "# 6 Frames\n"); }));
        if (std::string(keys) == "Up") {
            // Frame 1, paused, which is not the last of the loop.
            EXPECT_TRUE(v->frames().awaitQuiet()) << keys << ": " << v->frames().describe();
            EXPECT_EQ(rowFrameShown(screenshot(v->x(), v->window()), 0, 0, 1), 1) << "Up did not end the wait";
        } else {
            const uint64_t from = v->frames().swaps();
            EXPECT_TRUE(v->frames().awaitSwaps(from + 20)) << "p did not end the wait: " << v->frames().describe();
        }
    }
}

// A pipe or a device has no size to watch: refused, as a bad option is.
TEST_F(FollowedViewer, WhatIsNoRegularFileIsRefused)
{
    ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0600), 0);
    RunOptions o;
    o.workingDirectory = dir_.path();
    o.environment = {"DISPLAY="};
    const RunResult r = runProcess({QUIRLWERK_BINARY, "fifo", "--follow"}, o);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1),
              "# Fehler: --follow folgt nur gew\xF6hnlichen Dateien, und fifo ist keine\n");
}

// Where the user stays as the loop grows: playing it just grows; paused on
// the last frame of the loop (frame 0 while there is no separator yet), the
// newest is shown; a reading from the start keeps a frame that still exists.
TEST(FollowedFrames, TheUserStaysWhereTheyWereOrWatchesTheNewest)
{
    struct Case {
        const char* name;
        int current, before, after;
        bool paused, reread;
        int shown;
    };
    const Case cases[] = {
        {"playing", 3, 5, 8, false, false, 3},
        {"paused in the middle", 2, 5, 8, true, false, 2},
        {"paused on the last", 4, 5, 8, true, false, 7},
        {"paused on the last, one frame came", 4, 5, 6, true, false, 5},
        {"paused on the trailing frame", 5, 5, 8, true, false, 5},
        {"paused with no separator yet", 0, 0, 3, true, false, 2},
        {"paused on the last, only points came", 4, 5, 5, true, false, 4},
        {"read again, frame still there", 3, 9, 4, false, true, 3},
        {"read again, trailing frame still there", 4, 9, 4, true, true, 4},
        {"read again, frame gone", 6, 9, 4, true, true, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameAfterTakingIn(c.current, c.before, c.after, c.paused, c.reread), c.shown) << c.name;
}

// Points that come only to the frame still being written join no loop: no
// "# N Frames" line for them, only the limits line where they widen the
// limits; the frame count is told once the frame is closed.
TEST_F(FollowedViewer, PointsOfTheFrameStillBeingWrittenAreToldOnlyByTheLimits)
{
    const std::string path = dir_.file("run.dat");
    writeFile(path, HEADER + frame(0) + frame(1));
    auto followed = start({"run.dat", "--follow"});
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, CURVE_READ); }));
    const std::string limits50 = "# Limits von |grad(Phi)*v|: 0.500000 bis 50.000000\n";
    const std::string limits60 = "# Limits von |grad(Phi)*v|: 0.500000 bis 60.000000\n";
    appendFile(path, "0.03 0.0 0.0 50\n");
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) { return contains(out, limits50); }))
        << followed->process().out();
    appendFile(path, "0.03 0.01 0.0 60\n");
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) { return contains(out, limits60); }))
        << followed->process().out();
    appendFile(path, "\n\n");
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, "# 3 Frames\n"); }))
        << followed->process().out();
    EXPECT_EQ(printedSinceStartUp(*followed), limits50 + limits60 + "# 3 Frames\n");
    EXPECT_EQ(followed->process().err(), "");
}

// A file that goes keeps its frames; when it comes back it is read again,
// and each time it goes or comes back again it is told again, on standard
// error, with the reading's lines on standard output.
TEST_F(FollowedViewer, AFileThatGoesComesBackAndGoesAgainIsToldEachTime)
{
    const std::string path = dir_.file("run.dat");
    writeFile(path, HEADER + frame(0) + frame(1));
    auto followed = start({"run.dat", "--follow"});
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, CURVE_READ); }));
    const std::string gone = "# Die Streakline-Datei run.dat ist verschwunden; die gelesenen Frames bleiben\n";
    const std::string back = "# Die Streakline-Datei run.dat ist wieder da und wird neu gelesen\n";
    auto errors = [&](size_t wanted, const std::string& notice) {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (occurrences(followed->process().err(), notice) < wanted && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        return occurrences(followed->process().err(), notice) >= wanted;
    };
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(errors(1, gone)) << followed->process().err();
    const std::string again = HEADER + frame(0) + frame(1) + frame(2);
    replaceFile(path, again);
    ASSERT_TRUE(errors(1, back)) << followed->process().err();
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(errors(2, gone)) << followed->process().err();
    replaceFile(path, HEADER + frame(3));
    ASSERT_TRUE(errors(2, back)) << followed->process().err();
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) {
        return contains(out, expectedMessages(HEADER + frame(3), "run.dat") + "# 1 Frames\n");
    })) << followed->process().out();
    EXPECT_EQ(followed->process().err(), gone + back + gone + back);
    EXPECT_EQ(printedSinceStartUp(*followed),
              expectedMessages(again, "run.dat") + "# 3 Frames\n" + expectedMessages(HEADER + frame(3), "run.dat") +
                  "# 1 Frames\n");
    EXPECT_TRUE(followed->process().running());
}

// With --fast-draw, a file replaced by another whose frames hold as many
// points, with the same limits, in other places: the pictures are those of
// the new file, not the vertex arrays made of the old one.
TEST_F(FollowedViewer, AReplacedFileUnderFastDrawShowsTheNewFilesPoints)
{
    const std::string path = dir_.file("run.dat");
    const std::string before = HEADER + "0.01 0.01 0.02 0.5\n0.02 0.01 0.02 1.5\n\n0.0 0.02 -0.02 1\n\n\n";
    const std::string after = HEADER + "-0.02 -0.01 0.0 1.5\n-0.01 -0.02 0.01 0.5\n\n0.03 0.0 0.01 1\n\n\n";
    writeFile(path, before);
    auto followed = start({"run.dat", "--follow", "--fast-draw"});
    const Image old = pictureAfter(*followed, "p r");
    replaceFile(path, after);
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) {
        return contains(out, expectedMessages(after, "run.dat") + "# 1 Frames\n");
    })) << followed->process().out();
    const Image replaced = pictureAfter(*followed, "r");
    writeFile(dir_.file("fresh.dat"), after);
    auto fresh = start({"fresh.dat", "--fast-draw"});
    EXPECT_EQ(difference(pictureAfter(*fresh, "p r"), replaced), "") << "the replaced file against a fresh start on it";
    EXPECT_NE(difference(old, replaced), "") << "the two files show the same picture: the test shows nothing";
}

// The viewer takes in what the follower read by a GLUT timer: it asks for
// it again and again, never more than a tenth of a second on, so that
// frames read join the loop at once (the timers asked for are counted by
// the preload that counts the pictures, not timed).
TEST_F(FollowedViewer, WhatTheFollowerReadIsLookedForEveryTenthOfASecondAtLeast)
{
    writeFile(dir_.file("run.dat"), HEADER + frame(0));
    auto followed = start({"run.dat", "--follow"});
    ASSERT_TRUE(followed->frames().awaitTimers(5)) << followed->frames().describe();
    const std::vector<unsigned> delays = followed->frames().timerDelaysFrom(0);
    ASSERT_FALSE(delays.empty());
    EXPECT_LE(*std::max_element(delays.begin(), delays.end()), 100u) << "ms to the next look for the follower's frames";
}

// A file read again from the start is warned of as a file of its own: its
// points outside the vessel are counted afresh, not added to the old file's.
TEST_F(FollowedViewer, AFileReadAgainIsWarnedOfByItsOwnPoints)
{
    auto outside = [](int out, const std::string& of, const char* farthest) {
        return "# Warnung: " + std::to_string(out) + " von " + of + " Punkten liegt au\xDF" "erhalb des Beh\xE4lters "
               "(Radius 0.05 um die z-Achse, z von -0.06 bis 0.06); die Punkte reichen bis zum Abstand " +
               farthest + " von der Achse und bis |z| = 0.01. Sind die Koordinaten in anderen Einheiten als "
               "Metern, etwa in Millimetern?\n";
    };
    const std::string path = dir_.file("run.dat");
    writeFile(path, HEADER + "0.2 0 0.01 1\n0.01 0 0 2\n\n\n");
    auto followed = start({"run.dat", "--follow"});
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, CURVE_READ); }));
    replaceFile(path, HEADER + "0.3 0 0.01 1\n0.01 0 0 2\n0.02 0 0 3\n\n\n");
    const std::string again = outside(1, "3", "0.3");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!contains(followed->process().err(), again) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(followed->process().err(),
              outside(1, "2", "0.2") +
                  "# Die Streakline-Datei run.dat ist durch eine andere ersetzt worden und wird neu gelesen\n" + again);
}

// A run started again begins its file anew: cut to nothing, the viewer
// waits for the new header, and once the new frames come it shows frame 0
// of them, wherever it was paused before.
TEST_F(FollowedViewer, AFileBegunAnewIsShownFromItsFirstFrame)
{
    const std::string path = dir_.file("run.dat");
    std::string frames;
    for (int k = 0; k < 6; ++k) frames += frame(k);
    writeFile(path, HEADER + frames);
    auto followed = start({"run.dat", "--follow"});
    const Image third = pictureAfter(*followed, "p r Up Up Up");
    writeFile(path, "");
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!contains(followed->process().err(), "ihre Kopfzeile ist noch nicht ganz geschrieben") &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(contains(followed->process().err(), "ihre Kopfzeile ist noch nicht ganz geschrieben"))
        << followed->process().err();
    appendFile(path, HEADER + frames);
    ASSERT_TRUE(awaitOutput(followed->process(), [&](const std::string& out) {
        return occurrences(out, expectedMessages(HEADER + frames, "run.dat")) == 2 && contains(out, "# 6 Frames\n");
    })) << followed->process().out();
    EXPECT_TRUE(followed->frames().awaitQuiet()) << followed->frames().describe();
    const Image again = screenshot(followed->x(), followed->window());
    writeFile(dir_.file("fresh.dat"), HEADER + frames);
    auto fresh = start({"fresh.dat"});
    EXPECT_EQ(difference(pictureAfter(*fresh, "p r"), again), "") << "not frame 0 of the file begun anew";
    EXPECT_NE(difference(third, again), "") << "frames 0 and 3 look alike: the test shows nothing";
}

// The frame --frame waits for is shown as soon as the loop holds it: the
// frames come one at a time, and the paused viewer stays at frame 0 until
// frame 3 is closed, then shows frame 3 (blue: every value is 0.5).
TEST_F(FollowedViewer, TheFrameWaitedForIsShownOnceTheLoopHoldsIt)
{
    const std::string path = dir_.file("run.dat");
    writeFile(path, ROW_HEADER + rowFrames(0, 3));
    auto followed = start({"run.dat", "--follow", "--frame", "3", "--paused"});
    const Image waiting = pictureAfter(*followed, "space space");
    EXPECT_EQ(rowFrameShown(waiting, 0, 0, 1), 0) << "while the loop holds frames 0 to 2";
    appendFile(path, rowFrames(3, 4));
    ASSERT_TRUE(awaitOutput(followed->process(), [](const std::string& out) { return contains(out, "# 4 Frames\n"); }))
        << followed->process().out();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    Image shown;
    do {
        shown = screenshot(followed->x(), followed->window());
        if (rowFrameShown(shown, 0, 0, 1) == 3) break;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(rowFrameShown(shown, 0, 0, 1), 3) << "once the loop holds frames 0 to 3";
    EXPECT_TRUE(followed->frames().awaitQuiet()) << "--paused, yet playing: " << followed->frames().describe();
}

// A file begun anew has no header for a while: the viewer, playing before,
// draws nothing of its own accord until the header comes, then plays on.
TEST_F(FollowedViewer, AFileBegunAnewHoldsThePicturesUntilItsHeaderComes)
{
    const std::string path = dir_.file("run.dat");
    writeFile(path, ROW_HEADER + rowFrames(0, ROW_FRAMES));
    auto followed = start({"run.dat", "--follow"});
    ASSERT_TRUE(followed->frames().awaitSwaps(3)) << followed->frames().describe();
    writeFile(path, "");
    const std::string noHeader = "ihre Kopfzeile ist noch nicht ganz geschrieben";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!contains(followed->process().err(), noHeader) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(contains(followed->process().err(), noHeader)) << followed->process().err();
    EXPECT_TRUE(followed->frames().awaitQuiet()) << "still drawing without a header: " << followed->frames().describe();
    appendFile(path, ROW_HEADER + rowFrames(0, ROW_FRAMES));
    const uint64_t held = followed->frames().swaps();
    EXPECT_TRUE(followed->frames().awaitSwaps(held + 10)) << "not playing once the header came: "
                                                          << followed->frames().describe();
}
