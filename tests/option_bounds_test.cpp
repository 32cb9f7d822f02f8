// The bounds each program's --help gives its options, through the real
// programs: the value at each bound is taken, the next one beyond it is
// refused with status 2, as the help promises.  Each case names the words of
// the help that state its bound, so that the help and the programs are held
// to each other.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "export/child_process.h"
#include "process.h"
#include "viewer_run.h"
#include "xvfb.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Six frames, 0 to 5, in the loop; the trailing frame 6 holds one point.
std::string sixFrames()
{
    // Two blank lines end each frame, and the fourth number of a line is its value: k = 5 gives
    // "0.01 0.005 0.02 5.5". The frame after the last pair of blank lines has no such end of its
    // own. It is what the rows for frame 6 rest on: the viewer has to refuse it, the exporter to
    // take it.
    std::string s = "# dt: 0.1 T: -2\n";
    for (int k = 0; k < 6; ++k) s += "0.01 0.00" + std::to_string(k) + " 0.02 " + std::to_string(k) + ".5\n\n\n";
    return s + "0.02 0.01 0 1\n";
}

// The help with every run of white space as one blank, so that words the
// help wraps onto the next line are found as well.
std::string helpOf(const std::string& program)
{
    // The exit status is not looked at here: a program that prints no help on standard output
    // yields an empty string, and the search for the bound's words then fails.
    const RunResult r = runProcess({program, "--help"});
    std::istringstream words(r.out);
    std::string joined;
    // Reading by words drops line breaks and indentation alike: "auch F" at the end of one line
    // and "selbst" on the next become "auch F selbst".
    for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
    return joined;
}

// One row of the table and one test. The letters and digits of name also form the test's name, so
// they must differ from row to row.
struct Bound {
    const char* name;
    bool viewer;               // else the exporter
    // Compared byte for byte with the joined help, so it needs single blanks and the umlauts in
    // the help's own encoding.
    const char* help;          // the words of --help that state the bound
    std::vector<std::string> options;
    bool taken;                // else refused, with a message on standard error that begins so
    // Only its own length is compared, so a refused row that left it empty would accept whatever
    // message came.
    std::string refusal = "";
};

// Umlauts are single Latin-1 bytes. The literal is split after them where a letter from a to f
// follows, since a hex escape swallows every hex digit after it: "\xF6" "ch" unsplit would read
// the c as part of the number. Values the exporter takes lead to a real export, which --last 0
// ends at frame 0.
const Bound BOUNDS[] = {
    {"viewer: 1000 frames a second, the most", true, "(bis 1000)", {"--fps", "1000"}, true},
    {"viewer: just over 1000 frames a second", true, "(bis 1000)", {"--fps", "1000.5"}, false, "# Fehler: --fps erwartet"},
    {"viewer: half a frame a second", true, "h\xF6" "chstens N Bilder pro Sekunde", {"--fps", "0.5"}, true},
    {"viewer: no frames a second", true, "h\xF6" "chstens N Bilder pro Sekunde", {"--fps", "0"}, false, "# Fehler: --fps erwartet"},
    {"viewer: the loop's last frame", true, "bis zum letzten der Schleife", {"--frame", "5"}, true},
    {"viewer: the trailing frame, past the loop", true, "bis zum letzten der Schleife", {"--frame", "6"}, false, "# Fehler: --frame 6 gibt es nicht"},
    {"viewer: frame 0", true, "beginnt bei Frame N", {"--frame", "0"}, true},
    {"viewer: first, as frame, the loop's last", true, "--first N wie --frame N", {"--first", "5"}, true},
    {"viewer: first, as frame, past the loop", true, "--first N wie --frame N", {"--first", "6"}, false,
     "# Fehler: --frame 6 gibt es nicht"},
    {"viewer: a window 8192 pixels wide", true, "je Seite 1 bis 8192", {"--size", "8192x1"}, true},
    {"viewer: a window 8193 pixels wide", true, "je Seite 1 bis 8192", {"--size", "8193x1"}, false,
     "# Fehler: --size erwartet"},
    {"viewer: a window no pixel high", true, "je Seite 1 bis 8192", {"--size", "1x0"}, false,
     "# Fehler: --size erwartet"},
    {"viewer: the value in the fourth column", true, "die N-te Zahl seiner Zeile (ab 4;", {"--column", "4"}, true},
    {"viewer: the value in the third column", true, "die N-te Zahl seiner Zeile (ab 4;", {"--column", "3"}, false,
     "# Fehler: --column erwartet"},
    {"viewer: the last colour map named", true, "grey (schwarz bis hellgrau) oder coolwarm",
     {"--colormap", "coolwarm"}, true},
    {"viewer: a colour map not named", true, "grey (schwarz bis hellgrau) oder coolwarm", {"--colormap", "gray"},
     false, "# Fehler: --colormap kennt"},
    {"export: the value in the fourth column", false, "die N-te Zahl seiner Zeile (ab 4;",
     {"--column", "4", "--last", "0"}, true},
    {"export: the value in the third column", false, "die N-te Zahl seiner Zeile (ab 4;", {"--column", "3"}, false,
     "# Fehler: --column erwartet"},
    {"export: the first colour map named", false, "die Farbskala: classic", {"--colormap", "classic", "--last", "0"},
     true},
    {"export: the trailing frame F itself", false, "auch F selbst", {"--first", "6", "--last", "6"}, true},
    {"export: the frame after F", false, "auch F selbst", {"--first", "6", "--last", "7"}, false, "# Fehler: --last 7 gibt es nicht"},
    {"export: 8192 pixels wide", false, "je Seite h\xF6" "chstens 8192", {"--size", "8192x1", "--last", "0"}, true},
    {"export: 8192 pixels high", false, "je Seite h\xF6" "chstens 8192", {"--size", "1x8192", "--last", "0"}, true},
    {"export: 8193 pixels wide", false, "je Seite h\xF6" "chstens 8192", {"--size", "8193x1"}, false, "# Fehler: --size erwartet"},
    {"export: 8193 pixels high", false, "je Seite h\xF6" "chstens 8192", {"--size", "1x8193"}, false, "# Fehler: --size erwartet"},
    {"export: no pixels wide", false, "Bildgr\xF6\xDF" "e in Pixeln", {"--size", "0x1"}, false, "# Fehler: --size erwartet"},
    {"export: every frame", false, "jeder N-te Frame", {"--stride", "1"}, true},
    {"export: the lossless movie", false, "0 verlustfrei bis 51",
     {"--crf", "0", "--movie", "m.mp4", "--last", "0"}, true},
    {"export: the smallest movie", false, "0 verlustfrei bis 51",
     {"--crf", "51", "--movie", "m.mp4", "--last", "0"}, true},
    {"export: past the smallest movie", false, "0 verlustfrei bis 51",
     {"--crf", "52", "--movie", "m.mp4", "--last", "0"}, false, "# Fehler: --crf erwartet"},
    {"export: below the lossless movie", false, "0 verlustfrei bis 51",
     {"--crf", "-1", "--movie", "m.mp4", "--last", "0"}, false, "# Fehler: --crf erwartet"},
    {"export: the last of two parts", false, "den Teil K (ab 0) von N", {"--chunk", "1/2"}, true},
    {"export: a part past the last", false, "den Teil K (ab 0) von N", {"--chunk", "2/2"}, false,
     "# Fehler: --chunk 2/2"},
    {"export: every 0th frame", false, "jeder N-te Frame", {"--stride", "0"}, false, "# Fehler: --stride erwartet"},
};

// GoogleTest finds this by the argument's namespace, so it must stay in the same one as Bound;
// failures then show the row's name.
void PrintTo(const Bound& b, std::ostream* out) { *out << b.name; }

class OptionBounds : public testing::TestWithParam<Bound> {
protected:
    void SetUp() override
    {
        // The programs run with dir_ as working directory, so these bare names, and "out" for the
        // exporter, resolve there. GoogleTest builds a new fixture for every row, so no row meets
        // another's output.
        writeFile(dir_.file("streaks.dat"), sixFrames());
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0.01\n");
    }
    TempDir dir_;
};

}  // namespace

TEST_P(OptionBounds, TheValueAtEachBoundOfTheHelpIsTakenAndTheNextRefused)
{
    const Bound& b = GetParam();
    const std::string program = b.viewer ? QUIRLWERK_BINARY : QUIRLWERK_EXPORT_BINARY;
    // Only a movie that is to be made needs ffmpeg. The refused --crf rows run without it too, so
    // the refusal may not depend on its being installed.
    if (b.taken && std::find(b.options.begin(), b.options.end(), "--movie") != b.options.end() &&
        findProgram("ffmpeg").empty())
        GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_NE(helpOf(program).find(b.help), std::string::npos) << "the help no longer says \"" << b.help << "\"";
    std::vector<std::string> args{"streaks.dat"};
    if (!b.viewer) args.push_back("out");
    args.insert(args.end(), b.options.begin(), b.options.end());
    // An accepted viewer keeps running until it gets a key, so it cannot go through runProcess
    // below, which returns a finished result.
    if (b.viewer && b.taken) {
        // Taken: the window opens, pictures come, q ends it with status 0.
        ViewerRun viewer(dir_.path(), args);
        // Without a window there is nothing to send the key to, so the test ends here. The check
        // on pictures after it lets the test go on, so that q is still sent.
        ASSERT_FALSE(viewer.window().empty()) << viewer.process().err();
        EXPECT_TRUE(viewer.frames().awaitSwaps(1)) << viewer.frames().describe();
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult r = viewer.process().wait(60s);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        // A value at its bound must not even draw a warning.
        EXPECT_EQ(r.err, "");
        return;
    }
    // The viewer refuses some values only once it has read the file, with
    // its window open; the exporter draws on an X server of its own.
    std::unique_ptr<Xvfb> x;
    // Held outside the condition so that the server outlives the run. For the exporter x stays
    // null and is not dereferenced.
    if (b.viewer) x = std::make_unique<Xvfb>();
    RunOptions o;
    o.workingDirectory = dir_.path();
    o.environment = {b.viewer ? x->environment() : "DISPLAY="};
    args.insert(args.begin(), program);
    const RunResult r = runProcess(args, o);
    if (b.taken) {
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find(" in out geschrieben (frame_"), std::string::npos) << r.out;
    } else {
        EXPECT_EQ(r.exitStatus, 2) << r.err;
        // Warnings may precede the refusal, so the comparison starts at the first "# Fehler". If
        // there is none it starts at 0, because substr throws when given npos, and the mismatch is
        // reported instead.
        const size_t line = r.err.find("# Fehler");
        EXPECT_EQ(r.err.substr(line == std::string::npos ? 0 : line, b.refusal.size()), b.refusal) << r.err;
    }
}

// GoogleTest allows only letters, digits and underscores in these names and insists that they be
// unique: "export: 8192 pixels wide" becomes "export8192pixelswide". The cast is needed because
// isalnum is undefined for negative char values.
INSTANTIATE_TEST_SUITE_P(Programs, OptionBounds, testing::ValuesIn(BOUNDS),
                         [](const testing::TestParamInfo<Bound>& p) {
                             std::string name;
                             for (const char c : std::string(p.param.name))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });
