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

// The outcome of one parse. The texts in left are copies, so a Taken stays valid after the
// argument words that take built are gone.
struct Taken {
    std::string error;
    ViewerOptions options;
    std::vector<std::string> left;  // what the toolkit gets
};

// Runs the parser as main would. The words come by value because argv needs writable char
// pointers: they point into the strings of args, which therefore has to stay unchanged and alive
// until the remaining words are copied out.
Taken take(std::vector<std::string> args)
{
    // The program's name goes in front before the pointers are gathered. An insertion afterwards
    // could move the strings and leave argv dangling.
    args.insert(args.begin(), "quirlwerk");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    // The closing null that main's argv has too. argc is taken from args and not from argv, so it
    // does not count this entry.
    argv.push_back(nullptr);
    int argc = static_cast<int>(args.size());
    Taken t;
    t.error = takeViewerOptions(&argc, argv.data(), &t.options);
    for (int i = 0; i < argc; ++i) t.left.push_back(argv[static_cast<size_t>(i)]);
    // After options are taken out, the shortened list must end in a null again at its new argc.
    // With {"s.dat", "--legend"} argc falls from 3 to 2 and argv[2] has to be null. EXPECT and not
    // ASSERT, since an ASSERT cannot return from a function that has a result.
    EXPECT_EQ(argv[static_cast<size_t>(argc)], nullptr);
    return t;
}

}  // namespace

TEST(ViewerOptions, OursAreTakenOutAndTheToolkitsStayInOrder)
{
    // Options of both owners are interleaved, so a parser that removed a word too many or too few
    // would shift the rest. The -1 after --range has to be read as a value despite its dash, and
    // "+7" as the frame 7.
    const Taken t = take({"s.dat", "-display", ":3", "--fps", "12.5", "--range", "-1", "2e-1", "-geometry",
                          "100x100", "--legend", "--frame", "+7", "--keys"});
    ASSERT_EQ(t.error, "");
    EXPECT_EQ(t.left, (std::vector<std::string>{"quirlwerk", "s.dat", "-display", ":3", "-geometry", "100x100"}));
    EXPECT_EQ(t.options.fps, 12.5);
    EXPECT_TRUE(t.options.presentation.rangeGiven);
    EXPECT_EQ(t.options.presentation.rangeMin, -1.0);
    // An exact comparison: "2e-1" and the literal 0.2 have to round to the same double.
    EXPECT_EQ(t.options.presentation.rangeMax, 0.2);
    EXPECT_TRUE(t.options.presentation.legend);
    EXPECT_FALSE(t.options.realtime);
    EXPECT_EQ(t.options.startFrame, 7);
    EXPECT_TRUE(t.options.keys);

    const Taken plain = take({"s.dat", "-display", ":3"});
    EXPECT_EQ(plain.error, "");
    EXPECT_EQ(plain.left, (std::vector<std::string>{"quirlwerk", "s.dat", "-display", ":3"}));
    // 0.0 stands for no --fps, which is free for that use because a rate of 0 is refused when
    // typed.
    EXPECT_EQ(plain.options.fps, 0.0);
    EXPECT_FALSE(plain.options.presentation.rangeGiven || plain.options.presentation.legend || plain.options.realtime || plain.options.help);
    // The mark for no frame named is -1, since 0 is a frame one can ask for.
    EXPECT_EQ(plain.options.startFrame, -1);
    EXPECT_FALSE(plain.options.keys);
}

TEST(ViewerOptions, HelpStandsBehindTheFileOrInItsPlace)
{
    // Without a file name, help is still recognised in the first place, where an unknown word
    // would be taken for the file.
    EXPECT_TRUE(take({"--help"}).options.help);
    EXPECT_TRUE(take({"s.dat", "--help"}).options.help);
    EXPECT_TRUE(take({"-h"}).options.help);
    EXPECT_TRUE(take({"s.dat", "-h"}).options.help);
    EXPECT_FALSE(take({"s.dat"}).options.help);
    // Behind the two dashes -h is a file name, so it must not switch the help on.
    EXPECT_FALSE(take({"--", "-h"}).options.help);
}

// One accepted command line and all it should leave behind. The members with defaults let a row
// end early: what it does not state is expected to be absent, so a row without warnings also
// proves that none were given.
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

std::string lookAlike(const std::string& word, const std::string& meant)
{
    // The expected text is Latin-1, one byte for each umlaut. The literal is split after \xFC
    // because a hex escape runs on over every hex digit that follows, and the b of the next word
    // is one.
    return "# Warnung: " + word + " ist keine Option von GLUT und wird \xFC" "bergangen; gemeint ist wohl " + meant + "\n";
}

// A -geometry whose size the window does not take.
std::string sizeOfGeometry(const std::string& geometry)
{
    // Split after \xDF for the same reason: the e behind it would be read as a further hex digit.
    return "# Warnung: -geometry " + geometry +
           ": die Gr\xF6\xDF" "e des Fensters gilt nicht, nur seine Lage; die Gr\xF6\xDF" "e setzt --size BxH\n";
}

// The file is the first word that is neither an option of ours nor one of the toolkit's with its
// value: in {"-display", ":3", "-sync", "s.dat"} the ":3" must be skipped over. The 10 after the
// misspelt -fps is passed over in the same way, though both words stay for the toolkit.
TEST(ViewerOptions, StandBeforeOrAfterTheFileNameAndEndAtTwoDashes)
{
    // A plain file name stays among the toolkit's words, but one that begins with a dash is taken
    // out: "s.dat" is still in the left of the first row, while "--colour", "-x" and the
    // "--legend" after the two dashes are missing from theirs.
    const Placed cases[] = {
        {"before", {"--legend", "--fps", "10", "s.dat"}, "s.dat", {"s.dat"}, true, 10.0},
        {"on both sides", {"--curve", "k.dat", "s.dat", "--legend"}, "s.dat", {"s.dat"}, true, 0.0, "k.dat"},
        {"an unknown word before is the file, as it was", {"--colour", "s.dat"}, "--colour", {"s.dat"}},
        {"a name after -- is the file", {"--", "--legend"}, "--legend", {}},
        {"options before --", {"--legend", "--", "-display"}, "-display", {}, true},
        {"after the file, -- leaves the rest to the toolkit", {"s.dat", "--", "--legend", "-display", ":2"}, "s.dat",
         {"s.dat", "--legend", "-display", ":2"}},
        {"the toolkit's options before the file", {"-display", ":3", "-sync", "s.dat", "-geometry", "+9+9"}, "s.dat",
         {"-display", ":3", "-sync", "s.dat", "-geometry", "+9+9"}},
        {"every one of the toolkit's options, only a size of -geometry warned of",
         {"s.dat", "-display", ":1", "-geometry", "1x1", "-direct", "-indirect", "-iconic", "-gldebug", "-sync"}, "s.dat",
         {"s.dat", "-display", ":1", "-geometry", "1x1", "-direct", "-indirect", "-iconic", "-gldebug", "-sync"}, false,
         0.0, "", {sizeOfGeometry("1x1")}},
        {"a geometry of a size before the file, of a height, after =",
         {"-geometry", "300x200-0+0", "s.dat", "-geometry", "x200", "-geometry", "=640x480"}, "s.dat",
         {"-geometry", "300x200-0+0", "s.dat", "-geometry", "x200", "-geometry", "=640x480"}, false, 0.0, "",
         {sizeOfGeometry("300x200-0+0"), sizeOfGeometry("x200"), sizeOfGeometry("=640x480")}},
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
        // An empty file in the row means that none is expected, so the flag is derived from it and
        // needs no column of its own.
        EXPECT_EQ(t.options.streakFileGiven, !c.file.empty()) << c.name;
        EXPECT_EQ(t.options.streakFile, c.file) << c.name;
        // The rows leave out the program's name, which take puts first and the parser must keep
        // there.
        std::vector<std::string> left{"quirlwerk"};
        left.insert(left.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(t.left, left) << c.name;
        EXPECT_EQ(t.options.presentation.legend, c.legend) << c.name;
        EXPECT_EQ(t.options.fps, c.fps) << c.name;
        EXPECT_EQ(t.options.curveFile, c.curve) << c.name;
        // Compared as a whole list, so number and order count: three -geometry words with a size
        // give three warnings in the order typed, and "+9+9", a position alone, gives none.
        EXPECT_EQ(t.options.warnings, c.warnings) << c.name;
    }
}

TEST(ViewerOptions, VersionStandsBehindTheFileOrInItsPlace)
{
    // The first list spells out its type so that the element type of the outer braces can be
    // deduced; the bare lists after it are converted to it. Their lengths 1, 2 and 4 differ, which
    // is why the argument count is enough to name the failing row.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"s.dat", "--version"}, {"s.dat", "-display", ":3", "--version"}}) {
        const Taken t = take(args);
        EXPECT_EQ(t.error, "") << args.size() << " arguments";
        EXPECT_TRUE(t.options.version) << args.size() << " arguments";
        EXPECT_FALSE(t.options.help) << args.size() << " arguments";
    }
    EXPECT_FALSE(take({"s.dat", "--legend"}).options.version);
}

// Used by two tests below. The reason is compared in full, so a change of wording in the parser
// has to be made in these rows as well.
struct Refused {
    const char* name;
    std::vector<std::string> args;
    std::string says;  // the whole reason
};

TEST(ViewerOptions, BadOnesAreRefusedWithTheirReason)
{
    // The rows sit at the edges of what is accepted: 0 and 1001 on either side of the rates, equal
    // limits for a range, and 2147483648, one more than a 32-bit int holds. nan has rows of its
    // own because every ordering comparison with it is false, so a test for "too small or too
    // large" alone would let it through. The reasons quote the value as it was typed.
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

// A refused value is told in one line; a command line of the wrong form
// (an unknown option, a value missing) gets the list of the options too.
TEST(ViewerOptions, UsageErrorsAreToldApartFromRefusedValues)
{
    // Two rows are less obvious. --fps 10 with --realtime counts as wrong usage although the value
    // itself is good, while --first 2 with --last 3 counts as refused values, since both options
    // are well formed and only their numbers disagree.
    const struct {
        std::vector<std::string> args;
        bool usage;
    } cases[] = {
        {{"s.dat", "--colour"}, true},      {{"s.dat", "--fps"}, true},
        {{"s.dat", "--range", "1"}, true},  {{"s.dat", "--legend=1"}, true},
        {{"s.dat", "--fps", "10", "--realtime"}, true},
        {{"s.dat", "--fps", "0"}, false},   {{"s.dat", "--frame", "-1"}, false},
        {{"s.dat", "--size", "0x5"}, false}, {{"s.dat", "--first", "2", "--last", "3"}, false},
    };
    for (const auto& c : cases) {
        const Taken t = take(c.args);
        // The flag is of interest only beside a reason, so each row must fail first; otherwise a
        // row expecting false would also pass for a command line that was accepted.
        EXPECT_NE(t.error, "") << c.args.back();
        EXPECT_EQ(t.options.badUsage, c.usage) << t.error;
    }
}

// A word of two dashes close to one of ours: every option at the least edit
// distance, up to 2, is named; before the file the word stays its name.
TEST(ViewerOptions, AMistypedOptionNamesTheNearestOnes)
{
    // Only the options at the smallest distance are named, not all within 2. --rot-y is one edit
    // from both --rot-x and --rot-z, so both appear, joined by "oder"; --size matches itself at 0,
    // which shuts out anything farther away.
    const struct {
        const char* word;
        const char* meant;  // empty: none is close
    } cases[] = {
        {"--lgend", "--legend"},
        {"--legned", "--legend"},          // two edits
        {"--rot-y", "--rot-x oder --rot-z"},
        {"--pan-z", "--pan-x oder --pan-y"},
        {"--fsp", "--fps"},
        {"--folow", "--follow"},
        {"--pause", "--paused"},
        {"--fame", "--frame"},
        {"--size", "--size"},              // the distance 0 wins alone
        {"--colour", ""},
        {"--x", ""},
        {"--", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(optionsMeant(c.word), c.meant) << c.word;

    // In front of the file a mistyped option is no error, because a file may bear that name. The
    // parser takes it as the file and keeps the likely option in fileNameMeant; a word close to
    // none, such as --colour, leaves that empty.
    const Taken before = take({"--lgend", "-display", ":1"});
    EXPECT_EQ(before.error, "");
    EXPECT_EQ(before.options.streakFile, "--lgend");
    EXPECT_EQ(before.options.fileNameMeant, "--legend");
    EXPECT_EQ(take({"s.dat"}).options.fileNameMeant, "");
    EXPECT_EQ(take({"--colour", "x"}).options.fileNameMeant, "");
    // With the file already named, the same kind of slip can no longer be a name, so it is refused
    // and the suggestion becomes part of the reason.
    const Taken after = take({"s.dat", "--rot-y", "5"});
    EXPECT_EQ(after.error, "unbekannte Option --rot-y; gemeint ist wohl --rot-x oder --rot-z");
    EXPECT_TRUE(after.options.badUsage);
}

// The exporter's view options under the same names, its --first and --last
// of one frame as --frame, and values after '=' as the exporter takes them.
TEST(ViewerOptions, TheExportersViewOptionsMeanTheSame)
{
    // Values after a blank and after '=' are mixed on purpose. --first 4 and --last=4 agree and
    // therefore give the one start frame 4.
    const Taken t = take({"s.dat", "--rot-x", "12", "--rot-z=-7.5", "--pan-x", "-0.05", "--pan-y", "0.1",
                          "--zoom", "0.3", "--size", "320x240", "--wireframe", "--first", "4", "--last=4", "--paused"});
    ASSERT_EQ(t.error, "");
    // The view values are compared with float literals: 0.1 as a double is not equal to 0.1f, so
    // the suffix matters in these exact comparisons.
    EXPECT_EQ(t.options.rotX, 12.0f);
    EXPECT_EQ(t.options.rotZ, -7.5f);
    EXPECT_EQ(t.options.panX, -0.05f);
    EXPECT_EQ(t.options.panY, 0.1f);
    EXPECT_EQ(t.options.zoom, 0.3f);
    EXPECT_TRUE(t.options.sizeGiven);
    EXPECT_EQ(t.options.width, 320);
    EXPECT_EQ(t.options.height, 240);
    EXPECT_TRUE(t.options.wireFrame);
    EXPECT_TRUE(t.options.paused);
    EXPECT_EQ(t.options.startFrame, 4);
    EXPECT_EQ(t.left, (std::vector<std::string>{"quirlwerk", "s.dat"}));

    EXPECT_EQ(take({"s.dat", "--first", "6"}).options.startFrame, 6);
    // Several options may name the frame as long as they name the same one; the refused rows below
    // hold the cases where they differ.
    EXPECT_EQ(take({"s.dat", "--last", "6", "--frame", "6"}).options.startFrame, 6);
    EXPECT_EQ(take({"--fps=12", "s.dat"}).options.fps, 12.0);
    const Taken plain = take({"s.dat"});
    // The width and height below hold the start-up size even when none was typed, so sizeGiven is
    // what tells a typed 450x550 from the default.
    EXPECT_FALSE(plain.options.sizeGiven || plain.options.paused || plain.options.wireFrame);
    EXPECT_EQ(plain.options.width, 450);
    EXPECT_EQ(plain.options.height, 550);

    const Refused refused[] = {
        {"first and last apart", {"s.dat", "--first", "2", "--last", "3"},
         "--first 2 und --last 3: der Betrachter zeigt einen Frame, beide m\xFCssen ihn nennen"},
        {"frame and first apart", {"s.dat", "--frame", "1", "--first", "2"},
         "--frame 1 und --first 2 nennen verschiedene Frames"},
        {"size of no height", {"s.dat", "--size", "300"},
         "--size erwartet BREITExH\xD6HE mit 1 bis 8192 Pixeln je Seite, etwa 450x550, nicht \"300\""},
        {"size beyond 8192", {"s.dat", "--size", "8193x10"},
         "--size erwartet BREITExH\xD6HE mit 1 bis 8192 Pixeln je Seite, etwa 450x550, nicht \"8193x10\""},
        {"rotation not finite", {"s.dat", "--rot-x", "inf"},
         "--rot-x erwartet eine endliche Zahl, etwa -0.05, nicht \"inf\""},
        {"a switch with a value", {"s.dat", "--paused=1"}, "--paused nimmt keinen Wert"},
    };
    for (const Refused& c : refused) EXPECT_EQ(take(c.args).error, c.says) << c.name;
}

TEST(ViewerOptions, RealtimeTakesTheFilesTimeStepAndRefusesNone)
{
    // applyViewerOptions takes its time step from the global timeStep and leaves the rate in
    // framesPerSecond, so the test sets the first by hand in place of reading a file.
    ViewerOptions o;
    o.realtime = true;
    timeStep = 0.05f;
    EXPECT_EQ(applyViewerOptions(o), "");
    // The step is a float, and 0.05f widened to double is slightly more than 0.05. The rate is
    // therefore just under 20, and an expected value of exactly 20 would fail.
    EXPECT_EQ(framesPerSecond, 1.0 / static_cast<double>(0.05f));
    for (float dt : {0.0f, -0.1f}) {
        timeStep = dt;
        // Clears the rate left by the accepted step above, so that the 0.0 checked after the
        // refusal shows that nothing was written.
        framesPerSecond = 0.0;
        const std::string why = applyViewerOptions(o);
        // Looks for the beginning of the reason only, since the number printed after "dt: "
        // differs between the two steps.
        EXPECT_NE(why.find("--realtime braucht einen Zeitschritt gr\xF6\xDF" "er als 0, die Datei gibt dt: "),
                  std::string::npos)
            << why;
        EXPECT_EQ(framesPerSecond, 0.0) << "dt " << dt;
    }
    // A step of 1e-6 s would ask for about a million frames per second; the rate is held at 1000,
    // one frame per millisecond.
    timeStep = 1e-6f;  // steps shorter than the timer's millisecond play at its pace
    EXPECT_EQ(applyViewerOptions(o), "");
    EXPECT_EQ(framesPerSecond, 1000.0);
    // These are globals without a fixture to reset them, and the next test expects a rate of 0.0
    // before it has set any.
    timeStep = 0.0f;
    framesPerSecond = 0.0;
}

TEST(ViewerOptions, WithoutThemThePresentationStaysAsAtStartUp)
{
    // Default options must change nothing here, so this part relies on the globals still having
    // their start-up values when the test begins.
    EXPECT_EQ(applyViewerOptions(ViewerOptions{}), "");
    EXPECT_EQ(framesPerSecond, 0.0);
    EXPECT_FALSE(fixedColourRange);
    EXPECT_FALSE(showLegend);
    // Without a fixed range the colour scale follows the limits of the data. The same 0.25 and 4.0
    // stay in place further down, where the scale must give -2 and 3 instead.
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
    EXPECT_EQ(colourScaleLow(), -2.0);
    EXPECT_EQ(colourScaleHigh(), 3.0);
    EXPECT_TRUE(showLegend);
    EXPECT_EQ(legendQuantity, "|grad(Phi)*v|");

    // The quantity typed in UTF-8, for the legend's Latin-1 font.
    const Taken named = take({"--quantity", "H\xC3\xB6he in \xE2\x82\xAC", "s.dat"});
    ASSERT_EQ(named.error, "");
    EXPECT_EQ(applyViewerOptions(named.options), "");
    // The two bytes C3 B6 become the one Latin-1 byte F6. The euro sign has no place in Latin-1,
    // so its three bytes become a single question mark, not three.
    EXPECT_EQ(legendQuantity, "H\xF6he in ?");
    // Options without --quantity put the standard name back, so a name set earlier does not
    // linger.
    EXPECT_EQ(applyViewerOptions(ViewerOptions{}), "");
    EXPECT_EQ(legendQuantity, "|grad(Phi)*v|");
    fixedColourRange = false;
    showLegend = false;
}

TEST(ViewerOptions, FrameIsCheckedAgainstTheLoopOnceTheFileIsRead)
{
    // The loop runs from 0 to frameCount - 1: of 6 frames, 5 is accepted and 6 refused. With a
    // count of 0, frame 0 is still accepted and the reason speaks of 0 to 0, not of 0 to -1.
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
        currentFrame = 0;
        ViewerOptions o;
        o.startFrame = c.frame;
        EXPECT_EQ(applyViewerOptions(o), c.why) << "frame " << c.frame << " of " << c.frameCount;
        // A refused frame must leave currentFrame at the 0 set before the call; it is neither
        // stored nor cut down to the last one.
        EXPECT_EQ(currentFrame, c.why.empty() ? c.frame : 0) << "frame " << c.frame << " of " << c.frameCount;
    }
    // Starts from 2, since from 0 one could not tell a frame left alone from one set back to the
    // beginning.
    frameCount = 3;
    currentFrame = 2;
    EXPECT_EQ(applyViewerOptions(ViewerOptions{}), "");
    EXPECT_EQ(currentFrame, 2) << "without --frame the frame is left as it is";
    frameCount = 0;
    currentFrame = 0;
}

// Paused, --frame may name the file's trailing frame, which the down arrow
// shows; under --follow a frame past the loop's end is waited for at frame
// 0, paused, however far it lies.
TEST(ViewerOptions, FramePastTheLoopIsShownPausedOrWaitedForUnderFollow)
{
    // With a count of 6 the loop ends at frame 5 and the trailing frame is 6. Paused, 6 is shown
    // and 7 refused; under --follow, 6 is accepted but waited for, with frame 0 shown and the
    // animation halted. In the last row no frame is named, so nothing is awaited and it plays on.
    const struct {
        const char* name;
        int32_t frameCount;
        int frame;
        bool paused, following;
        std::string why;  // empty: accepted
        int shown;        // currentFrame then
        int awaited;      // awaitedFrame then
        bool playing;     // animating then
    } cases[] = {
        {"paused on the trailing frame", 6, 6, true, false, "", 6, -1, false},
        {"paused past the trailing frame", 6, 7, true, false,
         "--frame 7 gibt es nicht; die Animation zeigt die Frames 0 bis 5", 0, -1, false},
        {"following, in the loop", 6, 5, false, true, "", 5, -1, true},
        {"following, the trailing frame is waited for", 6, 6, false, true, "", 0, 6, false},
        {"following, paused, far ahead", 0, 40, true, true, "", 0, 40, false},
        {"following, no frame named", 0, -1, false, true, "", 0, -1, true},
    };
    for (const auto& c : cases) {
        // Every row starts from a playing animation at frame 0 that waits for nothing, so a pause
        // or an awaited frame from the row before cannot carry over.
        frameCount = c.frameCount;
        currentFrame = 0;
        animating = true;
        awaitedFrame = -1;
        ViewerOptions o;
        o.startFrame = c.frame;
        o.paused = c.paused;
        applyStartOptions(o);
        EXPECT_EQ(applyHeaderOptions(o, c.following), c.why) << c.name;
        EXPECT_EQ(currentFrame, c.shown) << c.name;
        EXPECT_EQ(awaitedFrame, c.awaited) << c.name;
        EXPECT_EQ(animating, c.playing) << c.name;
        // playAwaitedFrame is not reset between the rows, so it is checked only where a frame is
        // awaited. There it keeps whether --paused was absent, which animating cannot tell, being
        // false in both cases.
        if (c.awaited >= 0) {
            EXPECT_EQ(playAwaitedFrame, !c.paused) << c.name;
        }
    }
    // Puts the shared playback state back to a playing animation without frames, so that later
    // tests in the same program do not start paused or waiting.
    frameCount = 0;
    currentFrame = 0;
    animating = true;
    awaitedFrame = -1;
}
