// The pictures the s key saves, without a window: their names, the export
// command printed beside them, read back by a shell and by the exporter's
// own parser into the very numbers the viewer holds, and PNG files written
// under a new name that never replace one.
#include <GL/gl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/picture_saving.h"
#include "app/png_file.h"
#include "app/startup.h"
#include "app/viewer_options.h"
#include "data/frame_store.h"
#include "export/export_options.h"
#include "process.h"
#include "state/presentation.h"
#include "state/viewer_state.h"

using namespace testsupport;

namespace {

// The words the shell makes of a command line for the program "args".
std::vector<std::string> shellWords(const std::string& line)
{
    // The line begins with the word args, so the shell calls the function defined just before it
    // with the words it has split and unquoted. printf closes each word with a NUL, the one byte
    // no argument can hold, so blanks and newlines inside a word stay unambiguous.
    const RunResult r = runProcess({"sh", "-c", "args() { printf '%s\\0' \"$@\"; }; " + line});
    EXPECT_TRUE(r.exited && r.exitStatus == 0) << line << "\n" << r.err;
    std::vector<std::string> words;
    // Relies on every word ending in NUL, as the printf format gives it. For the five bytes a,
    // NUL, NUL, b, NUL the starts are 0, 2 and 3, which makes the words "a", "" and "b"; an empty
    // word is kept.
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\0', at);
        words.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// The viewer's state as start-up leaves it.
void startState()
{
    viewRotX = viewRotZ = viewPanX = viewPanY = viewZoom = 0.0f;
    polygonMode = GL_FILL;
    fixedColourRange = false;
    showLegend = false;
    legendQuantity = QUANTITY_NAME;
    curveFileName = DEFAULT_CURVE_FILE;
    // This pair stands for a file without values, so as long as a test sets no other limits the
    // command lines carry no --range.
    valueMin = VALUE_MIN_START;
    valueMax = VALUE_MAX_START;
}

// The viewer's state is global and outlives a test. Resetting it on both sides lets each test set
// just what it changes and leaves nothing behind for tests without this fixture.
class PictureSaving : public testing::Test {
protected:
    void SetUp() override { startState(); }
    void TearDown() override { startState(); }
};

// The raw bits of a float or double, because == is too lenient here: -0.0f equals 0.0f, yet their
// bits are 0x80000000 and 0. The branch has to be constexpr, as bit_cast demands equal sizes and
// auto allows one return type per instance.
template <typename T>
auto bits(T v)
{
    if constexpr (sizeof(T) == 4) return std::bit_cast<uint32_t>(v);
    else return std::bit_cast<uint64_t>(v);
}

}  // namespace

TEST_F(PictureSaving, NamesFollowTheStreaklineFileAndTheFrame)
{
    // The folder and the last extension go, and the frame is padded with zeros to five digits but
    // never cut, so 123456 keeps its six. A dot in a folder's name is no extension, nor is the one
    // that begins ".hidden".
    const struct {
        const char* file;
        int frame;
        const char* stem;
    } cases[] = {
        {"run.dat", 42, "run_frame_00042"},
        {"/data/sim/run.dat", 0, "run_frame_00000"},
        {"../sim.v2/run", 7, "run_frame_00007"},
        {"run.2024.dat", 123456, "run.2024_frame_123456"},
        {".hidden", 1, ".hidden_frame_00001"},
        {"mit Leer zeichen.dat", 3, "mit Leer zeichen_frame_00003"},
    };
    for (const auto& c : cases) EXPECT_EQ(savedPictureStem(c.file, c.frame), c.stem) << c.file;
}

// One state of the viewer to be carried through a command line. The view is held in floats and the
// range in doubles, so each must be printed with enough digits for its own type.
struct StateCase {
    const char* name;
    float rotX, rotZ, panX, panY, zoom;
    bool wireFrame;
    bool fixedRange;
    double low, high;  // the fixed range, or the file's limits
    bool legend;
};

TEST_F(PictureSaving, TheExporterReadsTheCommandBackIntoTheVeryValuesTheViewerHolds)
{
    // The awkward rows break short or careless printing: the float just above 0.1 would come back
    // as 0.1 itself, -0.0f would lose its sign, and -1.4e-45f and 3.4028235e38f lie at the ends of
    // what a float holds. The range from 1/3 to the next double is a single step wide and would
    // collapse if rounded.
    const StateCase cases[] = {
        {"start-up view, the file's limits", 0, 0, 0, 0, 0, false, false, 0.0, 1.0, false},
        {"arrow steps", 0, 15, -0.05f, 0.05f * 3, -0.05f - 0.05f, true, false, 0.25, 4.0, true},
        {"awkward floats", std::nextafter(0.1f, 1.0f), -0.0f, 1e-30f, -1.4e-45f, 3.4028235e38f, false, true,
         1.0 / 3.0, std::nextafter(1.0 / 3.0, 1.0), true},
        {"a tiny range", 359, -359, 0.002f * 7, -0.002f * 11, 0.01f * 13, true, true, -4.9e-324, 1e-300, false},
    };
    const std::string program = "args";
    // Joins a leading dash, an apostrophe, blanks, double quotes and the byte E4, which is not
    // valid UTF-8 by itself, so the name has to pass through as plain bytes.
    const std::string file = "-it's a \"file\" \xE4.dat";
    const std::string folder = "out folder 'x'";
    for (const StateCase& c : cases) {
        // SetUp ran once for the whole test, so each case clears what the one before it set.
        startState();
        viewRotX = c.rotX;
        viewRotZ = c.rotZ;
        viewPanX = c.panX;
        viewPanY = c.panY;
        viewZoom = c.zoom;
        polygonMode = c.wireFrame ? GL_LINE : GL_FILL;
        // Sets the pair of limits this case uses. In a fixed case valueMin and valueMax stay at
        // their start values, so a command built from them instead would fail the range checks
        // below.
        if (c.fixedRange) {
            fixedColourRange = true;
            colourRangeMin = c.low;
            colourRangeMax = c.high;
        } else {
            valueMin = c.low;
            valueMax = c.high;
        }
        showLegend = c.legend;
        // Frame, width and height are three different numbers, so that a mix-up between them shows
        // in the checks.
        const std::string line = exportCommandLine(program, file, folder, 17, 321, 457);
        const std::vector<std::string> words = shellWords(line);
        const ParsedOptions parsed = parseExportOptions(words);
        ASSERT_EQ(parsed.error, "") << c.name << ": " << line;
        const ExportOptions& o = parsed.options;
        // A name starting with '-' is given as ./-..., the same file.
        EXPECT_EQ(o.streakFile, "./" + file) << line;
        EXPECT_EQ(o.outputFolder, folder) << line;
        // One picture is a run of frames whose first and last are the same, and both must be
        // stated.
        EXPECT_TRUE(o.firstGiven && o.first == 17 && o.lastGiven && o.last == 17) << line;
        EXPECT_EQ(o.width, 321) << line;
        EXPECT_EQ(o.height, 457) << line;
        EXPECT_EQ(bits(o.rotX), bits(c.rotX)) << c.name << ": " << line;
        EXPECT_EQ(bits(o.rotZ), bits(c.rotZ)) << c.name << ": " << line;
        EXPECT_EQ(bits(o.panX), bits(c.panX)) << c.name << ": " << line;
        EXPECT_EQ(bits(o.panY), bits(c.panY)) << c.name << ": " << line;
        EXPECT_EQ(bits(o.zoom), bits(c.zoom)) << c.name << ": " << line;
        EXPECT_EQ(o.wireFrame, c.wireFrame) << line;
        // The range is spelled out even when the viewer was using the file's own limits, since
        // every case here has low below high.
        EXPECT_TRUE(o.presentation.rangeGiven) << line;
        EXPECT_EQ(bits(o.presentation.rangeMin), bits(c.low)) << c.name << ": " << line;
        EXPECT_EQ(bits(o.presentation.rangeMax), bits(c.high)) << c.name << ": " << line;
        EXPECT_EQ(o.presentation.legend, c.legend) << line;
        EXPECT_TRUE(o.movieFile.empty()) << line;
        EXPECT_EQ(o.stride, 1) << line;

        // The viewer's own line, read by the viewer's parser, gives the
        // same values, paused at the same frame.
        const std::string reopen = viewerCommandLine(program, file, 17, 321, 457);
        std::vector<std::string> viewerWords = shellWords(reopen);
        // The shell's words leave out the command's name, but this parser takes an argument list
        // as main gets it, with the program at index 0. The insertion must come before the
        // pointers are taken, as it may move the strings.
        viewerWords.insert(viewerWords.begin(), "quirlwerk");
        std::vector<char*> argv;
        // The pointers refer to the strings' own buffers, so viewerWords has to stay alive and
        // unchanged while argv is in use. The closing null is not counted in argc.
        for (std::string& w : viewerWords) argv.push_back(w.data());
        argv.push_back(nullptr);
        int argc = static_cast<int>(viewerWords.size());
        ViewerOptions v;
        ASSERT_EQ(takeViewerOptions(&argc, argv.data(), &v), "") << c.name << ": " << reopen;
        EXPECT_EQ(v.streakFile, "./" + file) << reopen;
        EXPECT_TRUE(v.paused) << reopen;
        EXPECT_EQ(v.startFrame, 17) << reopen;
        EXPECT_TRUE(v.sizeGiven && v.width == 321 && v.height == 457) << reopen;
        EXPECT_EQ(bits(v.rotX), bits(c.rotX)) << c.name << ": " << reopen;
        EXPECT_EQ(bits(v.rotZ), bits(c.rotZ)) << c.name << ": " << reopen;
        EXPECT_EQ(bits(v.panX), bits(c.panX)) << c.name << ": " << reopen;
        EXPECT_EQ(bits(v.panY), bits(c.panY)) << c.name << ": " << reopen;
        EXPECT_EQ(bits(v.zoom), bits(c.zoom)) << c.name << ": " << reopen;
        EXPECT_EQ(v.wireFrame, c.wireFrame) << reopen;
        EXPECT_TRUE(v.presentation.rangeGiven) << reopen;
        EXPECT_EQ(bits(v.presentation.rangeMin), bits(c.low)) << c.name << ": " << reopen;
        EXPECT_EQ(bits(v.presentation.rangeMax), bits(c.high)) << c.name << ": " << reopen;
        EXPECT_EQ(v.presentation.legend, c.legend) << reopen;
        EXPECT_TRUE(v.keys) << reopen;
        EXPECT_FALSE(v.follow || v.realtime || v.fps > 0.0) << reopen;
    }
}

// The legend's heading and the control curve's name come back from the
// shell as one word each, whatever blanks, quotes or signs are in them.
TEST_F(PictureSaving, TheQuantityAndTheCurveComeBackWholeThroughTheShell)
{
    showLegend = true;
    // Unquoted, the | and ; would end the command, the tab would split a word and $HOME would be
    // expanded. The curve's leading dash must come back just as it is, without the ./ put before
    // streakline files and folders.
    for (const auto& [quantity, curve] :
         {std::pair{"Geschw. |v| in m/s", "kurven/kurve 2.dat"}, std::pair{"it's $HOME", "-k\"urve\".dat"},
          std::pair{"a\tb", "x;y"}}) {
        legendQuantity = quantity;
        curveFileName = curve;
        const std::string line = exportCommandLine("args", "run.dat", "out", 0, 450, 550);
        const ParsedOptions parsed = parseExportOptions(shellWords(line));
        ASSERT_EQ(parsed.error, "") << line;
        EXPECT_EQ(parsed.options.presentation.quantity, quantity) << line;
        EXPECT_EQ(parsed.options.curveFile, curve) << line;
    }
}

// A file or folder whose name begins with a dash is given as ./-..., so
// that the exporter takes it for a name and not an option, however short.
TEST_F(PictureSaving, NamesThatBeginWithADashAreNoOptions)
{
    for (const std::string name : {"-x", "-q.dat", "--legend"}) {
        // The same name serves as file and as folder, so both positions are tried in one line.
        const std::string line = exportCommandLine("args", name, name, 0, 450, 550);
        const ParsedOptions parsed = parseExportOptions(shellWords(line));
        ASSERT_EQ(parsed.error, "") << line;
        EXPECT_EQ(parsed.options.streakFile, "./" + name) << line;
        EXPECT_EQ(parsed.options.outputFolder, "./" + name) << line;
    }
}

TEST_F(PictureSaving, OptionsThatDoNotApplyAreLeftOut)
{
    // The file's limits cannot be a range when there are no values, or one:
    // the exporter then works out the same colours from the same file.
    for (const auto& [low, high] : {std::pair{VALUE_MIN_START, VALUE_MAX_START}, std::pair{0.5, 0.5}}) {
        valueMin = low;
        valueMax = high;
        // The whole list is compared, so a stray option fails as well. Frame, view and size are
        // written even at their start values, while --wireframe, --range and --legend are absent.
        // For the limits 0.5 and 0.5 there is no range because it would have no width.
        EXPECT_EQ(exportPictureOptions(3, 450, 550),
                  (std::vector<std::string>{"--first", "3", "--last", "3", "--rot-x", "0", "--rot-z", "0", "--pan-x",
                                            "0", "--pan-y", "0", "--zoom", "0", "--size", "450x550"}));
    }
    // With limits that differ the range appears, and numbers take their short form: 0.0 becomes
    // "0" and 2.5 stays "2.5".
    valueMin = 0.0;
    valueMax = 2.5;
    polygonMode = GL_LINE;
    showLegend = true;
    EXPECT_EQ(exportPictureOptions(0, 450, 550),
              (std::vector<std::string>{"--first", "0", "--last", "0", "--rot-x", "0", "--rot-z", "0", "--pan-x", "0",
                                        "--pan-y", "0", "--zoom", "0", "--size", "450x550", "--wireframe", "--range",
                                        "0", "2.5", "--legend"}));
    // From --rot-x to --legend the viewer's list equals the exporter's. It differs in naming the
    // frame by --paused and --frame, and in the --keys at its end.
    EXPECT_EQ(viewerPictureOptions(4, 450, 550),
              (std::vector<std::string>{"--paused", "--frame", "4", "--rot-x", "0", "--rot-z", "0", "--pan-x", "0",
                                        "--pan-y", "0", "--zoom", "0", "--size", "450x550", "--wireframe", "--range",
                                        "0", "2.5", "--legend", "--keys"}));
}

TEST(ShellQuoting, EveryByteComesBackAsItWas)
{
    // Starts at 1 because an argument cannot contain a NUL, which is also the byte shellWords
    // splits at. The counter is an int so that it can reach 256 and end the loop.
    std::string all;
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    for (const std::string& text : {std::string(""), std::string("'"), std::string("''a'"), std::string("$(rm x)`y`"),
                                    std::string("a\\b \"c\"\n\t*?"), all}) {
        const std::vector<std::string> words = shellWords("args " + shellQuoted(text));
        ASSERT_EQ(words.size(), 1u) << shellQuoted(text);
        EXPECT_EQ(words[0], text);
    }
}

// --- new PNG files ---------------------------------------------------------------------

namespace {

const int W = 4, H = 3;

std::vector<unsigned char> picture(unsigned char shade)
{
    // Three bytes a pixel, 4 * 3 * 3 = 36 in all. A different shade gives different pixels, which
    // lets the tests tell whose picture a file holds.
    return std::vector<unsigned char>(W * H * 3, shade);
}

// The names offered to writeNewPngFile by number: 1 gives pic.png, 2 gives pic_2.png, and so on.
std::string candidate(int n)
{
    return n == 1 ? "pic.png" : "pic_" + std::to_string(n) + ".png";
}

// A set, because a directory is listed in no particular order. Hidden files are listed too, so a
// leftover temporary file would show.
std::set<std::string> filesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(NewPngFile, TakesTheFirstFreeNameAndNeverReplacesAFile)
{
    TempDir dir;
    std::string error;
    const auto first = picture(10);
    EXPECT_EQ(writeNewPngFile(dir.path(), candidate, W, H, first.data(), &error), "pic.png") << error;
    const std::string firstBytes = readFile(dir.file("pic.png"));
    writeFile(dir.file("pic_2.png"), "someone else's");
    // Names 1 and 2 are taken, the second by a file that is not even a PNG, so the save must move
    // on to 3.
    EXPECT_EQ(writeNewPngFile(dir.path(), candidate, W, H, picture(20).data(), &error), "pic_3.png") << error;
    EXPECT_EQ(readFile(dir.file("pic.png")), firstBytes);
    EXPECT_EQ(readFile(dir.file("pic_2.png")), "someone else's");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"pic.png", "pic_2.png", "pic_3.png"}))
        << "a temporary file was left";
    // Numbers the candidates pass over.
    auto evenOnly = [](int n) { return n % 2 == 0 ? candidate(n) : std::string(); };
    // An empty candidate is skipped and does not end the search: 1 is empty, 2 is taken, 3 is
    // empty and 4 is free.
    EXPECT_EQ(writeNewPngFile(dir.path(), evenOnly, W, H, first.data(), &error), "pic_4.png") << error;
}

// A picture, saved or exported, gets the mode any file the user makes gets
// (0666 less the umask), not the owner-only mode of its temporary name.
TEST(NewPngFile, HasTheModeOfAFileTheUserMakes)
{
    // The umask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    const mode_t expected = 0666 & ~mask;
    TempDir dir;
    std::string error;
    ASSERT_EQ(writeNewPngFile(dir.path(), candidate, W, H, picture(10).data(), &error), "pic.png") << error;
    ASSERT_TRUE(writePngFile(dir.path(), "frame.png", W, H, picture(20).data(), &error)) << error;
    for (const char* name : {"pic.png", "frame.png"}) {
        struct stat st {};
        ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, expected) << name << ": mode " << std::oct << (st.st_mode & 0777) << ", expected "
                                               << expected;
    }
}

TEST(NewPngFile, SavesAtTheSameMomentGetNamesOfTheirOwn)
{
    TempDir dir;
    const int SAVES = 12;
    // Sized before the threads start, so that each writes to its own element and needs no lock.
    std::vector<std::string> names(SAVES), errors(SAVES);
    std::vector<std::vector<unsigned char>> pictures;
    // The shades run from 0 to 220 in steps of 20, so they fit a byte and no two pictures are
    // alike.
    for (int i = 0; i < SAVES; ++i) pictures.push_back(picture(static_cast<unsigned char>(i * 20)));
    std::vector<std::thread> threads;
    // i is captured by value because the loop goes on changing it while the threads run. The rest
    // is taken by reference and outlives them, as they are joined before anything is read.
    for (int i = 0; i < SAVES; ++i)
        threads.emplace_back(
            [&, i] { names[i] = writeNewPngFile(dir.path(), candidate, W, H, pictures[i].data(), &errors[i]); });
    for (std::thread& t : threads) t.join();
    std::set<std::string> distinct;
    for (int i = 0; i < SAVES; ++i) {
        ASSERT_FALSE(names[i].empty()) << errors[i];
        distinct.insert(names[i]);
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(SAVES)) << "two saves under one name";
    // The folder must hold exactly the names returned, so neither a temporary file nor an
    // unreported picture may remain.
    EXPECT_EQ(filesIn(dir.path()), distinct);
    // Each file holds the picture its save wrote, none replaced by another.
    for (int i = 0; i < SAVES; ++i) {
        std::string again;
        TempDir alone;
        // The same pixels written alone in a fresh folder serve as the reference, which relies on
        // equal pixels giving equal bytes.
        ASSERT_TRUE(writePngFile(alone.path(), "p.png", W, H, pictures[i].data(), &again)) << again;
        EXPECT_EQ(readFile(dir.file(names[i])), readFile(alone.file("p.png"))) << names[i];
    }
}

TEST(NewPngFile, AFolderThatCannotBeWrittenGivesTheReasonAndLeavesNothing)
{
    TempDir dir;
    std::string error;
    EXPECT_EQ(writeNewPngFile(dir.file("gone"), candidate, W, H, picture(0).data(), &error), "");
    // The message names the first candidate's full path. The missing folder must not be created
    // either, as the listing at the end shows.
    EXPECT_EQ(error, "kann " + dir.file("gone") + "/pic.png nicht anlegen: gibt es nicht");
    writeFile(dir.file("file"), "");
    // A plain file in the folder's place fails for another reason than a missing folder, and the
    // message has to tell the two apart.
    EXPECT_EQ(writeNewPngFile(dir.file("file"), candidate, W, H, picture(0).data(), &error), "");
    EXPECT_EQ(error, "kann " + dir.file("file") + "/pic.png nicht anlegen: ein Teil des Pfades ist kein Ordner");
    EXPECT_EQ(filesIn(dir.path()), (std::set<std::string>{"file"}));
}
