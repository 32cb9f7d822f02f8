// The real binary as a user starts it from a console: the usage line, the
// messages and exit statuses of missing or bad input files, and the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <thread>

#include "process.h"
#include "viewer_run.h"
#include "xvfb.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The header's labels differ from the usual "dt:" and "T:", so the two numbers have to be found by
// their place: 0.1 is the time step, -2.0 the period.
const std::string STREAKS = "# a 0.1 b -2.0\n0.0 0.0 0.5 1.5\n0.0 0.1 0.5 2.5\n\n\n";
// What the viewer prints for STREAKS. The period appears without its sign, -2.0 as 2.000000, and
// the limits are the smallest and largest fourth column, 1.5 and 2.5.
const std::string STREAK_MESSAGES =
    "# Lese die Streakline-Datei... streaks.dat\n"
    "T: 2.000000s, dt: 0.100000s\n"
    "# Limits von |grad(Phi)*v|: 1.500000 bis 2.500000\n"
    "# ...fertig\n";
const std::string CURVE = "0 0\n1 0.02\n2 0\n";
// The count is the number of lines in CURVE. Bytes such as \xFC are Latin-1, so the comparison is
// by byte and fails if the output turns to UTF-8.
const std::string CURVE_MESSAGES = "# Lese die Steuerkurve... kurve.dat\n# 3 Steuerkurven-St\xFCtzpunkte\n";

// Runs the viewer without a window left open: it must end by itself.
RunResult runViewer(const Xvfb& x, const std::string& dir, const std::vector<std::string>& args)
{
    RunOptions o;
    o.workingDirectory = dir;
    o.environment = {x.environment()};
    // Bounds the run in case the viewer opens its window after all and waits for a key.
    o.timeout = 60s;
    std::vector<std::string> argv{QUIRLWERK_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv, o);
}

}  // namespace

TEST(Startup, WithoutArgumentPrintsUsageWithItsInvocationNameAndNeedsNoDisplay)
{
    TempDir dir;
    const std::string alias = dir.file("qw");
    std::filesystem::create_symlink(QUIRLWERK_BINARY, alias);
    // Run once by its own path and once through the link: the usage line must repeat the name used
    // for the call, so a name fixed in the program would fail on the second pass. Both list
    // elements have to be std::string for the braces to have one type.
    for (const std::string& name : {std::string(QUIRLWERK_BINARY), alias}) {
        RunOptions o;
        o.environment = {"DISPLAY="};
        RunResult r = runProcess({name}, o);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out, "# Usage: " + name + " <Streakline-Datei>\n");
    }
}

TEST(Startup, MissingStreaklineFileEndsWithMinusOneBeforeTheCurveIsRead)
{
    Xvfb x;
    TempDir dir;
    // The curve is present and valid, so the streakline file is the only thing wrong, and the
    // absence of a curve message in the output shows which file is opened first.
    writeFile(dir.file("kurve.dat"), CURVE);
    RunResult r = runViewer(x, dir.path(), {"fehlt.dat"});
    // A status of -1 arrives as 255, because the parent sees only its low eight bits.
    EXPECT_EQ(r.exitStatus, 255);
    // The literal is split after \xD6 because a hex escape takes in all hex digits that follow,
    // and the f of "ffnen" is one.
    EXPECT_EQ(r.out, "# Fehler beim \xD6" "ffnen der Streakline-Datei fehlt.dat\n");
}

// One way for the curve file to be bad. The messages are only those after STREAK_MESSAGES, since
// the streakline file is read in full first.
struct CurveFault {
    const char* name;
    const char* curve;  // nullptr: no kurve.dat at all
    std::string messages;
};

class BadCurve : public testing::TestWithParam<CurveFault> {};

TEST_P(BadCurve, EndsWithItsMessageAndMinusOne)
{
    Xvfb x;
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    if (GetParam().curve) writeFile(dir.file("kurve.dat"), GetParam().curve);
    RunResult r = runViewer(x, dir.path(), {"streaks.dat"});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, STREAK_MESSAGES + GetParam().messages);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, BadCurve,
    testing::Values(
        CurveFault{"Missing", nullptr, "Steuerkurven-Datei kurve.dat nicht zu \xF6" "ffnen\n"},
        CurveFault{"WordAtTheStart", "Zeit Hoehe\n0 0\n",
                   "# Lese die Steuerkurve... kurve.dat\n"
                   "Fehler beim Lesen von kurve.dat, Zeile 1: keine Zahl: \"Zeit\"\n"},
        CurveFault{"WordInTheMiddle", "0 0\n1 0.1 # oben\n2 0\n",
                   "# Lese die Steuerkurve... kurve.dat\n"
                   "Fehler beim Lesen von kurve.dat, Zeile 2: keine Zahl: \"#\"\n"},
        CurveFault{"CommentAfterABlankLine", "0 0\n1 0.1\n\n# Ende\n",
                   "# Lese die Steuerkurve... kurve.dat\n"
                   "Fehler beim Lesen von kurve.dat, Zeile 4: keine Zahl: \"#\"\n"}),
    [](const testing::TestParamInfo<CurveFault>& p) { return std::string(p.param.name); });

TEST(Startup, OpensAWindowOf450By550TitledQuirlwerkAndQuitsWithQ)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    ViewerRun viewer(dir.path(), {"streaks.dat"});
    ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();

    RunResult info = runOnDisplay(viewer.x(), {"xwininfo", "-id", viewer.window()});
    EXPECT_NE(info.out.find("Width: 450\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 550\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\"Quirlwerk\""), std::string::npos) << info.out;
    // The name a window manager shows for its icon, too.
    RunResult names = runOnDisplay(viewer.x(), {"xprop", "-id", viewer.window(), "WM_NAME", "WM_ICON_NAME"});
    // Comparing the whole output also fixes the property type, STRING, which a search for the
    // title alone would miss.
    EXPECT_EQ(names.out, "WM_NAME(STRING) = \"Quirlwerk\"\nWM_ICON_NAME(STRING) = \"Quirlwerk\"\n") << names.err;

    runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
    RunResult r = viewer.process().wait(60s);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 0);
    // Equality over the entire run means that drawing and quitting add nothing to the console.
    EXPECT_EQ(r.out, STREAK_MESSAGES + CURVE_MESSAGES);
}

TEST(Startup, ArgumentsAfterTheFileGoToTheToolkit)
{
    // DISPLAY is empty; the window reaches the server only through -display.
    Xvfb x;
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};
    Background viewer({QUIRLWERK_BINARY, "streaks.dat", "-display", x.display()}, o);
    ASSERT_FALSE(findWindow(x, "^Quirlwerk$").empty()) << viewer.err();
    // The window found by search is handed on to the chained key command as %1. Escape is used
    // here, where the other tests quit with q.
    runOnDisplay(x, {"xdotool", "search", "--name", "^Quirlwerk$", "key", "--window", "%1", "Escape"});
    RunResult r = viewer.wait(60s);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, STREAK_MESSAGES + CURVE_MESSAGES);
}

// freeglut's own check: glutInit finds no display and ends the process,
// with its own line, then one that says what can be done without a screen.
TEST(Startup, WithoutAReachableDisplayEndsWithStatusOneAndSaysWhatToDo)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    for (const char* display : {":59999", ""}) {
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {std::string("DISPLAY=") + display};
        RunResult r = runProcess({QUIRLWERK_BINARY, "streaks.dat"}, o);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_EQ(r.out, "");
        const std::string toolkit =
            std::string("freeglut (") + QUIRLWERK_BINARY + "): failed to open display '" + display + "'\n";
        EXPECT_EQ(r.err.substr(0, toolkit.size()), toolkit) << r.err;
        const std::string hint = r.err.substr(std::min(toolkit.size(), r.err.size()));
        EXPECT_EQ(hint.rfind("# Hinweis: ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(hint.begin(), hint.end(), '\n'), 1) << r.err;
        for (const char* named : {"quirlwerk-export", "xvfb-run"})
            EXPECT_NE(hint.find(named), std::string::npos) << named << " not named: " << r.err;
    }
}

// Points inside the vessel: nothing to warn of.
const std::string INSIDE = "# dt: 0.1 T: -2\n0.01 0.01 0.01 0.5\n\n\n";

// --size sets the window's size, 1 ... 8192 a side, as the exporter's;
// -geometry keeps its place but not its size, and says so.
TEST(Startup, SizeSetsTheWindowAndGeometryOnlyItsPlace)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), INSIDE);
    writeFile(dir.file("kurve.dat"), CURVE);
    const struct {
        std::vector<std::string> args;
        int width, height;
        std::string err;
    } cases[] = {
        {{"streaks.dat", "--size", "300x200"}, 300, 200, ""},
        {{"--size=2000x1100", "streaks.dat"}, 2000, 1100, ""},
        {{"streaks.dat", "-geometry", "200x100+40+30"}, 450, 550,
         "# Warnung: -geometry 200x100+40+30: die Gr\xF6\xDF" "e des Fensters gilt nicht, nur seine Lage; die Gr\xF6\xDF"
         "e setzt --size BxH\n"},
    };
    for (const auto& c : cases) {
        ViewerRun viewer(dir.path(), c.args);
        ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
        const RunResult info = runOnDisplay(viewer.x(), {"xwininfo", "-id", viewer.window()});
        EXPECT_NE(info.out.find("Width: " + std::to_string(c.width) + "\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("Height: " + std::to_string(c.height) + "\n"), std::string::npos) << info.out;
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult r = viewer.process().wait(60s);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.err, c.err);
    }
}

// A window that the window system gives another size than --size asks for
// (here resized while the viewer waits at the request that maps it) is
// told on standard error.
TEST(Startup, AWindowThatDidNotGetItsSizeSaysSo)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), INSIDE);
    writeFile(dir.file("kurve.dat"), CURVE);
    MapHold hold;
    ViewerRun viewer(dir.path(), {"streaks.dat", "--size", "320x240", "--paused"}, {hold.environment()}, {},
                     {hold.preload()});
    const std::string held = hold.awaitHeld();
    ASSERT_FALSE(held.empty()) << viewer.process().err();
    const RunResult resized = runOnDisplay(viewer.x(), {"xdotool", "windowsize", "--sync", held, "200", "150"});
    ASSERT_EQ(resized.exitStatus, 0) << resized.err;
    hold.release();
    const std::string said = "# Warnung: das Fenster hat 200x150 statt der mit --size verlangten 320x240 Pixel\n";
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (viewer.process().err().find(said) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(viewer.process().err(), said);
}

// An unknown word of two dashes before the file is the file's name; where
// no such file exists and it is close to an option, the option is named.
TEST(Startup, AMistypedOptionTakenForTheFileIsNamed)
{
    Xvfb x;
    TempDir dir;
    writeFile(dir.file("kurve.dat"), CURVE);
    RunResult r = runViewer(x, dir.path(), {"--lgend", "streaks.dat"});
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.out, "# Fehler beim \xD6" "ffnen der Streakline-Datei --lgend\n");
    EXPECT_EQ(r.err, "# Fehler: Streakline-Datei \"--lgend\" im Arbeitsverzeichnis \"" +
                         std::filesystem::canonical(dir.path()).string() + "\": gibt es nicht; gemeint ist wohl --legend\n");
}

// The viewer's own check: the display is there, but glutCreateWindow gives
// no window (refuse_window.so), so the viewer ends before it reads a file.
TEST(Startup, AWindowThatCannotBeCreatedEndsWithStatusOneBeforeAnythingIsRead)
{
    Xvfb x;
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    RunOptions o;
    o.workingDirectory = dir.path();
    // This assigns the whole environment, so the display has to be appended afterwards; in the
    // other order it would be lost.
    o.environment = preloading({QUIRLWERK_REFUSE_WINDOW});
    o.environment.push_back(x.environment());
    o.timeout = 60s;
    const RunResult r = runProcess({QUIRLWERK_BINARY, "streaks.dat"}, o);
    // Tells an exit of the viewer's own from death by a signal, which would make the status below
    // meaningless.
    EXPECT_TRUE(r.exited) << "signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The line comes from the preloaded library and proves that its replacement was really called,
    // so status 1 has the intended cause.
    EXPECT_EQ(r.err, "refuse_window: no window\n");
}

namespace {

// One frame of points inside the vessel: every picture the same.
const std::string ONE_FRAME = "# dt: 0.1 T: -2\n0.01 0.01 0.01 0.5\n0.02 -0.01 -0.02 1.5\n\n\n";

// The settled picture of the viewer started in dir with args, then q.
Image pictureOf(const std::string& dir, const std::vector<std::string>& args, std::string* out)
{
    ViewerRun viewer(dir, args);
    if (viewer.window().empty()) return {};
    // Moving the window to the screen's origin uncovers its top row and left
    // column, which only a picture drawn after the move fills: two swaps
    // after it, the first of them has reached the X server.
    const uint64_t moved = viewer.frames().swaps();
    EXPECT_TRUE(viewer.frames().awaitSwaps(moved + 2)) << viewer.frames().describe();
    const Image picture = screenshot(viewer.x(), viewer.window());
    runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
    const RunResult r = viewer.process().wait(60s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    *out = r.out;
    return picture;
}

}  // namespace

// Started from another folder, as a user who keeps the runs apart would.
TEST(Startup, OptionsBeforeTheFileNameWorkAsAfterIt)
{
    TempDir home;
    std::filesystem::create_directory(home.file("run"));
    writeFile(home.file("run/one.dat"), ONE_FRAME);
    writeFile(home.file("run/kurve.dat"), CURVE);
    const std::string read = "# Lese die Streakline-Datei... run/one.dat\nT: 2.000000s, dt: 0.100000s\n"
                             "# Limits von |grad(Phi)*v|: 0.500000 bis 1.500000\n# ...fertig\n"
                             "# Lese die Steuerkurve... run/kurve.dat\n# 3 Steuerkurven-St\xFCtzpunkte\n";
    std::string out;
    const Image before = pictureOf(home.path(), {"--legend", "--curve", "run/kurve.dat", "run/one.dat"}, &out);
    EXPECT_EQ(out, read);
    const Image after = pictureOf(home.path(), {"run/one.dat", "--legend", "--curve", "run/kurve.dat"}, &out);
    EXPECT_EQ(out, read);
    const Image plain = pictureOf(home.path(), {"--curve", "run/kurve.dat", "run/one.dat"}, &out);
    ASSERT_FALSE(before.empty() || after.empty() || plain.empty()) << "no window";
    EXPECT_EQ(difference(before, after), "") << "--legend before the file name draws another picture than after it";
    EXPECT_NE(difference(before, plain), "") << "--legend before the file name draws no legend";
}

TEST(Startup, TwoDashesEndTheOptionsSoThatAFileMayBeNamedLikeOne)
{
    TempDir dir;
    writeFile(dir.file("--legend"), ONE_FRAME);
    writeFile(dir.file("kurve.dat"), CURVE);
    std::string out;
    const Image named = pictureOf(dir.path(), {"--", "--legend"}, &out);
    EXPECT_EQ(out, "# Lese die Streakline-Datei... --legend\nT: 2.000000s, dt: 0.100000s\n"
                   "# Limits von |grad(Phi)*v|: 0.500000 bis 1.500000\n# ...fertig\n" + CURVE_MESSAGES);
    writeFile(dir.file("one.dat"), ONE_FRAME);
    EXPECT_EQ(difference(named, pictureOf(dir.path(), {"one.dat"}, &out)), "") << "a legend drawn, or another picture";

    // Without any file name the options are refused, before a window opens.
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};
    const RunResult none = runProcess({QUIRLWERK_BINARY, "--legend"}, o);
    EXPECT_EQ(none.exitStatus, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err.substr(0, none.err.find('\n') + 1), "# Fehler: die Streakline-Datei fehlt\n");
}

TEST(Startup, ASingleDashSpellingOfAnOptionIsWarnedOfAndChangesNothing)
{
    TempDir dir;
    writeFile(dir.file("one.dat"), ONE_FRAME);
    writeFile(dir.file("kurve.dat"), CURVE);
    // Mixes two misspelt options with -sync, which GLUT does know, and puts them on both sides of
    // the file name. The 10 after -fps must not be taken for a second file.
    ViewerRun viewer(dir.path(), {"-legend", "one.dat", "-fps", "10", "-sync"});
    ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
    EXPECT_TRUE(viewer.frames().awaitSwaps(3)) << viewer.frames().describe();
    runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
    const RunResult r = viewer.process().wait(60s);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "# Lese die Streakline-Datei... one.dat\nT: 2.000000s, dt: 0.100000s\n"
                     "# Limits von |grad(Phi)*v|: 0.500000 bis 1.500000\n# ...fertig\n" + CURVE_MESSAGES);
    // The exact text allows two warnings and no more, so neither -sync nor the stray 10 may cause
    // one.
    EXPECT_EQ(r.err, "# Warnung: -legend ist keine Option von GLUT und wird \xFC" "bergangen; gemeint ist wohl --legend\n"
                     "# Warnung: -fps ist keine Option von GLUT und wird \xFC" "bergangen; gemeint ist wohl --fps\n");
}
