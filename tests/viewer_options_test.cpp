// The viewer's own options on its command line: taken out from behind the
// file name before the toolkit sees the arguments, checked whole, and put
// into the presentation state once the file is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/viewer_options.h"
#include "data/frame_store.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

namespace {

// What one run of take leaves behind. An empty error means the command line was accepted; left
// holds copies of the arguments, so it outlives the argv it was read from.
struct Taken {
    std::string error;
    ViewerOptions options;
    std::vector<std::string> left;  // what the toolkit gets
};

// Stands in for main: puts the program's name in front, builds argc and argv as C gives them, and
// lets takeViewerOptions shorten both in place. The tests give only the words after the program's
// name, but find that name again as the first entry of left.
Taken take(std::vector<std::string> args)
{
    args.insert(args.begin(), "quirlwerk");
    std::vector<char*> argv;
    // argv points into the strings of args, so the insertion above has to come first: it moves the
    // strings, and pointers taken before it would no longer be valid.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The closing null pointer is in argv but not counted: "s.dat" alone gives argc 2 and an argv
    // of three entries.
    int argc = static_cast<int>(args.size());
    Taken t;
    t.error = takeViewerOptions(&argc, argv.data(), &t.options);
    for (int i = 0; i < argc; ++i) t.left.push_back(argv[static_cast<size_t>(i)]);
    // The null pointer has to move down with argc, because C promises argv[argc] == nullptr to
    // whoever reads the arguments next. A failure here is reported but does not end the test, so t
    // is still returned.
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
    return t;
}

}  // namespace

TEST(ViewerOptions, OursAreTakenOutAndTheToolkitsStayInOrder)
{
    // The values are chosen to look like something else: -1 begins with a dash but belongs to
    // --range, 2e-1 is 0.2 in exponent form, and +7 carries a sign. Options of the toolkit stand
    // between ours, so taking ours out has to close several gaps without changing the order.
    const Taken t = take({"s.dat", "-display", ":3", "--fps", "12.5", "--range", "-1", "2e-1", "-geometry",
                          "100x100", "--legend", "--frame", "+7", "--keys"});
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.left, (std::vector<std::string>{"quirlwerk", "s.dat", "-display", ":3", "-geometry", "100x100"}));
    EXPECT_EQ(t.options.fps, 12.5);
    EXPECT_TRUE(t.options.presentation.rangeGiven);
    EXPECT_EQ(t.options.presentation.rangeMin, -1.0);
    EXPECT_EQ(t.options.presentation.rangeMax, 0.2);
    EXPECT_TRUE(t.options.presentation.legend);
    EXPECT_FALSE(t.options.realtime);
    EXPECT_EQ(t.options.startFrame, 7);
    EXPECT_TRUE(t.options.keys);

    const Taken plain = take({"s.dat", "-display", ":3"});
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.left, (std::vector<std::string>{"quirlwerk", "s.dat", "-display", ":3"}));
    // The defaults that mean "not given": 0 for the rate and -1 for the frame, since 0 is a frame
    // that can be asked for.
    EXPECT_EQ(plain.options.fps, 0.0);
    EXPECT_FALSE(plain.options.presentation.rangeGiven || plain.options.presentation.legend || plain.options.realtime || plain.options.help);
    EXPECT_EQ(plain.options.startFrame, -1);
    EXPECT_FALSE(plain.options.keys);
}

TEST(ViewerOptions, HelpStandsBehindTheFileOrInItsPlace)
{
    EXPECT_TRUE(take({"--help"}).options.help);
    EXPECT_TRUE(take({"s.dat", "--help"}).options.help);
    EXPECT_TRUE(take({"-h"}).options.help);
    EXPECT_TRUE(take({"s.dat", "-h"}).options.help);
    EXPECT_FALSE(take({"s.dat"}).options.help);
    // Behind the two dashes -h is the name of a file, no longer a request for help.
    EXPECT_FALSE(take({"--", "-h"}).options.help);
}

// One command line and all that should come of it. The members with defaults come last so that a
// case can stop early; one that expects warnings has to spell out legend, fps and curve before
// them.
struct Placed {
    const char* name;
    std::vector<std::string> args;
    std::string file;               // the streakline file's name; empty: none
    std::vector<std::string> left;  // what the toolkit gets, after the program's name
    bool legend = false;
    double fps = 0.0;
    std::string curve = "";
    std::vector<std::string> warnings = {};
};

// The whole warning line for a single-dash word that resembles one of our options, with its line
// end, as the cases compare it in full.
std::string lookAlike(const std::string& word, const std::string& meant)
{
    // The text is Latin-1, where FC is the u umlaut. The literal is split behind it because a hex
    // escape takes in all hex digits that follow, and the b and e of the next word are such
    // digits.
    return "# Warnung: " + word + " ist keine Option von GLUT und wird \xFC" "bergangen; gemeint ist wohl " + meant + "\n";
}

TEST(ViewerOptions, StandBeforeOrAfterTheFileNameAndEndAtTwoDashes)
{
    // An ordinary file name also stays among the toolkit's arguments, but one that begins with a
    // dash is taken out: {"--colour", "s.dat"} gives the file --colour and leaves only s.dat. In
    // the look-alike case the 10 behind -fps is passed over with it, otherwise it would be taken
    // for the file; fps stays 0 and the words stay where they are.
    const Placed cases[] = {
        {"before", {"--legend", "--fps", "10", "s.dat"}, "s.dat", {"s.dat"}, true, 10.0},
        {"on both sides", {"--curve", "k.dat", "s.dat", "--legend"}, "s.dat", {"s.dat"}, true, 0.0, "k.dat"},
        {"an unknown word before is the file, as it was", {"--colour", "s.dat"}, "--colour", {"s.dat"}},
        {"a name after -- is the file", {"--", "--legend"}, "--legend", {}},
        {"options before --", {"--legend", "--", "-display"}, "-display", {}, true},
        {"after the file, -- leaves the rest to the toolkit", {"s.dat", "--", "--legend", "-display", ":2"}, "s.dat",
         {"s.dat", "--legend", "-display", ":2"}},
        {"the toolkit's options before the file", {"-display", ":3", "-sync", "s.dat", "-geometry", "9x9"}, "s.dat",
         {"-display", ":3", "-sync", "s.dat", "-geometry", "9x9"}},
        {"every one of the toolkit's options, without a warning",
         {"s.dat", "-display", ":1", "-geometry", "1x1", "-direct", "-indirect", "-iconic", "-gldebug", "-sync"}, "s.dat",
         {"s.dat", "-display", ":1", "-geometry", "1x1", "-direct", "-indirect", "-iconic", "-gldebug", "-sync"}},
        {"single-dash spellings of ours are warned of and left to the toolkit",
         {"-legend", "-fps", "10", "s.dat", "-range", "0", "1", "-curve"}, "s.dat",
         {"-legend", "-fps", "10", "s.dat", "-range", "0", "1", "-curve"}, false, 0.0, "",
         {lookAlike("-legend", "--legend"), lookAlike("-fps", "--fps"), lookAlike("-range", "--range"),
          lookAlike("-curve", "--curve")}},
        {"a single-dash word of no one's stays the file", {"-x", "s.dat"}, "-x", {"s.dat"}},
        {"no file", {"--legend"}, "", {}, true},
        {"no file after the toolkit's option", {"-display", ":1"}, "", {"-display", ":1"}},
    };
    for (const Placed& c : cases) {
        const Taken t = take(c.args);
        EXPECT_EQ(t.error, "") << c.name;
        EXPECT_EQ(t.options.streakFileGiven, !c.file.empty()) << c.name;
        EXPECT_EQ(t.options.streakFile, c.file) << c.name;
        std::vector<std::string> left{"quirlwerk"};
        left.insert(left.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(t.left, left) << c.name;
        EXPECT_EQ(t.options.presentation.legend, c.legend) << c.name;
        EXPECT_EQ(t.options.fps, c.fps) << c.name;
        EXPECT_EQ(t.options.curveFile, c.curve) << c.name;
        // Compared as a whole list, so the cases that name no warnings also fail if one appears.
        EXPECT_EQ(t.options.warnings, c.warnings) << c.name;
    }
}

TEST(ViewerOptions, VersionStandsBehindTheFileOrInItsPlace)
{
    // The first list names its type because the loop's range cannot be deduced from bare braces;
    // the others are converted to it.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"s.dat", "--version"}, {"s.dat", "-display", ":3", "--version"}}) {
        const Taken t = take(args);
        EXPECT_EQ(t.error, "") << args.size() << " arguments";
        EXPECT_TRUE(t.options.version) << args.size() << " arguments";
        EXPECT_FALSE(t.options.help) << args.size() << " arguments";
    }
    EXPECT_FALSE(take({"s.dat", "--legend"}).options.version);
}

// A command line that has to be turned down, with the text take must return as its error.
struct Refused {
    const char* name;
    std::vector<std::string> args;
    std::string says;  // the whole reason
};

TEST(ViewerOptions, BadOnesAreRefusedWithTheirReason)
{
    // A value is whatever word follows its option, even with a dash in front: --fps -5 is refused
    // for its range, not as an unknown option. A missing word and an empty one have different
    // reasons, as the two --curve cases show. 2147483648 is 2^31, one more than a 32-bit int
    // holds. The literals are Latin-1 and split where a letter after an escape would be read as a
    // hex digit.
    const Refused cases[] = {
        {"unknown", {"s.dat", "--colour"}, "unbekannte Option --colour"},
        {"fps without a value", {"s.dat", "--fps"}, "--fps braucht einen Wert"},
        {"fps zero", {"s.dat", "--fps", "0"},
         "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"0\""},
        {"fps negative", {"s.dat", "--fps", "-5"},
         "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"-5\""},
        {"fps beyond the timer", {"s.dat", "--fps", "1001"},
         "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"1001\""},
        {"fps with text", {"s.dat", "--fps", "20x"},
         "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"20x\""},
        {"fps nan", {"s.dat", "--fps", "nan"},
         "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"nan\""},
        {"range with one value", {"s.dat", "--range", "1"}, "--range braucht zwei Werte, MIN und MAX"},
        {"range equal", {"s.dat", "--range", "1", "1"},
         "--range 1 1: die untere Grenze muss kleiner als die obere sein"},
        {"range reversed", {"s.dat", "--range", "2", "1"},
         "--range 2 1: die untere Grenze muss kleiner als die obere sein"},
        {"range infinite", {"s.dat", "--range", "0", "inf"}, "--range erwartet zwei endliche Zahlen, nicht \"0\" \"inf\""},
        {"range not a number", {"s.dat", "--range", "nan", "1"},
         "--range erwartet zwei endliche Zahlen, nicht \"nan\" \"1\""},
        {"fps and realtime", {"s.dat", "--fps", "10", "--realtime"}, "--fps und --realtime schlie\xDF" "en einander aus"},
        {"fps and realtime on both sides", {"--realtime", "s.dat", "--fps", "10"},
         "--fps und --realtime schlie\xDF" "en einander aus"},
        {"a bad value before the file", {"--fps", "0", "s.dat"},
         "--fps erwartet eine Zahl gr\xF6\xDF" "er als 0 und h\xF6" "chstens 1000, nicht \"0\""},
        {"curve without a name", {"s.dat", "--curve", ""}, "--curve braucht einen Dateinamen"},
        {"curve at the end", {"s.dat", "--curve"}, "--curve braucht einen Wert"},
        {"an unknown word after the file", {"--legend", "s.dat", "--colour"}, "unbekannte Option --colour"},
        {"frame without a value", {"s.dat", "--frame"}, "--frame braucht einen Wert"},
        {"frame negative", {"s.dat", "--frame", "-1"}, "--frame erwartet eine ganze Zahl ab 0, nicht \"-1\""},
        {"frame with text", {"s.dat", "--frame", "3x"}, "--frame erwartet eine ganze Zahl ab 0, nicht \"3x\""},
        {"frame beyond int", {"s.dat", "--frame", "2147483648"},
         "--frame erwartet eine ganze Zahl ab 0, nicht \"2147483648\""},
    };
    for (const Refused& c : cases) EXPECT_EQ(take(c.args).error, c.says) << c.name;
}

TEST(ViewerOptions, RealtimeTakesTheFilesTimeStepAndRefusesNone)
{
    ViewerOptions o;
    o.realtime = true;
    timeStep = 0.05f;
    EXPECT_EQ(applyViewerOptions(o), "");
    // The step is a float, so the rate comes from 0.05f widened to double, about 19.9999997; a
    // comparison with 20.0 would fail.
    EXPECT_EQ(framesPerSecond, 1.0 / static_cast<double>(0.05f));
    for (float dt : {0.0f, -0.1f}) {
        timeStep = dt;
        // A known value before the call, so that the check below shows a refused step leaves the
        // rate alone.
        framesPerSecond = 0.0;
        // Only the beginning of the reason is compared; the step as the program prints it follows.
        const std::string why = applyViewerOptions(o);
        EXPECT_NE(why.find("--realtime braucht einen Zeitschritt gr\xF6\xDF" "er als 0, die Datei gibt dt: "),
                  std::string::npos)
            << why;
        EXPECT_EQ(framesPerSecond, 0.0) << "dt " << dt;
    }
    timeStep = 1e-6f;  // steps shorter than the timer's millisecond play at its pace
    EXPECT_EQ(applyViewerOptions(o), "");
    // 1 / 1e-6 would be about a million frames per second; the rate is held at 1000, which is also
    // the most that --fps accepts.
    EXPECT_EQ(framesPerSecond, 1000.0);
    // The step and the rate are globals shared with the other tests; the next one expects a rate
    // of 0.
    timeStep = 0.0f;
    framesPerSecond = 0.0;
}

TEST(ViewerOptions, WithoutThemThePresentationStaysAsAtStartUp)
{
    EXPECT_EQ(applyViewerOptions(ViewerOptions{}), "");
    EXPECT_EQ(framesPerSecond, 0.0);
    EXPECT_FALSE(fixedColourRange);
    EXPECT_FALSE(showLegend);
    // Without a fixed range the scale follows the limits of the values, so setting these moves
    // both of its ends.
    valueMin = 0.25;
    valueMax = 4.0;
    EXPECT_EQ(colourScaleLow(), 0.25);
    EXPECT_EQ(colourScaleHigh(), 4.0);

    ViewerOptions ranged;
    ranged.presentation.rangeGiven = true;
    ranged.presentation.rangeMin = -2.0;
    ranged.presentation.rangeMax = 3.0;
    ranged.presentation.legend = true;
    EXPECT_EQ(applyViewerOptions(ranged), "");
    // The given range now wins, although valueMin and valueMax still hold 0.25 and 4.
    EXPECT_EQ(colourScaleLow(), -2.0);
    EXPECT_EQ(colourScaleHigh(), 3.0);
    EXPECT_TRUE(showLegend);
    EXPECT_EQ(legendQuantity, "|grad(Phi)*v|");

    // The quantity typed in UTF-8, for the legend's Latin-1 font.
    const Taken named = take({"--quantity", "H\xC3\xB6he in \xE2\x82\xAC", "s.dat"});
    ASSERT_EQ(named.error, "");
    EXPECT_EQ(applyViewerOptions(named.options), "");
    // The two bytes C3 B6 become the single byte F6; the euro sign has no place in Latin-1 and
    // becomes a question mark.
    EXPECT_EQ(legendQuantity, "H\xF6he in ?");
    // Options without a quantity bring the default text back, so the name from the call before
    // does not stay.
    EXPECT_EQ(applyViewerOptions(ViewerOptions{}), "");
    EXPECT_EQ(legendQuantity, "|grad(Phi)*v|");
    fixedColourRange = false;
    showLegend = false;
}

TEST(ViewerOptions, FrameIsCheckedAgainstTheLoopOnceTheFileIsRead)
{
    // The last frame allowed is frameCount - 1: of 6 frames, 5 is accepted and 6 refused. With a
    // count of 0, frame 0 is still accepted and the reason names the range 0 to 0.
    const struct {
        int32_t frameCount;
        int frame;
        std::string why;  // empty: it starts there
    } cases[] = {
        {6, 0, ""},
        {6, 5, ""},
        {6, 6, "--frame 6 gibt es nicht; die Animation zeigt die Frames 0 bis 5"},
        {6, 1000, "--frame 1000 gibt es nicht; die Animation zeigt die Frames 0 bis 5"},
        {0, 0, ""},
        {0, 1, "--frame 1 gibt es nicht; die Animation zeigt die Frames 0 bis 0"},
    };
    for (const auto& c : cases) {
        frameCount = c.frameCount;
        // Starting from 0 lets the check below tell the outcomes apart: an accepted 5 moves
        // currentFrame to 5, a refused 6 leaves it at 0.
        currentFrame = 0;
        ViewerOptions o;
        o.startFrame = c.frame;
        EXPECT_EQ(applyViewerOptions(o), c.why) << "frame " << c.frame << " of " << c.frameCount;
        EXPECT_EQ(currentFrame, c.why.empty() ? c.frame : 0) << "frame " << c.frame << " of " << c.frameCount;
    }
    frameCount = 3;
    // Not 0, so that a call which went back to the first frame would be noticed.
    currentFrame = 2;
    EXPECT_EQ(applyViewerOptions(ViewerOptions{}), "");
    EXPECT_EQ(currentFrame, 2) << "without --frame the frame is left as it is";
    frameCount = 0;
    currentFrame = 0;
}
