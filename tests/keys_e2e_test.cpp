// The viewer's --keys and --frame as its users meet them: the real viewer on
// its own X server, steered by real X input (xdotool).  Which frame it shows
// after each jump is read from screenshots of a file whose frames each hold
// one point at a place of its own; each saved PNG is held against the
// picture its printed command makes, run through the shell in the same
// folder; values are read with the pointer over points whose window position
// a model of the view predicts; --frame is read from the GL calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const int WIDTH = 450, HEIGHT = 550;  // the viewer's window as it opens, pixels

// Where a scene point lands in the window the viewer opens with.
Pixel project(double px, double py, double pz, const View& v = {}, int width = WIDTH, int height = HEIGHT)
{
    return projectToWindow(px, py, pz, v, width, height);
}

// --- the files ---------------------------------------------------------------------

// 25 frames of one point each; frame k's point lies at x = (k - 12) * 0.003,
// just below the vessel's lid and clear of the stirrer, about 8 pixels from
// its neighbours.  All values are equal, so every point is blue.  Frame 25
// is the empty trailing one.
const int ROW_FRAMES = 25;
double rowX(int k)
{
    return (k - 12) * 0.003;
}
const double ROW_Y = 0.03, ROW_Z = 0.05;

std::string rowFile()
{
    std::string s = "# dt: 0.1 T: -2.0\n";
    char line[96];
    for (int k = 0; k < ROW_FRAMES; ++k) {
        std::snprintf(line, sizeof line, "%.3f %.3f %.3f 0.5\n\n\n", rowX(k), ROW_Y, ROW_Z);
        s += line;
    }
    return s;
}

// Six frames of four streaklines each, values from 0 to 2.5 and some
// without; the first streak starts at the origin in every frame.  A fifth
// number on each line, for --column 5: the distance from the axis, scaled.
std::string sceneFile()
{
    std::string s = "# dt: 0.15 T: -1.3\n";
    char line[128];
    for (int k = 0; k < 6; ++k) {
        for (int streak = 0; streak < 4; ++streak) {
            for (int i = 0; i < 9; ++i) {
                const double a = streak * 1.57 + i * 0.3 + k * 0.2, r = 0.005 * i;
                const double value =
                    i == 4 && streak == 2 ? -1.0 : 0.1 * (i + 2 * streak + k) * (streak == 1 ? 0.5 : 1);
                std::snprintf(line, sizeof line, "%.5f %.5f %.5f %.4f %.4f\n", r * std::cos(a), r * std::sin(a),
                              -0.04 + 0.01 * i + 0.002 * streak, value, 100 * r);
                s += line;
            }
            s += "\n";
        }
        s += "\n";
    }
    return s;
}

// Three equal frames: two points on the vessel's axis, at the window's centre
// in the start-up view, the second nearer the eye, and two off it.  Values
// from 0.25 to 2.25, so that the third point, 1.25, is green.
const double C_X = 0.03, C_Y = -0.02, C_Z = 0.05;
std::string axisFile()
{
    std::string s = "# dt: 0.1 T: -2.0\n";
    for (int k = 0; k < 3; ++k)
        s += "0 0 -0.01 0.25\n\n0 0 0.01 0.75\n\n0.03 -0.02 0.05 1.25\n\n-0.03 -0.03 0.05 2.25\n\n\n";
    return s;
}

// --- pictures ------------------------------------------------------------------------

bool isBluePoint(const Image& img, Pixel p)
{
    if (p.x < 0 || p.y < 0 || p.x >= img.width || p.y >= img.height) return false;
    // Blue (0, 0, 1) seen through the lid: white at alpha 0.2 over it.
    return std::abs(img.at(p.x, p.y, 0) - 51) <= 4 && std::abs(img.at(p.x, p.y, 1) - 51) <= 4 &&
           std::abs(img.at(p.x, p.y, 2) - 255) <= 4;
}

// The frame of the row file shown: -1 for none (the trailing frame), -2
// when several points show.
int rowFrame(const Image& img)
{
    int shown = -1;
    for (int k = 0; k < ROW_FRAMES; ++k)
        if (isBluePoint(img, project(rowX(k), ROW_Y, ROW_Z))) shown = shown == -1 ? k : -2;
    return shown;
}

// Dark pixels of text in the upper-left corner, where the typed digits show.
bool digitsShown(const Image& img)
{
    for (int y = 2; y < 22; ++y)
        for (int x = 2; x < 120; ++x)
            if (img.at(x, y, 0) < 80 && img.at(x, y, 1) < 80 && img.at(x, y, 2) < 80) return true;
    return false;
}

bool isBlack(const Image& img, Pixel p)
{
    return !img.empty() && img.at(p.x, p.y, 0) < 30 && img.at(p.x, p.y, 1) < 30 && img.at(p.x, p.y, 2) < 30;
}

std::string frameFile(int frame)
{
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05d.png", frame);
    return name;
}

// --- the viewer ----------------------------------------------------------------------

class Keys : public testing::Test {
protected:
    // The viewer on the file with the options, in folder (the test's own by default).
    void start(const std::string& fileText, const std::vector<std::string>& options, const std::string& folder = "")
    {
        folder_ = folder.empty() ? dir_.path() : folder;
        writeFile(folder_ + "/streaks.dat", fileText);
        writeFile(folder_ + "/kurve.dat", "0 0\n0.6 0.02\n1.3 -0.01\n");
        std::vector<std::string> arguments{"streaks.dat"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        viewer_ = std::make_unique<ViewerRun>(folder_, arguments);
        ASSERT_FALSE(viewer_->window().empty()) << viewer_->process().err();
    }

    Image shot() { return screenshot(viewer_->x(), viewer_->window()); }

    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        const RunResult r = runOnDisplay(viewer_->x(), args);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    }

    // Presses the keys, xdotool names separated by blanks, in turn.
    void key(const std::string& keys)
    {
        std::vector<std::string> args{"key", "--window", viewer_->window()};
        std::istringstream names(keys);
        for (std::string name; names >> name;) args.push_back(name);
        xdotool(args);
    }

    // Presses a key with the pointer at (x, y) in the window.  A key that
    // xdotool sends to a window that has not the focus says the pointer is
    // at (1, 1); this one goes through the X server's own input to the
    // focused window, and the event carries the pointer's position.
    void keyAtPointer(const std::string& name, int x, int y)
    {
        xdotool({"windowfocus", "--sync", viewer_->window()});
        xdotool({"mousemove", "--window", viewer_->window(), "--sync", std::to_string(x), std::to_string(y)});
        xdotool({"key", name});
    }

    // Waits until the screenshot satisfies the condition; the last one tried.
    Image waitFor(const std::function<bool(const Image&)>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        Image img;
        do {
            img = shot();
            if (!img.empty() && condition(img)) return img;
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return img;
    }

    const FrameCounts& frames() { return viewer_->frames(); }

    testing::AssertionResult stopped()
    {
        if (frames().awaitQuiet()) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "still drawing or asking for pictures after 60 s: " << frames().describe();
    }

    testing::AssertionResult playing()
    {
        const uint64_t from = frames().swaps();
        if (frames().awaitSwaps(from + 10)) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "no 10 pictures after " << from << " within 60 s: " << frames().describe();
    }

    // Presses the keys and returns the screenshot once the viewer has drawn
    // their picture and stands still.
    Image afterKeys(const std::string& keys)
    {
        const uint64_t asked = frames().redisplays();
        key(keys);
        EXPECT_TRUE(frames().awaitRedisplays(asked + 1)) << keys << " asked for no picture: " << frames().describe();
        EXPECT_TRUE(stopped()) << "after " << keys;
        return shot();
    }

    // The next line of standard output after the first `lines` lines,
    // waiting for it; empty after a minute.
    std::string outputLine(size_t lines)
    {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        do {
            std::istringstream out(viewer_->process().out());
            std::string line;
            size_t n = 0;
            while (std::getline(out, line))
                if (!out.eof() && n++ == lines) return line;  // a complete line, flushed at once
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return "";
    }

    size_t outputLines()
    {
        const std::string out = viewer_->process().out();
        return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
    }

    struct Saved {
        std::string name;     // of the PNG
        std::string command;  // the export's command line
        std::string reopen;   // the viewer's command line that opens the view again
        Image png;
    };

    // Presses s and reads the three lines it prints and the PNG.
    Saved save()
    {
        const size_t before = outputLines();
        key("s");
        Saved s;
        const std::string named = outputLine(before);
        const std::string prefix = "# Bild gespeichert: ";
        EXPECT_EQ(named.substr(0, prefix.size()), prefix) << viewer_->process().err();
        s.name = named.substr(std::min(prefix.size(), named.size()));
        s.command = outputLine(before + 1);
        s.reopen = outputLine(before + 2);
        s.png = readPng(folder_ + "/" + s.name);
        return s;
    }

    // Runs the saved command in the viewer's folder, as a user would paste it.
    Image exportOf(const Saved& s, int frame)
    {
        RunOptions o;
        o.workingDirectory = folder_;
        o.environment = {viewer_->x().environment()};
        const RunResult r = runProcess({"sh", "-c", s.command}, o);
        EXPECT_TRUE(r.exited && r.exitStatus == 0) << s.command << "\n" << r.out << r.err;
        return readPng(folder_ + "/" + s.name.substr(0, s.name.size() - 4) + "/" + frameFile(frame));
    }

    // The picture of a viewer started in the viewer's folder by a shell
    // command line ("$1" is the viewer), once it stands still.
    Image reopened(const std::string& command)
    {
        ViewerRun again(folder_, {}, {}, {"sh", "-c", command, "sh"});
        if (again.window().empty()) {
            ADD_FAILURE() << command << ": no window\n" << again.process().err();
            return {};
        }
        EXPECT_TRUE(again.frames().awaitSwaps(1)) << command;
        EXPECT_TRUE(again.frames().awaitQuiet()) << command << ": plays, not paused: " << again.frames().describe();
        const Image picture = screenshot(again.x(), again.window());
        runOnDisplay(again.x(), {"xdotool", "key", "--window", again.window(), "q"});
        const RunResult end = again.process().wait(60s);
        EXPECT_TRUE(end.exited && end.exitStatus == 0) << command << "\n" << end.err;
        EXPECT_EQ(end.err, "") << command;
        return picture;
    }

    TempDir dir_;
    std::string folder_;
    std::unique_ptr<ViewerRun> viewer_;
};

}  // namespace

// --- jumps ---------------------------------------------------------------------------

TEST_F(Keys, HomeEndAndPageKeysJumpWithinTheLoopAndPause)
{
    start(rowFile(), {"--keys"});
    EXPECT_TRUE(playing());
    const struct {
        const char* keys;
        int frame;
    } jumps[] = {
        {"Home", 0}, {"End", 24}, {"Next", 9}, {"Next", 19}, {"Next", 4}, {"Prior", 19},
        {"Prior", 9}, {"Prior", 24}, {"Up", 0}, {"Down", -1} /* the trailing frame */, {"Next", 10},
    };
    for (const auto& j : jumps) {
        const Image img = afterKeys(j.keys);
        EXPECT_EQ(rowFrame(img), j.frame) << j.keys;
    }
    // A jump made while playing pauses at once.
    key("p");
    EXPECT_TRUE(playing());
    EXPECT_EQ(rowFrame(afterKeys("End")), 24);
}

TEST_F(Keys, DigitsShowWhileTypedAndEnterGoesToTheirFrame)
{
    start(rowFile(), {"--keys"});
    Image img = afterKeys("Home");
    ASSERT_EQ(rowFrame(img), 0);
    EXPECT_FALSE(digitsShown(img)) << "digits shown before any are typed";

    img = afterKeys("1 3");
    EXPECT_TRUE(digitsShown(img)) << "the digits typed do not show";
    EXPECT_EQ(rowFrame(img), 0) << "digits alone jump";
    img = afterKeys("Return");
    EXPECT_FALSE(digitsShown(img)) << "the digits stay after Enter";
    EXPECT_EQ(rowFrame(img), 13);

    EXPECT_EQ(rowFrame(afterKeys("1 7 BackSpace 2 Return")), 12);
    EXPECT_EQ(rowFrame(afterKeys("9 9 Return")), 24) << "a number past the end goes to the last frame";
    EXPECT_EQ(rowFrame(afterKeys("Return")), 24) << "Enter alone does something";
    EXPECT_EQ(rowFrame(afterKeys("0 0 5 Return")), 5);

    // Another key ends the entry and does its own: p plays again.
    img = afterKeys("2");
    EXPECT_TRUE(digitsShown(img));
    key("p");
    EXPECT_TRUE(playing()) << "p during an entry does not play";
    EXPECT_FALSE(digitsShown(waitFor([](const Image& i) { return !digitsShown(i); })));
    // q still ends the viewer, also during an entry.
    runOnDisplay(viewer_->x(), {"xdotool", "key", "--window", viewer_->window(), "4", "q"});
    const RunResult r = viewer_->process().wait(60s);
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << r.err;
}

// --- saving ----------------------------------------------------------------------------

struct SaveCase {
    const char* name;
    std::vector<std::string> options;  // besides --keys
    int width, height;                 // the window resized to; 0: as it opens
    const char* keys;                  // before s
    bool drag;                         // a left drag of 12 pixels down, viewRotX 12
    bool mark;                         // a value read at the window's centre before s
    int frame;                         // shown then
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class SavedPictures : public Keys, public testing::WithParamInterface<SaveCase> {};

TEST_P(SavedPictures, AreThePicturePixelForPixelAndThePrintedCommandMakesItAgain)
{
    const SaveCase& c = GetParam();
    std::vector<std::string> options{"--keys"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    // A control curve that holds the stirrer high, for --curve.
    writeFile(dir_.file("hoch.dat"), "0 0.03\n2 0.03\n");
    start(sceneFile(), options);
    int width = WIDTH, height = HEIGHT;
    if (c.width > 0) {
        xdotool({"windowsize", "--sync", viewer_->window(), std::to_string(c.width), std::to_string(c.height)});
        width = c.width;
        height = c.height;
    }
    key(c.keys);
    if (c.drag) {
        xdotool({"mousemove", "--window", viewer_->window(), "--sync", "150", "200", "mousedown", "1"});
        xdotool({"mousemove", "--window", viewer_->window(), "--sync", "150", "206"});
        xdotool({"mousemove", "--window", viewer_->window(), "--sync", "150", "212", "mouseup", "1"});
    }
    if (c.mark) {
        const size_t before = outputLines();
        keyAtPointer("v", width / 2, height / 2);
        EXPECT_EQ(outputLine(before).rfind("# Punkt Frame ", 0), 0u) << "no point read at the centre";
    }
    const Saved s = save();
    char stem[32];
    std::snprintf(stem, sizeof stem, "streaks_frame_%05d", c.frame);
    EXPECT_EQ(s.name, std::string(stem) + ".png");
    ASSERT_FALSE(s.png.empty()) << "no PNG " << s.name;
    EXPECT_EQ(s.png.width, width);
    EXPECT_EQ(s.png.height, height);
    EXPECT_NE(s.command.find(" 'streaks.dat' '" + std::string(stem) + "' "), std::string::npos) << s.command;

    // The window shows the same picture, unless it holds the mark over it.
    EXPECT_TRUE(stopped());
    const std::string fromWindow = difference(s.png, shot());
    if (c.mark) EXPECT_NE(fromWindow, "") << "the mark is in the saved picture";
    else EXPECT_EQ(fromWindow, "") << "the saved picture is not the window's";

    EXPECT_EQ(difference(s.png, exportOf(s, c.frame)), "") << s.command;

    // The third line opens the viewer on that very picture, paused; so do
    // the export's options given to the viewer with --paused.
    const std::string viewerLine = "'" + std::string(QUIRLWERK_BINARY) + "' 'streaks.dat' --paused --frame " +
                                   std::to_string(c.frame) + " ";
    EXPECT_EQ(s.reopen.substr(0, viewerLine.size()), viewerLine) << s.reopen;
    EXPECT_EQ(difference(s.png, reopened("exec " + s.reopen)), "") << s.reopen;
    const std::string folderWord = " '" + std::string(stem) + "' ";
    const std::string exportOptions = s.command.substr(s.command.find(folderWord) + folderWord.size());
    EXPECT_EQ(difference(s.png, reopened("exec \"$1\" streaks.dat " + exportOptions + " --paused")), "")
        << exportOptions;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, SavedPictures,
    testing::Values(
        SaveCase{"DefaultSizeFilled", {}, 0, 0, "End Left Left alt+Up ctrl+Up", false, false, 5},
        SaveCase{"DefaultSizeWireFrameLegendAndAValueMarked", {"--legend"}, 0, 0, "Home Next space Right", false, true,
                 4},
        SaveCase{"ResizedFilledRangeAndLegend", {"--range", "0.3", "1.7", "--legend"}, 320, 430,
                 "2 Return Right ctrl+Down", true, false, 2},
        SaveCase{"ResizedWireFrameRange", {"--range", "-0.5", "3"}, 600, 380, "3 Return space alt+Left ctrl+Up",
                 false, false, 3},
        SaveCase{"AnotherCurveAndTheQuantityNamedInUtf8",
                 {"--legend", "--curve", "hoch.dat", "--quantity", "Temperatur in \xC2\xB0" "C (\xCE\xA9)"}, 0, 0,
                 "1 Return", false, false, 1},
        SaveCase{"FastDrawWithTheLegend", {"--fast-draw", "--legend"}, 0, 0, "4 Return Left", false, false, 4},
        // The time bar: the command names --timebar, and the exporter draws the window's bar.
        SaveCase{"TimeBarWithTheLegend", {"--timebar", "--legend"}, 0, 0, "3 Return Right", false, false, 3},
        SaveCase{"TimeBarResizedOnTheTrailingFrame", {"--timebar"}, 600, 380, "Home Down space", true, false, 6},
        SaveCase{"TimeBarLargerWithItsLargerLetters", {"--timebar", "--range", "0", "2"}, 700, 860, "End", false,
                 false, 5},
        // c twice: cividis; l: the log scale from the smallest value above 0
        // (the file's lower limit is 0).
        SaveCase{"ColourMapSteppedAndTheLogScaleSwitchedOn", {"--legend"}, 0, 0, "c c l 3 Return", false, false, 3},
        SaveCase{"ValueColumnFiveWithTheLegend", {"--column", "5", "--legend"}, 0, 0, "1 Return", false, false, 1},
        SaveCase{"LogScaleOfARangeInAMapGivenFastDrawnWithTheTimeBar",
                 {"--log", "--range", "0.2", "2", "--colormap", "inferno", "--legend", "--fast-draw", "--timebar"}, 0,
                 0, "2 Return Left", false, false, 2}),
    [](const testing::TestParamInfo<SaveCase>& p) { return std::string(p.param.name); });

// --- colours ----------------------------------------------------------------------------

namespace {

// One frame of three points outside the vessel, values 1, 10 and 1000:
// on the log scale of the file's limits 0, 1/3 and 1 of the way.
const double COLOUR_X[] = {-0.06, 0.0, 0.06};
const double COLOUR_Y = 0.085;
std::string colourFile()
{
    return "# dt: 0.1 T: -2.0\n-0.06 0.085 0 1\n\n0 0.085 0 10\n\n0.06 0.085 0 1000\n\n\n";
}

struct Shade {
    double r, g, b;  // 0 ... 1
};

// Entries of viridis as matplotlib's lib/matplotlib/_cm_listed.py lists them.
const Shade VIRIDIS_0{0.267004, 0.004874, 0.329415};
const Shade VIRIDIS_2{0.269944, 0.014625, 0.341379};
const Shade VIRIDIS_85{0.190631, 0.407061, 0.556089};
const Shade VIRIDIS_255{0.993248, 0.906157, 0.143936};

testing::AssertionResult shows(const Image& img, int k, const Shade& want)
{
    const Pixel p = projectToWindow(COLOUR_X[k], COLOUR_Y, 0, View{}, WIDTH, HEIGHT);
    const int got[3] = {img.at(p.x, p.y, 0), img.at(p.x, p.y, 1), img.at(p.x, p.y, 2)};
    const double expected[3] = {want.r * 255, want.g * 255, want.b * 255};
    for (int c = 0; c < 3; ++c)
        if (std::fabs(got[c] - expected[c]) > 1.0)  // 8 bits: half a level and the driver's rounding
            return testing::AssertionFailure() << "point " << k << " at (" << p.x << ", " << p.y << ") is " << got[0]
                                               << " " << got[1] << " " << got[2] << ", expected " << expected[0]
                                               << " " << expected[1] << " " << expected[2];
    return testing::AssertionSuccess();
}

}  // namespace

// c steps through the maps and back to the first; l switches the log scale
// on and off; each says on standard error what it did, and the picture
// follows at once (the frames are paused, so only the key redraws).
// Drawn point by point, and from vertex arrays, which are kept for the
// frame shown until the scale changes.
TEST_F(Keys, CStepsThroughTheMapsAndLSwitchesTheLogScale)
{
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "--fast-draw" : "point by point");
        start(colourFile(), fast ? std::vector<std::string>{"--keys", "--fast-draw"} : std::vector<std::string>{"--keys"});
        const Image classic = afterKeys("p");
        Image img = afterKeys("c");
        EXPECT_TRUE(shows(img, 0, VIRIDIS_0));
        EXPECT_TRUE(shows(img, 1, VIRIDIS_2)) << "10 of 1 ... 1000 on the straight scale";
        EXPECT_TRUE(shows(img, 2, VIRIDIS_255));
        img = afterKeys("l");
        EXPECT_TRUE(shows(img, 0, VIRIDIS_0));
        EXPECT_TRUE(shows(img, 1, VIRIDIS_85)) << "10 of 1 ... 1000 on the log scale";
        EXPECT_TRUE(shows(img, 2, VIRIDIS_255));
        // Five more maps and the first is there again; l back to the straight scale.
        afterKeys("c c c c c");
        EXPECT_EQ(difference(classic, afterKeys("l")), "");
        const std::string err = viewer_->process().err();
        EXPECT_NE(err.find("# Farbskala viridis\n# Farben logarithmisch\n# Farbskala cividis\n# Farbskala inferno\n"
                           "# Farbskala grey\n# Farbskala coolwarm\n# Farbskala classic\n# Farben linear\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(viewer_->process().out().find("Farb"), std::string::npos) << "standard output is the same as without";
    }
}

// Where the log scale cannot be (a range from below 0), l says why in one
// line and leaves the picture as it is.
TEST_F(Keys, LWhereTheLogScaleCannotBeSaysWhyAndChangesNothing)
{
    start(colourFile(), {"--keys", "--range", "-1", "1000", "--colormap", "viridis"});
    const Image before = afterKeys("p");
    const uint64_t asked = frames().redisplays();
    key("l");
    const std::string line = "# Keine logarithmische Skala: die logarithmische Skala braucht eine untere Grenze "
                             "gr\xF6\xDF" "er als 0, --range beginnt bei -1\n";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (viewer_->process().err().find(line) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(viewer_->process().err().find(line), std::string::npos) << viewer_->process().err();
    // A key after it draws: the picture is still the straight scale's.
    const Image after = afterKeys("c c c c c c");
    EXPECT_GT(frames().redisplays(), asked);
    EXPECT_EQ(difference(before, after), "");
}

TEST_F(Keys, ASecondSaveGetsANameOfItsOwnAndAFolderThatCannotBeWrittenIsReported)
{
    const std::string folder = dir_.file("run");
    std::filesystem::create_directory(folder);
    start(sceneFile(), {"--keys"}, folder);
    key("Home");
    const Saved first = save();
    const std::string firstBytes = readFile(folder + "/" + first.name);
    const Saved second = save();
    EXPECT_EQ(first.name, "streaks_frame_00000.png");
    EXPECT_EQ(second.name, "streaks_frame_00000_2.png");
    EXPECT_NE(second.command.find(" 'streaks_frame_00000_2' "), std::string::npos) << second.command;
    EXPECT_EQ(readFile(folder + "/" + first.name), firstBytes) << "the first save was replaced";
    EXPECT_EQ(difference(first.png, second.png), "");
    // A name whose stem a folder holds (as the exporter would name its
    // output folder) is passed over too.
    std::filesystem::create_directory(folder + "/streaks_frame_00000_3");
    EXPECT_EQ(save().name, "streaks_frame_00000_4.png");

    // The working folder gone: the save is refused, and the viewer goes on.
    std::filesystem::remove_all(folder);
    const size_t before = outputLines();
    key("s");
    const std::string refusal = "# Fehler: Bild nicht gespeichert: kann ./streaks_frame_00000.png nicht anlegen: "
                                "gibt es nicht\n";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (viewer_->process().err().find(refusal) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(viewer_->process().err().find(refusal), std::string::npos) << viewer_->process().err();
    EXPECT_EQ(outputLines(), before) << "a refused save printed on standard output";
    keyAtPointer("v", 40, 60);
    EXPECT_EQ(outputLine(before), "# Kein Punkt Frame 0 Pixel 40 60") << "the viewer does not go on";
    EXPECT_TRUE(viewer_->process().running());
}

// --- reading values ------------------------------------------------------------------------

TEST_F(Keys, VPrintsThePointUnderThePointerNearestTheEyeAndMarksIt)
{
    start(axisFile(), {"--keys"});
    EXPECT_TRUE(playing());
    // The mark's square around the window's centre, on its left edge.
    const Pixel edge{WIDTH / 2 - 6, HEIGHT / 2 - 1};
    ASSERT_FALSE(isBlack(shot(), edge));

    size_t lines = outputLines();
    keyAtPointer("v", WIDTH / 2, HEIGHT / 2);
    const std::string line = outputLine(lines++);
    ASSERT_EQ(line.substr(0, 14), "# Punkt Frame ") << line;
    const std::string frame = line.substr(14, 1);
    EXPECT_NE(std::string("012").find(frame), std::string::npos) << line;
    EXPECT_EQ(line, "# Punkt Frame " + frame + " Streakline 2 Index 1 x 0 y 0 z 0.01 Wert 0.75");
    EXPECT_TRUE(stopped()) << "v does not pause";
    EXPECT_TRUE(isBlack(waitFor([&](const Image& i) { return isBlack(i, edge); }), edge)) << "no mark";

    // A view that changes takes the mark away, and changed back it stays away.
    key("Left");
    EXPECT_FALSE(isBlack(waitFor([&](const Image& i) { return !isBlack(i, edge); }), edge)) << "the mark stays";
    const Image back = afterKeys("Right");
    EXPECT_FALSE(isBlack(back, edge)) << "the mark comes back with the view";

    keyAtPointer("v", 40, 60);
    EXPECT_EQ(outputLine(lines++), "# Kein Punkt Frame " + frame + " Pixel 40 60");
    keyAtPointer("v", WIDTH / 2 + 7, HEIGHT / 2);
    EXPECT_EQ(outputLine(lines++), "# Kein Punkt Frame " + frame + " Pixel 232 275") << "7 pixels away";

    // In a turned and panned view, where the picture shows the point.
    key("Right Right Right alt+Up");
    const View turned{0, 15, 0, 0.05, 0};
    const Pixel c = project(C_X, C_Y, C_Z, turned);
    auto green = [&](const Image& i) {
        return std::abs(i.at(c.x, c.y, 0) - 51) <= 4 && std::abs(i.at(c.x, c.y, 1) - 255) <= 4 &&
               std::abs(i.at(c.x, c.y, 2) - 51) <= 4;
    };
    ASSERT_TRUE(green(waitFor(green))) << "the point is not drawn at (" << c.x << ", " << c.y << ")";
    keyAtPointer("v", c.x, c.y);
    EXPECT_EQ(outputLine(lines++), "# Punkt Frame " + frame + " Streakline 3 Index 2 x 0.03 y -0.02 z 0.05 Wert 1.25");
}

// --- starting somewhere ----------------------------------------------------------------------

TEST_F(Keys, FrameStartsTheLoopThereAndPlaysOn)
{
    writeFile(dir_.file("streaks.dat"), rowFile());
    writeFile(dir_.file("kurve.dat"), "0 0\n1 0\n");
    const std::string trace = dir_.file("run.trace");
    {
        ViewerRun viewer(dir_.path(), {"streaks.dat", "--frame", "7"}, {},
                         {"apitrace", "trace", "--api", "gl", "-o", trace});
        ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
        ASSERT_TRUE(viewer.frames().awaitSwaps(12)) << viewer.frames().describe();
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult end = viewer.process().wait(60s);
        ASSERT_EQ(end.exitStatus, 0) << end.err;
    }
    RunOptions o;
    o.timeout = 60s;
    const RunResult dump =
        runProcess({"apitrace", "dump", "--call-nos=no", "--arg-names=no", "--calls=0-20000", trace}, o);
    ASSERT_EQ(dump.exitStatus, 0) << dump.err;
    // The frame of each picture, from its one point's x.
    std::vector<int> shown;
    bool inPoints = false, pictureHasPoint = false;
    std::istringstream calls(dump.out);
    for (std::string call; std::getline(calls, call);) {
        if (call.rfind("glBegin(GL_POINTS)", 0) == 0) inPoints = true;
        else if (inPoints && call.rfind("glVertex3f(", 0) == 0 && !pictureHasPoint) {
            shown.push_back(static_cast<int>(std::lround(std::stod(call.substr(11)) / 0.003 + 12)));
            pictureHasPoint = true;
        } else if (call.rfind("glXSwapBuffers", 0) == 0) {
            inPoints = pictureHasPoint = false;
        }
    }
    // A frame may be drawn more than once (the window shown, moved or
    // uncovered before the animation runs): what counts is the order of the
    // frames drawn, from frame 7 on, one frame on at a time.
    std::vector<int> frames;
    for (const int f : shown)
        if (frames.empty() || frames.back() != f) frames.push_back(f);
    std::string drawn;
    for (const int f : shown) drawn += " " + std::to_string(f);
    ASSERT_GE(frames.size(), 3u) << "the frames of the pictures:" << drawn;
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(frames[i], (7 + static_cast<int>(i)) % ROW_FRAMES)
            << "frame " << i << " drawn; the frames of the pictures:" << drawn;
}

TEST(KeysHelp, ListsTheStandardKeysAndMouseAndThoseOfKeysMarked)
{
    const RunResult help = runProcess({QUIRLWERK_BINARY, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    const std::string& out = help.out;
    const size_t standard = out.find("# Tasten und Maus:\n");
    const size_t marked = out.find("# Nur mit --keys");
    ASSERT_NE(standard, std::string::npos) << out;
    ASSERT_NE(marked, std::string::npos) << out;
    EXPECT_LT(standard, marked);
    for (const char* entry : {"Esc, q", "Leertaste", "p  ", "r  ", "Pfeil links/rechts", "Pfeil hoch/runter",
                              "Alt+Pfeile", "Strg+Pfeil hoch", "Strg+Pfeil runter", "links ziehen", "Mitte ziehen",
                              "rechts ziehen"}) {
        const size_t at = out.find(entry, standard);
        EXPECT_TRUE(at != std::string::npos && at < marked) << entry << " is not among the standard keys";
    }
    for (const char* entry : {"Pos1, Ende", "Bild runter/hoch", "Ziffern, Enter", "#   s  ", "#   v  "})
        EXPECT_NE(out.find(entry, marked), std::string::npos) << entry << " is not among the keys of --keys";
    for (const char* option : {"--keys", "--frame N"}) EXPECT_NE(out.find(option), std::string::npos) << option;
}
