// quirlwerk-export as its users meet it: the command line read without a
// window; its PNG files against screenshots of the real viewer showing the
// same frame and view; the frames and views its options pick; its faults,
// which end with a message and leave no file behind; the movie through
// ffmpeg; and no X server or ffmpeg left running on any way out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include "export/export_options.h"
#include "export/movie_rate.h"
#include "process.h"
#include "viewer_run.h"
#include "window_watch.h"
#include "xvfb.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The path comes from a macro the build defines. The program is run under this string, and
// refused() expects it again in the usage line, so both places must use the same spelling.
const std::string EXPORT = QUIRLWERK_EXPORT_BINARY;

// ---------------------------------------------------------------------------
// The command line, without a window.

bool sameBits(float a, float b)
{
    // Comparing bit patterns is stricter than ==: it tells -0.0f from 0.0f and notices a result
    // one rounding step off. A view value that differs in its last bit is therefore a failure
    // here.
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

// Given nothing but the two names, the parser must fill in every other setting. The view angles,
// shifts and zoom are compared bit for bit with 0.0f, so a default of -0.0f would fail as well.
TEST(ExportOptions, DefaultsAreTheViewersStartingPictureInItsWindowSize)
{
    const ParsedOptions p = parseExportOptions({"streaks.dat", "out"});
    // ASSERT rather than EXPECT, because the options are worth looking at only when the line was
    // accepted. The message is compared with "" so that a failure prints the reason the parser
    // gave.
    ASSERT_EQ(p.error, "");
    const ExportOptions& o = p.options;
    EXPECT_EQ(o.streakFile, "streaks.dat");
    EXPECT_EQ(o.outputFolder, "out");
    EXPECT_EQ(o.width, 450);
    EXPECT_EQ(o.height, 550);
    EXPECT_FALSE(o.firstGiven);
    EXPECT_FALSE(o.lastGiven);
    EXPECT_EQ(o.stride, 1);
    for (float v : {o.rotX, o.rotZ, o.panX, o.panY, o.zoom}) EXPECT_TRUE(sameBits(v, 0.0f));
    EXPECT_FALSE(o.wireFrame);
    EXPECT_EQ(o.movieFile, "");
    EXPECT_EQ(o.fps, 25);
}

// The names stand apart among the options, and both "--stride 2" and "--last=7" occur. "-30" and
// "-0.05" follow their options as separate arguments, so a leading minus must be taken as part of
// the value there and not as the start of another option.
TEST(ExportOptions, EveryOptionInBothSpellingsAndBetweenTheNames)
{
    const ParsedOptions p = parseExportOptions(
        {"--first", "3", "streaks.dat", "--last=7", "--stride", "2", "--rot-x", "-30", "--rot-z=5", "--pan-x",
         "0.05", "out", "--pan-y", "-0.05", "--zoom", "+1e-1", "--wireframe", "--size", "320x240", "--movie",
         "m.mp4", "--fps=10"});
    ASSERT_EQ(p.error, "");
    const ExportOptions& o = p.options;
    EXPECT_EQ(o.streakFile, "streaks.dat");
    EXPECT_EQ(o.outputFolder, "out");
    EXPECT_TRUE(o.firstGiven && o.lastGiven);
    EXPECT_EQ(o.first, 3);
    EXPECT_EQ(o.last, 7);
    EXPECT_EQ(o.stride, 2);
    // The values the viewer's keys leave: 0.05f is what one alt+arrow adds.
    EXPECT_TRUE(sameBits(o.rotX, -30.0f));
    EXPECT_TRUE(sameBits(o.rotZ, 5.0f));
    EXPECT_TRUE(sameBits(o.panX, 0.05f));
    EXPECT_TRUE(sameBits(o.panY, -0.05f));
    // The argument was "+1e-1": a plus sign and an exponent are accepted, and the result must be
    // exactly the float that the literal 0.1f gives.
    EXPECT_TRUE(sameBits(o.zoom, 0.1f));
    EXPECT_TRUE(o.wireFrame);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 240);
    EXPECT_EQ(o.movieFile, "m.mp4");
    EXPECT_EQ(o.fps, 10);
}

TEST(ExportOptions, DoubleDashEndsTheOptionsAndHelpNeedsNoNames)
{
    // After "--" both arguments are names although they begin with dashes; without it they would
    // be read as unknown options and refused.
    const ParsedOptions p = parseExportOptions({"--", "--odd.dat", "-out"});
    ASSERT_EQ(p.error, "");
    EXPECT_EQ(p.options.streakFile, "--odd.dat");
    EXPECT_EQ(p.options.outputFolder, "-out");
    EXPECT_TRUE(parseExportOptions({"--help"}).options.help);
    // Help takes precedence over a later mistake: the unknown "--bogus" after "-h" must not keep
    // help from being set.
    EXPECT_TRUE(parseExportOptions({"-h", "--bogus"}).options.help);
}

TEST(ExportOptions, VersionNeedsNoNames)
{
    // The first list spells out its type because the loop deduces its element type from it; the
    // bare brace lists after it have no type of their own. The three lines have no name, one name,
    // and both names with an option, so --version is found wherever it stands.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--version"}, {"s.dat", "--version"}, {"s.dat", "out", "--last", "3", "--version"}}) {
        const ParsedOptions p = parseExportOptions(args);
        EXPECT_EQ(p.error, "") << args.size() << " arguments";
        EXPECT_TRUE(p.options.version) << args.size() << " arguments";
        EXPECT_FALSE(p.options.help) << args.size() << " arguments";
    }
    EXPECT_FALSE(parseExportOptions({"s.dat", "out"}).options.version);
}

// One refused command line. The name goes into the failure text, and the error is compared as a
// whole, so a changed word in a message shows up here.
struct BadCommandLine {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // the whole message
};

// What an integer option says of a value it cannot take.
std::string integerExpected(const std::string& option, int min, int max, const std::string& value)
{
    // The refused value is quoted as it was typed, which keeps an empty one visible: for
    // "--stride=" the message ends in nicht "". The bounds belong to the option: 1 to 2147483647
    // for --stride, from 0 for --first and --last, and 1 to 1000 for --fps.
    return option + " erwartet eine ganze Zahl von " + std::to_string(min) + " bis " + std::to_string(max) +
           ", nicht \"" + value + "\"";
}

std::string finiteExpected(const std::string& option, const std::string& value)
{
    return option + " erwartet eine endliche Zahl, etwa -0.05, nicht \"" + value + "\"";
}

std::string sizeExpected(const std::string& value)
{
    // The messages are Latin-1, so the umlaut is the single byte D6. A hex escape runs on as long
    // as hex digits follow; here it ends at the H, which is none. Before a letter from a to f the
    // literal has to be split in two, as other expected texts in these tests are.
    return "--size erwartet BREITExH\xD6HE mit 1 bis 8192 Pixeln je Seite, etwa 450x550, nicht \"" + value + "\"";
}

std::string movieNameExpected(const std::string& value)
{
    return "--movie braucht einen Dateinamen mit Endung, etwa film.mp4, nicht \"" + value + "\"";
}

TEST(ExportOptions, BadCommandLinesAreRefusedWithTheirReason)
{
    const int MAX = 2147483647;
    const BadCommandLine cases[] = {
        {"no names", {}, "Streakline-Datei und Ausgabeordner fehlen"},
        {"no folder", {"s.dat"}, "Ausgabeordner fehlt"},
        {"three names", {"s.dat", "out", "more"}, "ein Argument zu viel: \"more\""},
        {"unknown option", {"s.dat", "out", "--colour"}, "unbekannte Option --colour"},
        {"unknown short option", {"s.dat", "out", "-x"}, "unbekannte Option -x"},
        {"value missing at the end", {"s.dat", "out", "--stride"}, "--stride braucht einen Wert"},
        {"stride 0", {"s.dat", "out", "--stride", "0"}, integerExpected("--stride", 1, MAX, "0")},
        {"stride with trailing text", {"s.dat", "out", "--stride", "2x"}, integerExpected("--stride", 1, MAX, "2x")},
        {"stride empty", {"s.dat", "out", "--stride="}, integerExpected("--stride", 1, MAX, "")},
        {"stride beyond int", {"s.dat", "out", "--stride", "99999999999"},
         integerExpected("--stride", 1, MAX, "99999999999")},
        {"frame as a float", {"s.dat", "out", "--first", "1.5"}, integerExpected("--first", 0, MAX, "1.5")},
        {"negative frame", {"s.dat", "out", "--last", "-1"}, integerExpected("--last", 0, MAX, "-1")},
        {"first behind last", {"s.dat", "out", "--first", "5", "--last", "4"}, "--first 5 liegt hinter --last 4"},
        {"view not a number", {"s.dat", "out", "--zoom", "nah"}, finiteExpected("--zoom", "nah")},
        {"view NaN", {"s.dat", "out", "--rot-x", "nan"}, finiteExpected("--rot-x", "nan")},
        {"view infinite", {"s.dat", "out", "--pan-x", "inf"}, finiteExpected("--pan-x", "inf")},
        {"view out of float range", {"s.dat", "out", "--pan-y", "1e39"}, finiteExpected("--pan-y", "1e39")},
        {"view in hex", {"s.dat", "out", "--rot-z", "0x10"}, finiteExpected("--rot-z", "0x10")},
        {"size width 0", {"s.dat", "out", "--size", "0x550"}, sizeExpected("0x550")},
        {"size height 0", {"s.dat", "out", "--size", "450x0"}, sizeExpected("450x0")},
        {"size absurd", {"s.dat", "out", "--size", "100000x100"}, sizeExpected("100000x100")},
        {"size without x", {"s.dat", "out", "--size", "450"}, sizeExpected("450")},
        {"size with a third side", {"s.dat", "out", "--size", "450x550x3"}, sizeExpected("450x550x3")},
        {"flag with a value", {"s.dat", "out", "--wireframe=1"}, "--wireframe nimmt keinen Wert"},
        {"fps without movie", {"s.dat", "out", "--fps", "30"}, "--fps gilt nur mit --movie"},
        {"fps 0", {"s.dat", "out", "--movie", "m.mp4", "--fps", "0"}, integerExpected("--fps", 1, 1000, "0")},
        {"movie without extension", {"s.dat", "out", "--movie", "film"}, movieNameExpected("film")},
        {"movie named only by its extension", {"s.dat", "out", "--movie", "dir/.mp4"}, movieNameExpected("dir/.mp4")},
        {"movie of odd width", {"s.dat", "out", "--movie", "m.mp4", "--size", "451x550"},
         "f\xFCr --movie m\xFCssen Breite und H\xF6he gerade sein (H.264 in yuv420p), nicht 451x550"},
        {"movie of odd height", {"s.dat", "out", "--movie", "m.mp4", "--size", "450x551"},
         "f\xFCr --movie m\xFCssen Breite und H\xF6he gerade sein (H.264 in yuv420p), nicht 450x551"},
        {"odd sides in full colour", {"s.dat", "out", "--movie", "m.mkv", "--size", "451x551", "--yuv444"}, ""},
        {"crf without movie", {"s.dat", "out", "--crf", "0"}, "--crf gilt nur mit --movie"},
        {"crf beyond H.264's", {"s.dat", "out", "--movie", "m.mp4", "--crf", "52"}, integerExpected("--crf", 0, 51, "52")},
        {"crf negative", {"s.dat", "out", "--movie", "m.mp4", "--crf=-1"}, integerExpected("--crf", 0, 51, "-1")},
        {"crf of a codec without that scale", {"s.dat", "out", "--movie", "m.avi", "--crf", "10"},
         "--crf gilt nur f\xFCr Filme in H.264 (.mp4, .mkv, .mov, .m4v), nicht f\xFCr .avi"},
        {"full colour of MPEG-1", {"s.dat", "out", "--movie", "m.mpg", "--yuv444"},
         "--yuv444 gilt nur f\xFCr Filme in H.264 (.mp4, .mkv, .mov, .m4v), nicht f\xFCr .mpg"},
        {"full colour without movie", {"s.dat", "out", "--yuv444"}, "--yuv444 gilt nur mit --movie"},
        {"crf of upper-case MKV", {"s.dat", "out", "--movie", "M.MKV", "--crf", "51"}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(parseExportOptions(c.args).error, c.error) << c.name;
}

// One set of range options applied to a file of a given frame count. An accepted row states the
// resolved range; a refused row has count 0 and the message instead.
struct RangeCase {
    const char* name;
    std::vector<std::string> options;
    // With a count of n the file holds frames 0 to n, frame n being what follows the last
    // separator, while the animation shows 0 to n - 1. A count of 5 therefore permits --last 5 but
    // gives 4 as the default. With a count of 0 there is frame 0 alone, and it is also what the
    // animation shows.
    int32_t frameCount;
    int first, last, count;  // count 0: refused
    std::string refusal = "";  // the whole message, when refused
};

// The common end of the refusals for a count of 5. It names both limits, because a frame can exist
// in the file and still lie outside the default range.
const std::string FIVE_FRAMES = "die Datei hat die Frames 0 bis 5 (die Animation zeigt 0 bis 4)";

TEST(ExportOptions, TheRangeDefaultsToTheAnimationLoopAndStaysInsideTheFile)
{
    // The number of pictures is (last - first) / stride + 1 in whole numbers: 1 to 4 with stride 3
    // gives 3 / 3 + 1 = 2, and 0 to 4 with stride 100 gives 0 + 1 = 1. In that last row last stays
    // 4: it is the bound of the range, not the last frame drawn.
    const RangeCase cases[] = {
        {"loop of five frames", {}, 5, 0, 4, 5},
        {"no separator: frame 0 alone", {}, 0, 0, 0, 1},
        {"the trailing frame when asked for", {"--last", "5"}, 5, 0, 5, 6},
        {"the trailing frame alone", {"--first", "5", "--last", "5"}, 5, 5, 5, 1},
        {"stride that does not end on last", {"--first", "1", "--stride", "3"}, 5, 1, 4, 2},
        {"stride longer than the range", {"--stride", "100"}, 5, 0, 4, 1},
        {"last behind the file", {"--last", "6"}, 5, 0, 0, 0, "--last 6 gibt es nicht; " + FIVE_FRAMES},
        {"first behind the file", {"--first", "6", "--last", "6"}, 5, 0, 0, 0,
         "--first 6 gibt es nicht; " + FIVE_FRAMES},
        {"first behind the default last", {"--first", "5"}, 5, 0, 0, 0,
         "der erste Frame 5 liegt hinter dem letzten 4; " + FIVE_FRAMES},
        {"frame 1 of a file with frame 0 only", {"--first", "1", "--last", "1"}, 0, 0, 0, 0,
         "--first 1 gibt es nicht; die Datei hat die Frames 0 bis 0 (die Animation zeigt 0 bis 0)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"s.dat", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Parsing has to succeed in every row, even those refused afterwards: whether a frame
        // exists depends on the file's frame count, which the parser is not given. That is why the
        // check is a second step, resolveFrameRange.
        const ParsedOptions p = parseExportOptions(args);
        ASSERT_EQ(p.error, "") << c.name;
        FrameRange r;
        const std::string error = resolveFrameRange(p.options, c.frameCount, &r);
        // For a refused row the message is all that counts. The range left in r is not looked at,
        // and the zeros in the table are only fillers.
        if (c.count == 0) {
            EXPECT_EQ(error, c.refusal) << c.name;
            continue;
        }
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(r.first, c.first) << c.name;
        EXPECT_EQ(r.last, c.last) << c.name;
        EXPECT_EQ(r.count(), c.count) << c.name;
    }
}

// One time step and stride with the rate expected of them. The source is checked beside the
// number, because 25 could be the file's own rate as well as the default.
struct RateCase {
    const char* name;
    float timeStep;  // as the header's "%f" gives it
    int stride;
    MovieRate::Source source;
    int fps;
};

TEST(MovieRate, TheFilesOwnSpeedRoundedWhereAMoviePlaysItElse25)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The rate is 1 / (time step * stride), rounded, and the limits of 1 and 120 apply to the
    // rounded value. So 1 / 0.0083 = 120.48 becomes 120 and is accepted, while 1 / 0.0082 = 121.95
    // becomes 122 and falls back to 25. At the low end 1 / 1.9 = 0.526 rounds to 1 and is
    // accepted, but 1 / 2.1 = 0.476 rounds to 0 and is not.
    const RateCase cases[] = {
        {"0.05 s, as a float a hair above: 19.9999997 rounds to 20", 0.05f, 1, MovieRate::file, 20},
        {"every second frame", 0.05f, 2, MovieRate::file, 10},
        {"every third: 6.67", 0.05f, 3, MovieRate::file, 7},
        {"0.04 s every third: 8.33", 0.04f, 3, MovieRate::file, 8},
        {"120 a second", 1.0f / 120, 1, MovieRate::file, 120},
        {"120.48 rounds to 120", 0.0083f, 1, MovieRate::file, 120},
        {"121.95 is too fast", 0.0082f, 1, MovieRate::standard, 25},
        {"0.526 rounds to 1", 1.9f, 1, MovieRate::file, 1},
        {"0.476 is too slow", 2.1f, 1, MovieRate::standard, 25},
        {"a slow file every tenth frame", 0.5f, 10, MovieRate::standard, 25},
        {"no time step", 0.0f, 1, MovieRate::standard, 25},
        {"a negative time step", -0.05f, 1, MovieRate::standard, 25},
        {"not a number", std::nanf(""), 1, MovieRate::standard, 25},
        {"infinite", inf, 1, MovieRate::standard, 25},
        {"tiny: a rate far beyond any integer", 1e-30f, 1, MovieRate::standard, 25},
        {"the smallest subnormal", std::numeric_limits<float>::denorm_min(), 1, MovieRate::standard, 25},
        {"the largest stride", 0.05f, 2147483647, MovieRate::standard, 25},
    };
    // The extreme rows matter because converting a floating-point value to an integer it does not
    // fit in is undefined in C++. A step of 1e-30 gives about 1e30 frames a second, so the range
    // has to be settled before the conversion; NaN, infinite, zero and negative steps must end at
    // the default too.
    for (const RateCase& c : cases) {
        const MovieRate r = fileMovieRate(c.timeStep, c.stride);
        EXPECT_EQ(r.source, c.source) << c.name;
        EXPECT_EQ(r.fps, c.fps) << c.name;
    }
}

// ---------------------------------------------------------------------------
// The real export.

const int FRAMES = 5;  // frames with points; frame 5 is the empty trailing one

// Two streaks per frame that turn and lengthen from frame to frame, values
// across the whole scale and one point without a value.
std::string fixture(int frames = FRAMES)
{
    // The header gives a time step of 0.1 s, hence the 10 frames a second that movies of this
    // fixture play at with stride 1. The period stands there as -2.0, and the program reports it
    // as T: 2.000000s.
    std::string s = "# dt: 0.1 T: -2.0\n";
    char line[128];
    for (int k = 0; k < frames; ++k) {
        for (int streak = 0; streak < 2; ++streak) {
            // A streak has 4 points in frame 0 and 8 in frame 4. The remainder by 7 bounds the
            // length, so the 400 frames of the interrupt test have at most 10 points a streak
            // instead of growing without end.
            for (int j = 0; j < 4 + k % 7; ++j) {
                const double a = 0.4 * j + 3.0 * streak + 0.5 * k;
                const double r = 0.012 + 0.005 * j;
                // The third point of the second streak gets -1, the point without a value. The
                // others run from 0.0 upward in tenths and shift with the frame, so the colouring
                // changes along with the shape.
                const double value = streak == 1 && j == 2 ? -1.0 : (j + k % 7) / 10.0;
                std::snprintf(line, sizeof line, "%.4f %.4f %.4f %.3f\n", r * std::cos(a), r * std::sin(a),
                              0.045 - 0.012 * j, value);
                s += line;
            }
            // One blank line ends a streak, and the one added after both streaks makes two in a
            // row, which ends the frame. The last frame is closed in the same way, and that is
            // what creates the empty trailing frame: five frames written here give a file with
            // frames 0 to 5.
            s += "\n";
        }
        s += "\n";
    }
    return s;
}

// Three samples over 2 s, the length of the period in the fixture's header: the height rises from
// 0 to 0.01 at 1 s and returns to 0.
const std::string CURVE = "0 0\n1 0.01\n2 0\n";

// Where frame k's picture goes.
std::string frameFile(const std::string& folder, int k)
{
    return folder + "/" + frameFileName(k);
}

// The names in a folder, sorted.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    // Given an error_code, the iterator for a folder that cannot be opened starts at its end
    // instead of throwing. A missing folder therefore lists as empty, and the test fails on the
    // comparison, with the expected names shown.
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting is what lets the tests compare a listing directly
    // with a list of names, which must then be given in sorted order too.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> frameNames(const std::vector<int>& frames)
{
    // The order of the argument is kept, so callers pass ascending frame numbers to match the
    // sorted listing. With numbers padded to the same width, sorting by text and by number agree.
    std::vector<std::string> names;
    for (int k : frames) names.push_back(frameFileName(k));
    return names;
}

std::string joined(const std::vector<std::string>& names)
{
    // Meant for failure messages. The space after the last name is why some callers continue
    // directly with a word such as "changes nothing".
    std::string s;
    for (const auto& n : names) s += n + " ";
    return s;
}

// The process id of the private X server the export said it started; -1 if it said none.
pid_t privateServer(const std::string& err)
{
    // The search text includes the space before the number, so the digits start right behind the
    // match. The same phrase is used whether or not a display was reachable, which lets one
    // function serve both cases.
    const std::string said = "eigener X-Server (Xvfb, Prozess ";
    const size_t at = err.find(said);
    if (at == std::string::npos) return -1;
    // atol stops at the first character that is no digit, so whatever follows the number needs no
    // parsing. Without digits it gives 0. Callers therefore ask for a value above 0 to prove that
    // a server was started, and for exactly -1 to prove that none was.
    return static_cast<pid_t>(std::atol(err.c_str() + at + said.size()));
}

// A name the export gives a finished frame: frame_ and five or more digits.
bool isFrameFile(const std::string& name)
{
    // The shortest name is "frame_" with 6 characters, 5 digits and ".png" with 4, which makes 15.
    // Testing the length first also keeps the unsigned size() - 10 in the next line from wrapping
    // around.
    if (name.size() < 15 || name.rfind("frame_", 0) != 0 || !name.ends_with(".png")) return false;
    // What remains after taking off the 6 characters in front and the 4 behind must be digits: for
    // a name of 15 characters these are 5. A temporary name with anything else in that place is
    // rejected.
    return name.substr(6, name.size() - 10).find_first_not_of("0123456789") == std::string::npos;
}

// Processes still running with folder as their working directory, as
// "PID NAME": whatever an export started there and left behind.
std::vector<std::string> processesIn(const std::string& folder)
{
    std::vector<std::string> found;
    // The cwd links in /proc give resolved absolute paths. The folder has to be resolved as well,
    // or a temporary directory reached through a symbolic link would match no process and the
    // check would pass without having looked.
    const std::filesystem::path here = std::filesystem::canonical(folder);
    std::error_code ignored;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string pid = e.path().filename().string();
        // /proc also holds entries that are not processes; a name made of digits alone marks a
        // process.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process can end between the listing and this read, and the link of another user's
        // process may be unreadable. In both cases read_symlink returns an empty path, which does
        // not equal the folder, so the entry is passed over. A process that has moved to another
        // directory, even a subfolder, is not found.
        std::error_code unreadable;
        if (std::filesystem::read_symlink(e.path() / "cwd", unreadable) == here)
            found.push_back(pid + " " + readFile(e.path().string() + "/comm"));
    }
    return found;
}

bool installed(const std::string& program)
{
    // The lookup is a shell builtin and so needs sh. The program's name is handed over as the
    // argument $0 instead of being pasted into the script, so the shell does not interpret it.
    const RunResult r = runProcess({"sh", "-c", "command -v \"$0\"", program});
    return r.exited && r.exitStatus == 0;
}

// A folder with the fixture and kurve.dat, an output folder in it, and the export run there.
class Export : public testing::Test {
protected:
    // Runs before every test of this fixture, in a fresh temporary folder, so a test may delete or
    // replace the input files without affecting the next.
    void SetUp() override
    {
        writeFile(dir_.file("streaks.dat"), fixture());
        writeFile(dir_.file("kurve.dat"), CURVE);
        std::filesystem::create_directory(out_);
    }

    // Runs the export on display (empty: none reachable) with the streakline
    // file, the output folder and the options.
    RunResult run(const std::string& display, const std::vector<std::string>& options,
                  const std::vector<std::string>& environment = {})
    {
        // The names are relative and resolve in the working directory set below. This keeps them
        // short and predictable in the messages the tests compare, and processes the export starts
        // inherit that directory, which is how processesIn recognises them.
        std::vector<std::string> argv{EXPORT, "streaks.dat", "out"};
        argv.insert(argv.end(), options.begin(), options.end());
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = environment;
        o.environment.push_back("DISPLAY=" + display);
        o.timeout = 60s;
        return runProcess(argv, o);
    }

    // Runs the export and expects it to succeed.
    void exportFrames(const std::string& display, const std::vector<std::string>& options)
    {
        // ASSERT needs a function that returns nothing, and it leaves this helper alone: the
        // calling test goes on after a failed export. The options are part of the message, since
        // one test calls this with many of them.
        const RunResult r = run(display, options);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << joined(options) << "\n" << r.out << r.err;
    }

    // dir_ must stay declared before out_: members are initialised in the order of their
    // declaration, and out_ is built from dir_.
    TempDir dir_;
    const std::string out_ = dir_.file("out");
};

// The viewer on a small file, paused on a frame and turned with its keys and
// a drag, against the export of that frame with that view.
TEST_F(Export, PngsArePixelForPixelTheViewersWindowWithTheSameFrameAndView)
{
    // The viewer stays open for the whole test. Its window is compared first with an export drawn
    // on the same display and, after the switch to wire-frame, with a second one; in between, the
    // two exports of the filled picture are compared with each other.
    ViewerRun viewer(dir_.path(), {"streaks.dat"});
    const std::string window = viewer.window();
    ASSERT_FALSE(window.empty()) << viewer.process().err();
    // The first word is put in front here so that the calls read like xdotool's own command line.
    // A failed ASSERT leaves just this lambda, and the failure it recorded names the command.
    auto xdotool = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const RunResult r = runOnDisplay(viewer.x(), args);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << joined(args) << ": " << r.err;
    };
    // Up pauses, r shows frame 0 and keeps it paused, Up Up steps to frame 2;
    // Right Right turns viewRotZ to 10, alt+Left pans x to -0.05, alt+Up pans
    // y to 0.05, ctrl+Up zooms to -0.05; a left drag 12 pixels down turns
    // viewRotX to 12.
    xdotool({"key", "--window", window, "Up", "r", "Up", "Up", "Right", "Right", "alt+Left", "alt+Up", "ctrl+Up"});
    // The button goes down at y = 300 and up at y = 312, with a stop at 306, which makes the 12
    // pixels the view options below repeat. --sync makes xdotool wait until the pointer has moved
    // before it goes on to the button.
    xdotool({"mousemove", "--sync", "200", "300", "mousedown", "1"});
    xdotool({"mousemove", "--sync", "200", "306"});
    xdotool({"mousemove", "--sync", "200", "312", "mouseup", "1"});
    const std::vector<std::string> view{"--first", "2", "--last", "2", "--rot-x", "12", "--rot-z", "10",
                                        "--pan-x", "-0.05", "--pan-y", "0.05", "--zoom", "-0.05"};

    // Once on the viewer's own display, once where none is reachable.
    std::vector<std::string> drawnThere = view;
    drawnThere.push_back("--on-display");
    exportFrames(viewer.x().display(), drawnThere);
    const Image onDisplay = readPng(frameFile(out_, 2));
    // Both exports write the same file name. Removing the first picture makes sure the second read
    // cannot succeed on what the first export left.
    std::filesystem::remove(frameFile(out_, 2));
    // run() instead of exportFrames(), because the standard error is needed afterwards to show
    // that a private X server was used.
    const RunResult alone = run("", view);
    ASSERT_TRUE(alone.exited && alone.exitStatus == 0) << alone.out << alone.err;
    EXPECT_GT(privateServer(alone.err), 0) << "no private X server reported: " << alone.err;
    const Image privately = readPng(frameFile(out_, 2));

    // The viewer redraws when its keys arrive; wait until the picture settles on it.
    auto settlesOn = [&](const Image& want) {
        // Returns "" as soon as the window matches, or the last difference found when 60 s have
        // passed. The picture is compared at least once, whatever the clock says.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        std::string why;
        do {
            why = difference(want, screenshot(viewer.x(), window));
            if (why.empty()) return why;
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return why;
    };
    EXPECT_EQ(settlesOn(onDisplay), "") << "export on the viewer's display";
    EXPECT_EQ(difference(onDisplay, privately), "") << "export on its own X server";

    // Wire-frame: the space key against --wireframe.
    xdotool({"key", "--window", window, "space"});
    std::vector<std::string> wire = view;
    wire.push_back("--wireframe");
    exportFrames("", wire);
    const Image wireFrame = readPng(frameFile(out_, 2));
    // Checked before the comparison with the viewer: if --wireframe did nothing, two filled
    // pictures could agree and the test would prove nothing about wire-frame.
    EXPECT_FALSE(difference(privately, wireFrame).empty()) << "--wireframe changes nothing";
    EXPECT_EQ(settlesOn(wireFrame), "") << "wire-frame";
}

TEST_F(Export, RangeStrideAndViewPickTheFramesAndViewsTheyName)
{
    Xvfb x;
    exportFrames(x.display(), {});
    EXPECT_EQ(listing(out_), frameNames({0, 1, 2, 3, 4})) << "the animation loop shows frames 0 to 4";
    std::vector<Image> loop;
    for (int k = 0; k < FRAMES; ++k) loop.push_back(readPng(frameFile(out_, k)));
    // Neighbouring frames must look different. Otherwise the comparisons further down, which match
    // a picture to its frame number, would also hold if the wrong frame had been drawn.
    for (int k = 1; k < FRAMES; ++k) EXPECT_NE(difference(loop[k - 1], loop[k]), "") << "frames " << k - 1 << ", " << k;

    // A range and a stride: only the frames named, each as in the full run.
    std::filesystem::remove_all(out_);
    std::filesystem::create_directory(out_);
    exportFrames(x.display(), {"--first", "1", "--last", "5", "--stride", "2"});
    EXPECT_EQ(listing(out_), frameNames({1, 3, 5}));
    EXPECT_EQ(difference(loop[1], readPng(frameFile(out_, 1))), "");
    EXPECT_EQ(difference(loop[3], readPng(frameFile(out_, 3))), "");
    // Frame 5 has no points, yet it is drawn when asked for. The default width shows that a full
    // picture was written, and the difference from frame 4 that it is not a repeat of the frame
    // before.
    const Image trailing = readPng(frameFile(out_, 5));
    EXPECT_EQ(trailing.width, 450);
    EXPECT_NE(difference(loop[4], trailing), "") << "the empty trailing frame looks like frame 4";

    // Each view option changes the picture of frame 1; the size sets its size.
    const std::vector<std::vector<std::string>> views{
        {"--rot-x", "20"}, {"--rot-z", "-15"}, {"--pan-x", "0.05"}, {"--pan-y", "-0.05"},
        {"--zoom", "0.3"}, {"--wireframe"}};
    // Every round overwrites the file of frame 1, so the comparison is with the picture kept in
    // memory from the first export, which was drawn with the default view.
    for (const auto& v : views) {
        std::vector<std::string> options{"--first", "1", "--last", "1"};
        options.insert(options.end(), v.begin(), v.end());
        exportFrames(x.display(), options);
        EXPECT_NE(difference(loop[1], readPng(frameFile(out_, 1))), "") << joined(v) << "changes nothing";
    }
    exportFrames(x.display(), {"--first", "1", "--last", "1", "--size", "200x120"});
    const Image small = readPng(frameFile(out_, 1));
    EXPECT_EQ(small.width, 200);
    EXPECT_EQ(small.height, 120);
    // The exports since the range run all wrote frame 1, so the folder must still hold exactly the
    // three files of that run.
    EXPECT_EQ(listing(out_), frameNames({1, 3, 5})) << "a temporary file was left behind";
}

// A complete run that must fail. Unlike the table of parser errors above, it goes through the real
// program and fixes the exit status and the whole of standard error.
struct ExportFault {
    const char* name;
    std::vector<std::string> argv;  // after the program's name
    std::vector<std::string> environment;
    int status;
    std::string err;  // all of standard error
};

// Standard error for a bad command line: the reason, then how to call it.
std::string refused(const std::string& reason)
{
    // The usage line belongs to mistakes on the command line itself. A frame the file does not
    // hold also ends with status 2, but its expected message has no usage line, because the file
    // had to be read to find out.
    return "# Fehler: " + reason + "\n# Aufruf: " + EXPORT +
           " <Streakline-Datei> <Ausgabeordner> [Optionen], mehr mit --help\n";
}

TEST_F(Export, FaultsEndWithAClearMessageAndANonZeroStatusAndLeaveNoFile)
{
    Xvfb x;
    writeFile(dir_.file("a-file"), "not a folder\n");
    TempDir emptyPath;  // holds no ffmpeg
    // Status 2 stands for a request that cannot be met as written, in the options or the frame
    // range; status 1 for something in the surroundings, a folder or a missing ffmpeg. The row
    // with the frame range uses --on-display because a private server would be announced on
    // standard error, which is compared whole.
    const ExportFault cases[] = {
        {"unknown option", {"streaks.dat", "out", "--colour", "red"}, {}, 2, refused("unbekannte Option --colour")},
        {"malformed number", {"streaks.dat", "out", "--last", "4a"}, {}, 2,
         refused("--last erwartet eine ganze Zahl von 0 bis 2147483647, nicht \"4a\"")},
        {"stride 0", {"streaks.dat", "out", "--stride", "0"}, {}, 2,
         refused("--stride erwartet eine ganze Zahl von 1 bis 2147483647, nicht \"0\"")},
        {"size 0", {"streaks.dat", "out", "--size", "0x0"}, {}, 2, refused(sizeExpected("0x0"))},
        {"size absurd", {"streaks.dat", "out", "--size", "50000x50000"}, {}, 2, refused(sizeExpected("50000x50000"))},
        {"range outside the file", {"streaks.dat", "out", "--last", "6", "--on-display"}, {}, 2,
         "# Fehler: --last 6 gibt es nicht; die Datei hat die Frames 0 bis 5 (die Animation zeigt 0 bis 4)\n"},
        {"folder below a file", {"streaks.dat", "a-file/out"}, {}, 1,
         "# Fehler: Ausgabeordner \"a-file/out\" kann nicht angelegt werden: ein Teil des Pfades ist kein Ordner "
         "(\"a-file\" ist eine Datei)\n"},
        {"a file, not a folder", {"streaks.dat", "a-file"}, {}, 1,
         "# Fehler: Ausgabeordner \"a-file\" ist kein Ordner, sondern eine Datei\n"},
        {"ffmpeg not installed", {"streaks.dat", "out", "--movie", "m.mp4"}, {"PATH=" + emptyPath.path()}, 1,
         "# Fehler: f\xFCr --movie wird ffmpeg gebraucht, es ist aber nicht installiert (nicht im PATH); "
         "unter Debian: apt-get install ffmpeg\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{EXPORT};
        argv.insert(argv.end(), c.argv.begin(), c.argv.end());
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = c.environment;
        o.environment.push_back(x.environment());
        o.timeout = 60s;
        const RunResult r = runProcess(argv, o);
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exitStatus, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(listing(out_), std::vector<std::string>{}) << c.name;
        // Looking at the working directory too catches a movie, a temporary file or a folder made
        // beside the output folder, which the check of out alone would miss.
        EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"a-file", "kurve.dat", "out", "streaks.dat"}))
            << c.name;
    }
}

TEST_F(Export, AnUnwritableFolderIsRefusedBeforeAnythingIsDrawn)
{
    // As root permissions do not hold, so the export runs as nobody then.
    std::vector<std::string> argv{EXPORT, "streaks.dat", "out"};
    // Started as root, the test switches the export to user and group 65534 and opens the
    // temporary folder to others so that this user can reach it. Otherwise it takes the write
    // permission away from the output folder, which is enough for an ordinary user.
    if (geteuid() == 0) {
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
        chmod(dir_.path().c_str(), 0755);
    } else {
        chmod(out_.c_str(), 0555);
    }
    RunOptions o;
    o.workingDirectory = dir_.path();
    o.environment = {"DISPLAY="};
    const RunResult r = runProcess(argv, o);
    // The mode is put back before anything is checked, so a failing expectation cannot leave a
    // folder behind that resists being cleaned up.
    chmod(out_.c_str(), 0755);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
    // The whole of standard error: no line about a private X server either.
    EXPECT_EQ(r.err, "# Fehler: in den Ausgabeordner \"out\" kann nicht geschrieben werden: keine Berechtigung\n");
    EXPECT_EQ(listing(out_), std::vector<std::string>{});
}

TEST_F(Export, AMissingStreaklineFileEndsAsInTheViewerAndStopsTheOwnXServer)
{
    std::filesystem::remove(dir_.file("streaks.dat"));
    const RunResult r = run("", {});
    EXPECT_TRUE(r.exited);
    // A missing streakline file ends with 255, unlike the 1 and 2 of the export's other failures,
    // and its message goes to standard output, where the viewer's loading messages also appear.
    EXPECT_EQ(r.exitStatus, 255);
    // The literal is split after the escape because the next letter, f, is a hex digit and would
    // otherwise be read as part of it.
    EXPECT_EQ(r.out, "# Fehler beim \xD6" "ffnen der Streakline-Datei streaks.dat\n");
    EXPECT_GT(privateServer(r.err), 0) << r.err;
    EXPECT_EQ(processesIn(dir_.path()), std::vector<std::string>{}) << "left running";
    EXPECT_EQ(listing(out_), std::vector<std::string>{});
}

// Into a pipe or a log file the progress is whole lines, one each tenth of
// the way (on a terminal it is rewritten in place: console_text_test).
TEST_F(Export, ProgressIntoAPipeIsWholeLines)
{
    Xvfb x;
    // Stride 2 over frames 0 to 4 gives three pictures. Each is more than a tenth of the way, so
    // every one gets its line, which names both the frame's number and the picture's position.
    // --on-display keeps the notice about a private server out of the compared text.
    const RunResult r = run(x.display(), {"--stride", "2", "--on-display"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "# Frame 0: Bild 1 von 3\n# Frame 2: Bild 2 von 3\n# Frame 4: Bild 3 von 3\n");
}

// An X server that resets when its last client leaves and refuses
// connections meanwhile, as xvfb-run starts one for a batch job: exports in
// a row, each finding the server and its window.
TEST_F(Export, ExportsInARowAllSucceedOnAServerThatResetsWhenItsLastClientLeaves)
{
    Xvfb x("1280x1024x24", true);
    const int RUNS = 20;
    for (int i = 1; i <= RUNS; ++i) {
        const RunResult r = run(x.display(), {"--last", "0"});
        ASSERT_EQ(r.exitStatus, 0) << "export " << i << " of " << RUNS << ": " << r.err;
    }
    EXPECT_EQ(listing(out_), frameNames({0}));
}

// Through a pipe the help is Latin-1, as the viewer's messages are; on a
// terminal see console_text_test.
TEST_F(Export, HelpDescribesTheOptionsInLatin1)
{
    const RunResult r = runProcess({EXPORT, "--help"});
    EXPECT_TRUE(r.exited && r.exitStatus == 0);
    // The entry with a line break inside fixes where the help wraps at that place, so rewording
    // the text around it can break this test. "e" stands in a literal of its own because it is a
    // hex digit and would extend the escape before it.
    for (const char* word : {"frame_00000.png", "--first", "--last", "--stride", "--rot-x", "--rot-z", "--pan-x",
                             "--pan-y", "--zoom", "--wireframe", "--size", "--movie", "--fps", "Xvfb",
                             "Pixel f\xFCr\nPixel", "Bildgr\xF6\xDF" "e", "Beh\xE4lterachse"})
        EXPECT_NE(r.out.find(word), std::string::npos) << word;
    // Every byte above ASCII is one of the umlauts or the sharp s.
    const std::string umlauts = "\xC4\xD6\xDC\xE4\xF6\xFC\xDF";
    // Where char is signed, bytes from 0x80 up are negative, so they fail the first test and must
    // be in the list. UTF-8 output would be caught by its lead byte C3, which is not one of the
    // seven.
    for (char c : r.out)
        EXPECT_TRUE(c > 0 || umlauts.find(c) != std::string::npos) << "byte " << (c & 0xFF) << " in the help";
    // Umlauts written out as two ASCII letters would pass the byte check above, so common
    // transcriptions are searched for separately.
    for (const char* transcribed : {"fuer", "ueber", "Hoehe", "groesse", "Flaechen", "laesst", "heisst"})
        EXPECT_EQ(r.out.find(transcribed), std::string::npos) << transcribed;
}

// ffprobe's count of the frames of the movie's video stream and their size.
std::string probe(const std::string& movie)
{
    // -count_frames decodes the stream and counts what comes out instead of relying on a number
    // stored in the container. The fields arrive in ffprobe's own order, not the one asked for:
    // width, height, then the count, as in "320,240,3".
    const RunResult r = runProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                    "-show_entries", "stream=nb_read_frames,width,height", "-of", "csv=p=0", movie});
    // A failure is returned as text that cannot equal an expected result, so the comparison in the
    // test fails and prints ffprobe's complaint.
    return r.exited && r.exitStatus == 0 ? r.out : "ffprobe failed: " + r.err;
}

TEST_F(Export, MovieHoldsEveryExportedFrameAtItsSize)
{
    if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    Xvfb x;
    exportFrames(x.display(), {"--stride", "2", "--size", "320x240", "--movie", "film.mp4", "--fps", "10"});
    EXPECT_EQ(probe(dir_.file("film.mp4")), "320,240,3\n");
    EXPECT_EQ(listing(out_), frameNames({0, 2, 4}));
    // Its folders are made where they are missing, as the pictures' are.
    exportFrames(x.display(), {"--last", "1", "--movie", "films/new/film.mp4"});
    EXPECT_EQ(probe(dir_.file("films/new/film.mp4")), "450,550,2\n");
    // Removed so that the last listing of this test has the first movie as the one thing added to
    // the fixture's files.
    std::filesystem::remove_all(dir_.file("films"));

    // A container ffmpeg does not know: it fails, and the partial movie goes.
    const RunResult r = run(x.display(), {"--movie", "film.unknown"});
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find("ffmpeg"), std::string::npos) << r.err;
    EXPECT_EQ(processesIn(dir_.path()), std::vector<std::string>{}) << "left running";
    EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"film.mp4", "kurve.dat", "out", "streaks.dat"}));
}

// The names in a folder that start with a dot: what a temporary file is named.
std::vector<std::string> hidden(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& n : listing(folder))
        if (n[0] == '.') names.push_back(n);
    return names;
}

struct InterruptMoment {
    const char* name;
    int frames;          // of the fixture
    bool olderMovie;     // a film.mp4 of an earlier export stands there
    std::function<bool(const std::string& dir)> reached;  // the moment to interrupt at
    int signal;
};

// Interrupted at any moment, the export ends with the signal's status and
// leaves either a movie that ffprobe reads, under its name, with as many
// pictures as PNGs were written and said so, or no movie (an older one
// untouched); never a partial file, an ffmpeg or an X server.
TEST_F(Export, AnInterruptedMovieExportLeavesTheMovieOfThePicturesWrittenOrNone)
{
    if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    auto exists = [](const std::string& path) { return std::filesystem::exists(path); };
    const InterruptMoment moments[] = {
        {"while ffmpeg starts", 400, true,
         [](const std::string& dir) {
             for (const auto& n : hidden(dir))
                 if (n.find("partial") != std::string::npos) return true;
             return false;
         },
         SIGINT},
        {"after the first picture", 400, false, [&](const std::string& dir) { return exists(dir + "/out/frame_00000.png"); },
         SIGTERM},
        {"after some pictures, an older movie there", 400, true,
         [&](const std::string& dir) { return exists(dir + "/out/frame_00012.png"); }, SIGHUP},
        {"as it ends", 3, false, [&](const std::string& dir) { return exists(dir + "/film.mp4"); }, SIGTERM},
    };
    for (const InterruptMoment& m : moments) {
        std::filesystem::remove_all(out_);
        std::filesystem::remove(dir_.file("film.mp4"));
        writeFile(dir_.file("streaks.dat"), fixture(m.frames));
        const std::string older = "the movie of an earlier export";
        if (m.olderMovie) writeFile(dir_.file("film.mp4"), older);
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = {"DISPLAY="};
        Background running({EXPORT, "streaks.dat", "out", "--movie", "film.mp4"}, o);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!m.reached(dir_.path()) && running.running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(m.reached(dir_.path())) << m.name << ": never came\n" << running.err();
        running.kill(m.signal);
        const RunResult r = running.wait(60s);

        const std::vector<std::string> pngs = listing(out_);
        for (const auto& name : pngs) EXPECT_TRUE(isFrameFile(name)) << m.name << ": left behind: " << name;
        EXPECT_EQ(hidden(dir_.path()), std::vector<std::string>{}) << m.name;
        EXPECT_EQ(processesIn(dir_.path()), std::vector<std::string>{}) << m.name << ": left running";
        if (!r.signalled) {
            // Done before the signal came: a whole export.
            EXPECT_TRUE(r.exited && r.exitStatus == 0 && std::string(m.name) == "as it ends") << m.name << r.err;
            EXPECT_EQ(probe(dir_.file("film.mp4")), "450,550," + std::to_string(m.frames) + "\n");
            continue;
        }
        EXPECT_EQ(r.signal, m.signal) << m.name << ": " << r.err;
        const std::string n = std::to_string(pngs.size());
        if (readFile(dir_.file("film.mp4")) == older || !exists(dir_.file("film.mp4"))) {
            EXPECT_EQ(pngs.size(), 0u) << m.name << ": pictures written, and no movie of them";
            EXPECT_NE(r.err.find("\n# Abgebrochen\n"), std::string::npos) << m.name << ": " << r.err;
            EXPECT_EQ(exists(dir_.file("film.mp4")), m.olderMovie) << m.name;
        } else {
            EXPECT_EQ(probe(dir_.file("film.mp4")), "450,550," + n + "\n") << m.name;
            EXPECT_NE(r.err.find("\n# Abgebrochen: Film mit " + n + (n == "1" ? " Bild" : " Bildern") + " geschrieben\n"),
                      std::string::npos)
                << m.name << ": " << r.err;
        }
        if (std::string(m.name) != "while ffmpeg starts" && std::string(m.name) != "as it ends") {
            EXPECT_FALSE(exists(frameFile(out_, m.frames - 1))) << m.name << ": ended before the interrupt";
        }
    }
}

// An export into a folder that holds frames an earlier export wrote beyond
// those it writes itself names how many and which, and deletes nothing.
TEST_F(Export, FramesOfAnEarlierExportInTheFolderAreNamed)
{
    writeFile(dir_.file("streaks.dat"), fixture(12));
    Xvfb x;
    exportFrames(x.display(), {"--last", "9"});
    writeFile(out_ + "/frame_1.png", "not a frame's name");
    writeFile(out_ + "/notes.txt", "");
    const struct {
        std::vector<std::string> options;
        std::string said;  // empty: nothing
    } cases[] = {
        {{"--first", "2", "--last", "5"},
         "liegen schon 6 Bilder au\xDF" "erhalb der Frames dieses Exports (frame_00000.png bis frame_00009.png)"},
        {{"--stride", "2", "--last", "8"},
         "liegen schon 5 Bilder au\xDF" "erhalb der Frames dieses Exports (frame_00001.png bis frame_00009.png)"},
        {{"--first", "1", "--last", "9"},
         "liegt schon ein Bild au\xDF" "erhalb der Frames dieses Exports (frame_00000.png)"},
        {{"--last", "9"}, ""},
        {{"--last", "11"}, ""},
    };
    const std::string warning = "# Warnung: im Ausgabeordner out ";
    for (const auto& c : cases) {
        const RunResult r = run(x.display(), c.options);
        ASSERT_TRUE(r.exited && r.exitStatus == 0) << joined(c.options) << r.err;
        if (c.said.empty()) {
            EXPECT_EQ(r.err.find(warning), std::string::npos) << joined(c.options) << r.err;
        } else {
            const size_t at = r.err.find(warning + c.said);
            EXPECT_NE(at, std::string::npos) << joined(c.options) << r.err;
            EXPECT_LT(at, r.err.find("# Frame ")) << "told after the pictures";
        }
        EXPECT_EQ(r.out.find("Warnung"), std::string::npos) << "on standard output";
    }
    std::vector<std::string> all;
    for (int k = 0; k < 12; ++k) all.push_back(frameFileName(k));
    all.push_back("frame_1.png");
    all.push_back("notes.txt");
    EXPECT_EQ(listing(out_), all) << "something was deleted";
}

// With --yuv444 the movie's picture keeps the colour of every pixel: at
// crf 0 it is the PNG's, where 4:2:0 blurs the thin lines' colours.
TEST_F(Export, AFullColourMovieKeepsTheColoursOfThinLines)
{
    if (!installed("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    Xvfb x;
    // Coloured pixels (channels more than 32 apart) that the movie has off
    // by more than 32 in a channel, and how many there are.
    auto strayed = [&](const std::vector<std::string>& colour) {
        std::vector<std::string> options{"--first", "3", "--last", "3", "--size", "451x551", "--movie", "film.mkv",
                                         "--crf", "0"};
        options.insert(options.end(), colour.begin(), colour.end());
        if (colour.empty()) options[5] = "450x550";
        exportFrames(x.display(), options);
        const Image png = readPng(frameFile(out_, 3));
        RunOptions o;
        o.workingDirectory = dir_.path();
        const RunResult decoded =
            runProcess({"ffmpeg", "-v", "error", "-i", "film.mkv", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}, o);
        EXPECT_EQ(decoded.exitStatus, 0) << decoded.err;
        std::pair<int, int> counts{0, 0};
        if (decoded.out.size() != png.rgb.size()) return std::pair<int, int>{-1, -1};
        for (size_t i = 0; i < png.rgb.size(); i += 3) {
            const auto* p = &png.rgb[i];
            if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 32) continue;
            ++counts.second;
            for (int c = 0; c < 3; ++c)
                if (std::abs(p[c] - static_cast<unsigned char>(decoded.out[i + c])) > 32) {
                    ++counts.first;
                    break;
                }
        }
        return counts;
    };
    const auto [full, coloured] = strayed({"--yuv444"});
    EXPECT_GT(coloured, 100) << "too few coloured pixels to tell";
    EXPECT_EQ(full, 0) << "of " << coloured << " coloured pixels";
    const auto [halved, colouredToo] = strayed({});
    EXPECT_GT(halved, colouredToo / 50) << "4:2:0 keeps the colours: the comparison tells nothing";
}

// ---------------------------------------------------------------------------
// The output folder, made where it is missing, and the movie, tried with
// ffmpeg, both before anything is drawn.

// The export in the fixture's folder without a reachable display, so that
// anything drawn would first start an X server of its own, which it reports.
RunResult runUndrawn(const std::string& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& launcher = {})
{
    // The launcher, for instance setpriv with its arguments, goes in front of the export and is
    // empty in the usual case.
    std::vector<std::string> argv = launcher;
    argv.push_back(EXPORT);
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions o;
    o.workingDirectory = dir;
    o.environment = {"DISPLAY="};
    o.timeout = 60s;
    return runProcess(argv, o);
}

// Everything below folder, as paths relative to it, sorted.
std::vector<std::string> tree(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // Used to compare a folder before and after a run. The result holds names only: a file whose
    // contents changed looks the same, so tests that care about contents read the files as well.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ignored))
        names.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

struct EarlyInterrupt {
    const char* name;
    const char* streakFile;  // in the fixture's folder
    bool heldAtItsWindow;    // held at the request that maps the window
};

// An interrupt before the pictures are drawn, while the export opens its
// window or reads its files (here a pipe that never ends), ends it at once
// and takes back the folders it made and its X server.
TEST_F(Export, AnInterruptWhileItOpensItsWindowOrReadsItsFilesTakesBackWhatItMade)
{
    const std::string pipe = dir_.file("pipe.dat");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    const EarlyInterrupt cases[] = {
        {"opening its window", "streaks.dat", true},
        {"reading its files", "pipe.dat", false},
    };
    // Taken after the pipe is made, so that the pipe counts as part of the starting state.
    const std::vector<std::string> before = tree(dir_.path());
    for (const auto& c : cases) {
        MapHold hold;
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = {"DISPLAY="};
        if (c.heldAtItsWindow) {
            // preloading() gives a whole new environment, replacing the one set above, so the
            // empty DISPLAY has to be added again. Without it the export would see whatever
            // display the tests themselves run under.
            o.environment = preloading({hold.preload()});
            o.environment.push_back(hold.environment());
            o.environment.push_back("DISPLAY=");
        }
        Background running({EXPORT, c.streakFile, "new/sub/frames"}, o);
        int writer = -1;  // the pipe's other end, held open so that reading it waits
        if (c.heldAtItsWindow) {
            ASSERT_FALSE(hold.awaitHeld().empty()) << c.name << ": " << running.err();
        } else {
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            // Opening a pipe for writing without blocking fails until some process has it open for
            // reading. Success therefore shows that the export has reached the point of reading
            // it, and because nothing is written, it then waits there.
            while ((writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
            ASSERT_GE(writer, 0) << c.name << ": the export never read the pipe: " << running.err();
        }
        running.kill(SIGINT);
        const RunResult r = running.wait(60s);
        // Closed after the export has ended. Closing it earlier would give the reader an end of
        // file, and the export could go on or fail by itself instead of being stopped by the
        // signal.
        if (writer >= 0) close(writer);
        EXPECT_TRUE(r.signalled && r.signal == SIGINT) << c.name << ": " << r.err;
        // The line feed in front means the word must start a line of its own, even where the
        // export had already written something before it.
        EXPECT_NE(r.err.find("\n# Abgebrochen\n"), std::string::npos) << c.name << ": " << r.err;
        EXPECT_GT(privateServer(r.err), 0) << c.name << ": " << r.err;
        EXPECT_EQ(processesIn(dir_.path()), std::vector<std::string>{}) << c.name << ": left running";
        // The folders new, new/sub and new/sub/frames were made before the signal arrived, and all
        // three have to be gone again.
        EXPECT_EQ(tree(dir_.path()), before) << c.name;
    }
}

struct MadeFolder {
    const char* name;
    std::string folder;              // as the command line names it, relative to the fixture's folder
    // The order matters for cleaning up: the list is walked backwards, so inner folders go before
    // those around them.
    std::vector<std::string> made;   // the folders that must be made, outermost first
};

TEST_F(Export, AMissingOutputFolderIsMadeWithTheFoldersAboveIt)
{
    Xvfb x;
    // A umask that leaves group write: folders made as 0755 or 0700 show.
    const mode_t before = umask(002);
    const MadeFolder cases[] = {
        {"one folder", "frames", {"frames"}},
        {"with the folders above it", "a/b/frames", {"a", "a/b", "a/b/frames"}},
        {"a slash at the end", "new/", {"new"}},
        {"twice a slash", "c//frames", {"c", "c//frames"}},
        {"inside an existing folder", "out/sub", {"out/sub"}},
        {"through .. of a folder made on the way", "d/../e/frames", {"d", "e", "e/frames"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{EXPORT, "streaks.dat", c.folder, "--last", "1"};
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = {x.environment()};
        const RunResult made = runProcess(argv, o);
        EXPECT_EQ(made.exitStatus, 0) << c.name << ": " << made.err;
        for (const std::string& folder : c.made) {
            struct stat st;
            const std::string path = dir_.file(folder);
            ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name << ": " << folder << " was not made";
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name << ": " << folder;
            // A folder made with 0777 under umask 002 ends up as 0775. One made with a fixed 0755
            // would lack the group's write bit and be noticed, which the common umask of 022 would
            // hide.
            EXPECT_EQ(st.st_mode & 07777, 0775u) << c.name << ": " << folder << " has mode " << std::oct
                                                 << (st.st_mode & 07777) << ", the umask leaves 0775";
        }
        EXPECT_EQ(listing(dir_.file(c.folder)), frameNames({0, 1})) << c.name;
        // The summary must name the folder as it was typed: "new/" keeps its slash and
        // "d/../e/frames" is not shortened.
        EXPECT_NE(made.out.find("# 2 Bilder in " + c.folder + " geschrieben"), std::string::npos)
            << c.name << ": " << made.out;
        for (auto m = c.made.rbegin(); m != c.made.rend(); ++m) std::filesystem::remove_all(dir_.file(*m));
        std::filesystem::create_directories(out_);
    }
    umask(before);
}

struct FolderFault {
    const char* name;
    std::string folder;
    std::string says;     // the whole message after "# Fehler: "
    // Set where the refusal depends on permissions, which do not hold for root. The default keeps
    // the other rows short.
    bool asNobody = false;  // needs permissions to hold
};

TEST_F(Export, AnOutputFolderThatCannotBeMadeIsRefusedBeforeAnythingIsDrawn)
{
    writeFile(dir_.file("a-file"), "not a folder\n");
    std::filesystem::create_symlink("nothing-here", dir_.file("dangling"));
    std::filesystem::create_directory(dir_.file("locked"));
    // Made read-only for everyone, and the folder above it is opened to others, so that the user
    // the export may be switched to can get as far as "locked" and be refused there.
    chmod(dir_.file("locked").c_str(), 0555);
    chmod(dir_.path().c_str(), 0755);
    const FolderFault cases[] = {
        {"a file", "a-file", "Ausgabeordner \"a-file\" ist kein Ordner, sondern eine Datei"},
        {"below a file", "a-file/sub/frames",
         "Ausgabeordner \"a-file/sub/frames\" kann nicht angelegt werden: ein Teil des Pfades ist kein Ordner "
         "(\"a-file\" ist eine Datei)"},
        {"a link into nothing", "dangling",
         "Ausgabeordner \"dangling\" ist kein Ordner, sondern ein Verweis, der ins Leere zeigt"},
        {"a folder without write permission", "locked/frames",
         "Ausgabeordner \"locked/frames\" kann nicht angelegt werden: keine Berechtigung im Ordner \"locked\"", true},
        {"no name", "", "der Name des Ausgabeordners ist leer"},
    };
    const std::vector<std::string> before = tree(dir_.path());
    for (const auto& c : cases) {
        // As root permissions do not hold, so the export runs as nobody then.
        std::vector<std::string> launcher;
        if (c.asNobody && geteuid() == 0)
            launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        const RunResult r = runUndrawn(dir_.path(), {"streaks.dat", c.folder}, launcher);
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exitStatus, 1) << c.name << ": " << r.out << r.err;
        // The line feed is part of the search text, so the message has to end where the table says
        // it does and may not carry anything further.
        EXPECT_NE(r.err.find("# Fehler: " + c.says + "\n"), std::string::npos)
            << c.name << ": expected \"" << c.says << "\", got " << r.err;
        EXPECT_EQ(privateServer(r.err), -1) << c.name << ": an X server was started for nothing";
        // Loading the files prints its progress on standard output. If that is empty, the folder
        // was refused before loading began.
        EXPECT_EQ(r.out, "") << c.name << ": read the files for nothing";
        EXPECT_EQ(tree(dir_.path()), before) << c.name;
    }
    chmod(dir_.file("locked").c_str(), 0755);
}

// One export that fails at a certain stage. The message is checked by other tests; here the status
// shows that the intended failure occurred, and the folder tree what was left behind.
struct FailingRun {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    int status;
};

// An export that fails takes back the folders it made, as far as they are
// empty; one that had written pictures leaves them where they are.
TEST_F(Export, FoldersItMadeGoAgainWhenTheExportFails)
{
    Xvfb x;
    TempDir emptyPath;  // holds no Xvfb
    // The rows fail at different stages: while reading the file, when the frame count is known,
    // when an X server is needed and when ffmpeg is tried. In the last row just "new" may go,
    // since "out" was there before the export.
    const FailingRun cases[] = {
        {"streakline file missing", {"missing.dat", "new/sub/frames"}, {x.environment()}, 255},
        {"frame the file does not hold", {"streaks.dat", "new/sub/frames", "--last", "99"}, {x.environment()}, 2},
        {"no X server to be had", {"streaks.dat", "new/sub/frames"}, {"DISPLAY=", "PATH=" + emptyPath.path()}, 1},
        {"movie ffmpeg cannot write", {"streaks.dat", "new/sub/frames", "--movie", "film.xyz"}, {x.environment()}, 1},
        {"movie ffmpeg cannot write, in a folder made for it", {"streaks.dat", "out", "--movie", "films/new/film.xyz"},
         {x.environment()}, 1},
        {"inside an existing folder", {"missing.dat", "out/new"}, {x.environment()}, 255},
    };
    const std::vector<std::string> before = tree(dir_.path());
    for (const auto& c : cases) {
        // The length is tested first because some rows have two arguments and no third to look at.
        // Without ffmpeg only the movie rows are passed over, not the whole test.
        if (c.args.size() > 3 && c.args[2] == "--movie" && !installed("ffmpeg")) continue;
        std::vector<std::string> argv{EXPORT};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions o;
        o.workingDirectory = dir_.path();
        o.environment = c.environment;
        const RunResult r = runProcess(argv, o);
        EXPECT_EQ(r.exitStatus, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(tree(dir_.path()), before) << c.name;
    }
}

// ffmpeg's complaint is quoted with the movie's own name, neither the
// temporary one ffmpeg was given nor the "file:" put before it, whether
// ffmpeg takes the test picture first or ends before it does.  Stand-ins
// for ffmpeg say what it says when it cannot open its output.
TEST_F(Export, FfmpegsComplaintNamesTheMovieAsTheUserDid)
{
    // The loop runs over the script's arguments and leaves the last one in the variable, which is
    // where ffmpeg's command line has its output file. The script thus complains about exactly the
    // name it was given, and the test sees whether the export turned it back into the user's.
    const char* complain = "for a; do last=$a; done\necho \"$last: Permission denied\" >&2\nexit 1\n";
    const struct {
        const char* name;
        std::string script;
    } cases[] = {
        {"after taking the picture", std::string("#!/bin/sh\ncat >/dev/null\n") + complain},
        {"before taking it", std::string("#!/bin/sh\n") + complain},
    };
    const char* path = std::getenv("PATH");
    // The two scripts differ in whether they read their standard input. The one that ends without
    // reading can break the pipe while the picture is being written to it; that must lead to the
    // same message and not to the export being killed by a signal.
    for (const auto& c : cases) {
        TempDir bin;
        writeFile(bin.file("ffmpeg"), c.script);
        chmod(bin.file("ffmpeg").c_str(), 0755);
        RunOptions o;
        o.workingDirectory = dir_.path();
        // The script's folder comes first in the search path, so it is found before an installed
        // ffmpeg. The usual path follows, because the script itself needs cat.
        o.environment = {"DISPLAY=", "PATH=" + bin.path() + ":" + (path != nullptr ? path : "")};
        const RunResult r = runProcess({EXPORT, "streaks.dat", "out", "--movie", "film.mp4"}, o);
        EXPECT_TRUE(r.exited && r.exitStatus == 1) << c.name << ": signal " << r.signal << ", " << r.err;
        EXPECT_EQ(r.err, "# Fehler: der Film \"film.mp4\" l\xE4sst sich nicht schreiben: ffmpeg endet mit Status 1 "
                         "bei 450x550 Pixeln und 10 Bildern/s: film.mp4: Permission denied\n")
            << c.name;
    }
}

struct MovieFault {
    const char* name;
    std::vector<std::string> options;
    std::string says;  // the start of the message after "# Fehler: ", which names the user's file
};

TEST_F(Export, AMovieFfmpegCannotWriteIsRefusedBeforeAnyPngIsWritten)
{
    if (!installed("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string cannot = " l\xE4sst sich nicht schreiben: ";
    // Where ffmpeg's own words follow, the expected text stops before them, since they differ
    // between its versions. The last row ends with a line feed and so is the whole message.
    // "-y.xyz" begins with a dash but must be taken as a file name, both by the export and when it
    // is passed on to ffmpeg.
    const MovieFault cases[] = {
        {"a container ffmpeg does not know", {"--movie", "film.xyz"},
         "der Film \"film.xyz\"" + cannot + "ffmpeg kennt kein Format mit der Endung \".xyz\""},
        {"a name like an option", {"--movie", "-y.xyz"},
         "der Film \"-y.xyz\"" + cannot + "ffmpeg kennt kein Format mit der Endung \".xyz\""},
        {"a size the codec refuses (H.263 in 3GP)", {"--movie", "film.3gp"},
         "der Film \"film.3gp\"" + cannot + "ffmpeg endet mit Status 1 bei 450x550 Pixeln und 10 Bildern/s: "},
        {"a rate the codec refuses (MPEG-1)", {"--movie", "film.mpg", "--fps", "7"},
         "der Film \"film.mpg\"" + cannot + "ffmpeg endet mit Status 1 bei 450x550 Pixeln und 7 Bildern/s: "},
        {"a folder that cannot be made", {"--movie", "a-file/film.mp4"},
         "Filmordner \"a-file\" ist kein Ordner, sondern eine Datei\n"},
    };
    writeFile(dir_.file("a-file"), "not a folder\n");
    // Pictures of an earlier export, which must stay as they are.
    writeFile(frameFile(out_, 0), "earlier picture 0");
    writeFile(frameFile(out_, 1), "earlier picture 1");
    // The earlier pictures are part of this state, but the tree compares names alone; that they
    // were not overwritten is shown by reading their text back after each run.
    const std::vector<std::string> before = tree(dir_.path());
    for (const auto& c : cases) {
        std::vector<std::string> args{"streaks.dat", "out"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = runUndrawn(dir_.path(), args);
        EXPECT_TRUE(r.exited) << c.name;
        EXPECT_EQ(r.exitStatus, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("# Fehler: " + c.says), std::string::npos)
            << c.name << ": expected \"" << c.says << "\", got " << r.err;
        // ffmpeg is given a temporary file to write to, and its complaint would quote that name.
        // The user knows only the movie's name, so neither beginning may appear.
        for (const char* temporary : {"probe-", "partial-"})
            EXPECT_EQ(r.err.find(temporary), std::string::npos) << c.name << ": quotes a temporary name: " << r.err;
        EXPECT_EQ(privateServer(r.err), -1) << c.name << ": an X server was started, to draw";
        EXPECT_EQ(r.out, "") << c.name << ": the files were read";
        EXPECT_EQ(readFile(frameFile(out_, 0)), "earlier picture 0") << c.name;
        EXPECT_EQ(readFile(frameFile(out_, 1)), "earlier picture 1") << c.name;
        EXPECT_EQ(tree(dir_.path()), before) << c.name;
        EXPECT_EQ(processesIn(dir_.path()), std::vector<std::string>{}) << c.name << ": left running";
    }
}

// ffprobe's frame rate of the movie's video stream, "10/1".
std::string movieRate(const std::string& movie)
{
    // The rate is returned as a fraction followed by a line feed, so 10 frames a second read
    // "10/1\n". As in probe(), a failure becomes text that matches no expected rate.
    const RunResult r = runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "stream=r_frame_rate", "-of", "csv=p=0", movie});
    return r.exited && r.exitStatus == 0 ? r.out : "ffprobe failed: " + r.err;
}

struct SpeedCase {
    const char* name;
    std::string header;
    std::vector<std::string> options;
    std::string rate;     // as ffprobe gives it
    std::string summary;  // the movie's line on standard output
};

TEST_F(Export, AMoviePlaysAtTheFilesOwnSpeedUnlessFpsIsGiven)
{
    if (!installed("ffmpeg") || !installed("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
    // The fixture without its first line, so that each row can put its own header in front.
    // Calling fixture() twice is harmless, because it gives the same text every time.
    const std::string frames = fixture().substr(fixture().find('\n') + 1);
    // Worked through: 1 / 0.1 = 10, and with every second frame 1 / (0.1 * 2) = 5 with frames 0, 2
    // and 4 in the movie. A step of 0.001 s would need 1000 a second, more than the limit of 120,
    // so 25 is used and the summary says why. With --fps given, the file's step is neither used
    // nor mentioned.
    const SpeedCase cases[] = {
        {"a step of 0.1 s", "# dt: 0.1 T: -2.0\n", {}, "10/1\n",
         "# Film film.mp4 geschrieben: 5 Bilder, 10 Bilder/s wie in der Datei (dt: 0.100000s)\n"},
        {"every second frame", "# dt: 0.1 T: -2.0\n", {"--stride", "2"}, "5/1\n",
         "# Film film.mp4 geschrieben: 3 Bilder, 5 Bilder/s wie in der Datei (dt: 0.100000s, jeder 2. Frame)\n"},
        {"a step of 0", "# dt: 0 T: -2.0\n", {}, "25/1\n",
         "# Film film.mp4 geschrieben: 5 Bilder, 25 Bilder/s (Vorgabe: mit dt: 0.000000s gibt die Datei keine Rate von "
         "1 bis 120 Bildern/s)\n"},
        {"a step of 1 ms", "# dt: 0.001 T: -2.0\n", {}, "25/1\n",
         "# Film film.mp4 geschrieben: 5 Bilder, 25 Bilder/s (Vorgabe: mit dt: 0.001000s gibt die Datei keine Rate von "
         "1 bis 120 Bildern/s)\n"},
        {"--fps wins", "# dt: 0.1 T: -2.0\n", {"--fps", "7"}, "7/1\n",
         "# Film film.mp4 geschrieben: 5 Bilder, 7 Bilder/s\n"},
    };
    for (const SpeedCase& c : cases) {
        writeFile(dir_.file("streaks.dat"), c.header + frames);
        std::vector<std::string> options{"--movie", "film.mp4"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const RunResult r = run("", options);
        ASSERT_EQ(r.exitStatus, 0) << c.name << ": " << r.err;
        EXPECT_EQ(movieRate(dir_.file("film.mp4")), c.rate) << c.name;
        // Everything from the last "# Film " to the end of the output is compared, so the movie's
        // line must also be the last thing printed.
        EXPECT_EQ(r.out.substr(r.out.rfind("# Film ")), c.summary) << c.name;
    }
}

// MPEG-1 plays only a few rates, 7 a second not among them: the check before
// anything is drawn asks ffmpeg at the file's rate.  A regular file's header
// is looked at first; a pipe is read first, still before a picture.
TEST_F(Export, TheMovieIsCheckedAtTheFilesRateBeforeAnythingIsDrawn)
{
    if (!installed("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // 1 / 0.142857 rounds to 7 frames a second, the rate MPEG-1 refuses. The number 7 in the
    // message proves that the check used the file's rate and not the default of 25.
    const std::string streaks = "# dt: 0.142857 T: -2.0\n" + fixture().substr(fixture().find('\n') + 1);
    writeFile(dir_.file("streaks.dat"), streaks);
    const std::string refusal =
        "# Fehler: der Film \"film.mpg\" l\xE4sst sich nicht schreiben: ffmpeg endet mit Status 1 bei 450x550 Pixeln und "
        "7 Bildern/s";
    const RunResult file = runUndrawn(dir_.path(), {"streaks.dat", "out", "--movie", "film.mpg"});
    EXPECT_EQ(file.exitStatus, 1) << file.err;
    // Searching backwards from position 0 can match only at the very start, so this means that
    // standard error begins with the refusal, with no notice about an X server before it.
    EXPECT_EQ(file.err.rfind(refusal, 0), 0u) << file.err;
    EXPECT_EQ(file.out, "") << "the file was read for nothing";
    EXPECT_EQ(privateServer(file.err), -1) << "an X server was started for nothing";

    const std::string pipe = dir_.file("pipe.dat");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    RunOptions o;
    o.workingDirectory = dir_.path();
    // The shell waits in opening the pipe until the export opens it for reading, so it has to run
    // in the background; started in the foreground it would block the test.
    Background writer({"sh", "-c", "cat streaks.dat > pipe.dat"}, o);
    const RunResult piped = runUndrawn(dir_.path(), {"pipe.dat", "out", "--movie", "film.mpg"});
    writer.wait(60s);
    EXPECT_EQ(piped.exitStatus, 1) << piped.err;
    // Here the refusal may stand anywhere in standard error. A pipe can be read just once, so its
    // header cannot be looked at beforehand, and the lines checked next show that loading had
    // begun.
    EXPECT_NE(piped.err.find(refusal), std::string::npos) << piped.err;
    EXPECT_EQ(piped.out.rfind("# Lese die Streakline-Datei... pipe.dat\nT: 2.000000s, dt: 0.142857s\n", 0), 0u)
        << piped.out;
    EXPECT_EQ(listing(out_), std::vector<std::string>{}) << "a picture was drawn";
    EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"kurve.dat", "out", "pipe.dat", "streaks.dat"}));
}

// The same display is used twice, first without and then with --on-display. The second run also
// serves as a control for the first: it shows that the watch does notice a window when there is
// one.
TEST_F(Export, WithADisplayReachableItDrawsOnAnXServerOfItsOwn)
{
    Xvfb x;
    WindowWatch watch(x.display());
    // A watch that had failed to connect would count no windows, and the check for 0 below would
    // pass for the wrong reason.
    ASSERT_TRUE(watch.watching());
    const RunResult privately = run(x.display(), {});
    ASSERT_EQ(privately.exitStatus, 0) << privately.err;
    EXPECT_EQ(watch.created(), 0) << "a window on the user's display";
    EXPECT_EQ(privately.err.rfind("# Kein Fenster auf dem Display " + x.display() + ": eigener X-Server (Xvfb, Prozess ",
                                  0),
              0u)
        << privately.err;
    EXPECT_NE(privately.err.find(" (--on-display zeichnet auf " + x.display() + ")\n"), std::string::npos)
        << privately.err;
    EXPECT_EQ(listing(out_), frameNames({0, 1, 2, 3, 4}));
    EXPECT_EQ(processesIn(dir_.path()), std::vector<std::string>{}) << "left running";
    // Read into memory now, because the second export writes its pictures over these files.
    std::vector<Image> own;
    for (int k = 0; k < FRAMES; ++k) own.push_back(readPng(frameFile(out_, k)));

    // --on-display draws there, as the export always did, the same pictures.
    const RunResult there = run(x.display(), {"--on-display"});
    ASSERT_EQ(there.exitStatus, 0) << there.err;
    // At least one, because the test is about whether the display was used and not about how many
    // windows the export needs. The count includes the first run, which was shown above to have
    // added none.
    EXPECT_GE(watch.created(), 1) << "no window on the display with --on-display";
    EXPECT_EQ(privateServer(there.err), -1) << there.err;
    for (int k = 0; k < FRAMES; ++k) EXPECT_EQ(difference(own[k], readPng(frameFile(out_, k))), "") << "frame " << k;
}

}  // namespace
