// The real viewer with its own options for pacing, steered by real X input:
// --fps and --realtime cap the pictures a second, by a timer that lets the
// viewer sleep between them, and keep pause, hiding and resuming as without
// them.  The counts come from the swaps and redisplay requests the viewer
// makes; an upper bound on pictures over the time a test measured holds
// however slow or busy the machine, since a slow one only draws fewer.
// Bad options end the viewer with status 2 and a message that lists them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Six frames of one point each, a time step of 0.05 s: --realtime is 20 a second.
std::string fixture(const char* timeStep = "0.05")
{
    std::string s = std::string("# dt: ") + timeStep + " T: -2\n";
    for (int k = 0; k < 6; ++k) s += "0.01 0.01 0.01 " + std::to_string(k) + "\n\n\n";
    return s;
}

class PacedPlayback : public testing::Test {
protected:
    void start(const std::vector<std::string>& options, const char* timeStep = "0.05")
    {
        writeFile(dir_.file("streaks.dat"), fixture(timeStep));
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0\n");
        std::vector<std::string> arguments{"streaks.dat"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        viewer_ = std::make_unique<ViewerRun>(dir_.path(), arguments);
        ASSERT_FALSE(viewer_->window().empty()) << viewer_->process().err();
    }

    void key(const std::string& name)
    {
        RunResult r = runOnDisplay(viewer_->x(), {"xdotool", "key", "--window", viewer_->window(), name});
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }

    void xdotool(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult r = runOnDisplay(viewer_->x(), argv);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
    }

    // Pictures shown while the viewer plays for at least `span`, against
    // the most that fps a second allow in the time that really passed.
    void expectAtMost(double fps, std::chrono::milliseconds span, const std::string& what)
    {
        const FrameCounts& frames = viewer_->frames();
        const auto begin = Clock::now();
        const uint64_t before = frames.swaps();
        while (Clock::now() - begin < span) std::this_thread::sleep_for(20ms);
        const uint64_t after = frames.swaps();
        const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
        // One more for a step that falls on the start, two for redraws the
        // window system asks for.
        const double most = fps * seconds + 3;
        EXPECT_LE(static_cast<double>(after - before), most)
            << what << ": " << after - before << " pictures in " << seconds << " s";
    }

    TempDir dir_;
    std::unique_ptr<ViewerRun> viewer_;
};

}  // namespace

TEST_F(PacedPlayback, FpsCapsThePicturesASecondAndTheFramesStillAdvance)
{
    start({"--fps", "20"});
    ASSERT_TRUE(viewer_->frames().awaitSwaps(viewer_->frames().swaps() + 5)) << viewer_->frames().describe();
    expectAtMost(20, 2s, "--fps 20");
}

TEST_F(PacedPlayback, RealtimePlaysOneFrameATimeStep)
{
    start({"--realtime"}, "0.1");  // 10 frames a second
    ASSERT_TRUE(viewer_->frames().awaitSwaps(viewer_->frames().swaps() + 5)) << viewer_->frames().describe();
    expectAtMost(10, 2s, "--realtime, dt 0.1 s");
}

TEST_F(PacedPlayback, PausedOrHiddenItDrawsNothingAndResumesAsWithoutTheOption)
{
    start({"--fps", "25"});
    const FrameCounts& frames = viewer_->frames();
    ASSERT_TRUE(frames.awaitSwaps(frames.swaps() + 3)) << frames.describe();

    key("p");
    EXPECT_TRUE(frames.awaitQuiet()) << "paused: " << frames.describe();
    key("p");
    EXPECT_TRUE(frames.awaitSwaps(frames.swaps() + 3)) << "p did not resume: " << frames.describe();

    xdotool({"windowunmap", "--sync", viewer_->window()});
    EXPECT_TRUE(frames.awaitQuiet()) << "hidden: " << frames.describe();
    xdotool({"windowmap", "--sync", viewer_->window()});
    EXPECT_TRUE(frames.awaitSwaps(frames.swaps() + 3)) << "shown again: " << frames.describe();

    key("Up");  // a frame step pauses
    EXPECT_TRUE(frames.awaitQuiet()) << "after a frame step: " << frames.describe();
    key("p");
    EXPECT_TRUE(frames.awaitSwaps(frames.swaps() + 3)) << frames.describe();
    expectAtMost(25, 1500ms, "--fps 25 after the keys");
}

namespace {

struct BadOption {
    const char* name;
    std::vector<std::string> args;
    std::string reason;  // the first line on standard error after the warnings of reading
    bool usage;          // a command line of the wrong form: the options are listed after the reason
    std::string warnings = "";  // what reading the file warns of before
};

// A header's time step that the time label cannot run with.
std::string headerWarning(const std::string& header, const std::string& fault)
{
    return "# Warnung: Kopfzeile \"" + header + "\": der Zeitschritt dt: " + fault +
           "; erwartet werden zwei W\xF6rter, der Zeitschritt in Sekunden (gr\xF6\xDF" "er als 0), ein Wort und die "
           "Periode des R\xFChrers in Sekunden mit Minus davor, etwa \"# dt: 0.05 T: -2\"\n";
}

const char OPTIONS_LISTED[] = "# Optionen vor oder hinter der Streakline-Datei:\n";

}  // namespace

// Usage errors end the viewer with status 2, the reason and the list of
// the options; a refused value with status 2 and the reason alone, one line.
TEST(ViewerOptionsRefused, EndWithStatusTwoUsageErrorsListingTheOptions)
{
    const BadOption cases[] = {
        {"unknown", {"streaks.dat", "--colour"}, "# Fehler: unbekannte Option --colour\n", true},
        {"unknown, one near", {"streaks.dat", "--lgend"},
         "# Fehler: unbekannte Option --lgend; gemeint ist wohl --legend\n", true},
        {"unknown, two near", {"streaks.dat", "--rot-y", "5"},
         "# Fehler: unbekannte Option --rot-y; gemeint ist wohl --rot-x oder --rot-z\n", true},
        {"fps missing", {"streaks.dat", "--fps"}, "# Fehler: --fps braucht einen Wert\n", true},
        {"fps not a number", {"streaks.dat", "--fps", "fast"},
         "# Fehler: --fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"fast\"\n", false},
        {"fps zero", {"streaks.dat", "--fps", "0"},
         "# Fehler: --fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"0\"\n", false},
        {"range reversed", {"streaks.dat", "--range", "1", "0"},
         "# Fehler: --range 1 0: die untere Grenze muss kleiner als die obere sein\n", false},
        {"range not finite", {"streaks.dat", "--range", "0", "1e999"},
         "# Fehler: --range erwartet zwei endliche Zahlen, nicht \"0\" \"1e999\"\n", false},
        {"realtime without a time step", {"zero.dat", "--realtime"},
         "# Fehler: --realtime braucht einen Zeitschritt gr\xF6\xDF" "er als 0, die Datei gibt dt: 0.000000s\n", false,
         headerWarning("# dt: 0 T: -2", "0.000000s ist 0: die Zeit im Bild steht still")},
        {"realtime with a negative step", {"negative.dat", "--realtime"},
         "# Fehler: --realtime braucht einen Zeitschritt gr\xF6\xDF" "er als 0, die Datei gibt dt: -0.100000s\n", false,
         headerWarning("# dt: -0.1 T: -2", "-0.100000s ist negativ: die Zeit im Bild l\xE4uft r\xFC" "ckw\xE4rts")},
        {"frame beyond the loop", {"streaks.dat", "--frame", "6"},
         "# Fehler: --frame 6 gibt es nicht; die Animation zeigt die Frames 0 bis 5\n", false},
        {"frame not a number", {"streaks.dat", "--frame", "last"},
         "# Fehler: --frame erwartet eine ganze Zahl ab 0, nicht \"last\"\n", false},
        {"size of no height", {"streaks.dat", "--size", "300"},
         "# Fehler: --size erwartet BREITExH\xD6HE mit 1 bis 8192 Pixeln je Seite, etwa 450x550, nicht \"300\"\n", false},
    };
    TempDir dir;
    writeFile(dir.file("streaks.dat"), fixture());
    writeFile(dir.file("zero.dat"), fixture("0"));
    writeFile(dir.file("negative.dat"), fixture("-0.1"));
    writeFile(dir.file("kurve.dat"), "0 0\n1 0\n");
    Xvfb x;
    for (const BadOption& c : cases) {
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {x.environment()};
        std::vector<std::string> argv{QUIRLWERK_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = runProcess(argv, o);
        EXPECT_TRUE(r.exited) << c.name << ": signal " << r.signal;
        EXPECT_EQ(r.exitStatus, 2) << c.name;
        EXPECT_EQ(r.out.find("Fehler"), std::string::npos) << c.name << ": a refusal on standard output";
        if (!c.usage) {
            EXPECT_EQ(r.err, c.warnings + c.reason) << c.name << ": not the reason alone";
            continue;
        }
        EXPECT_EQ(r.err.substr(0, c.warnings.size() + c.reason.size()), c.warnings + c.reason) << c.name;
        EXPECT_NE(r.err.find(OPTIONS_LISTED), std::string::npos) << c.name << ": the options are not listed";
        for (const char* option :
             {"--fps N", "--realtime", "--range MIN MAX", "--legend", "--frame N", "--keys", "--help"})
            EXPECT_NE(r.err.find(option), std::string::npos) << c.name << ": " << option << " not listed";
    }
}

TEST(ViewerOptionsRefused, HelpListsThemAndTheUsageLineStays)
{
    const RunResult help = runProcess({QUIRLWERK_BINARY, "--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.substr(0, help.out.find('\n') + 1),
              std::string("# Usage: ") + QUIRLWERK_BINARY + " <Streakline-Datei> [Optionen] [GLUT-Optionen]\n");
    EXPECT_NE(help.out.find(OPTIONS_LISTED), std::string::npos) << help.out;
    const RunResult usage = runProcess({QUIRLWERK_BINARY});
    EXPECT_EQ(usage.exitStatus, 0);
    EXPECT_EQ(usage.out, std::string("# Usage: ") + QUIRLWERK_BINARY + " <Streakline-Datei>\n");
}
