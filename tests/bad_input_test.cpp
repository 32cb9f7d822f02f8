// Bad and odd input files against the real viewer, each on a private X server
// (the window opens before the files are read).  Every case either ends with
// its message and exit status, or is read as the rules say and leaves the
// viewer running until the q key ends it with status 0.  What it prints is
// compared byte for byte; none may crash or hang.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "process.h"
#include "store_model.h"
#include "viewer_run.h"
#include "xvfb.h"

using namespace testsupport;
using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

const std::string CURVE = "0 0\n1 0.02\n2 0\n";
const std::string CURVE_READ = "# Lese die Steuerkurve... kurve.dat\n# 3 Steuerkurven-St\xFCtzpunkte\n";
const std::string HEADER = "# a 0.1 b -2.0\n";
const std::string STREAKS = HEADER + "0.0 0.0 0.5 1.5\n0.0 0.1 0.5 2.5\n\n\n";

// The lines the reader prints for streaks.dat, given its header and limit lines.
std::string streaksRead(const std::string& headerLine, const std::string& limits)
{
    return "# Lese die Streakline-Datei... streaks.dat\n" + headerLine + "\n# Limits von |grad(Phi)*v|: " +
           limits + "\n# ...fertig\n";
}

const std::string STREAKS_READ = streaksRead("T: 2.000000s, dt: 0.100000s", "1.500000 bis 2.500000");
const std::string CURVE_OPENED = "# Lese die Steuerkurve... kurve.dat\n";

// 64 KiB of every byte value, the same on every run.
std::string garbage()
{
    std::mt19937 bits(20240611);
    std::string bytes(65536, '\0');
    for (char& c : bytes) c = static_cast<char>(bits() & 0xFF);
    return bytes;
}

// frames frames of one point each at time steps of dt, for a header whose
// period leaves the stirrer's wrapping nothing to do.
std::string framesWithHeader(const std::string& header, int frames)
{
    std::string bytes = header;
    for (int i = 0; i < frames; ++i) bytes += "0 0 " + std::to_string(i % 7) + "e-3 1\n\n\n";
    return bytes;
}

constexpr int RUNS = -1;  // the viewer reads the files and keeps running

struct BadInput {
    const char* name;
    std::function<void(const TempDir&)> setUp;  // writes the files
    std::string argument;                       // the streakline file named on the command line
    int status;                                 // exit status, or RUNS
    std::string out;                            // everything printed, byte for byte
    bool animates = false;                      // frames with other times follow one another
};

// streaks.dat and, unless nullopt, kurve.dat with these bytes.
std::function<void(const TempDir&)> files(const std::string& streaks, std::optional<std::string> curve = CURVE)
{
    return [=](const TempDir& dir) {
        writeFile(dir.file("streaks.dat"), streaks);
        if (curve) writeFile(dir.file("kurve.dat"), *curve);
    };
}

std::vector<BadInput> cases()
{
    const std::string garbageBytes = garbage();
    std::vector<BadInput> c = {
        // The streakline file.
        {"EmptyFile", files(""), "streaks.dat", RUNS,
         streaksRead("T: -0.000000s, dt: 0.000000s", "100000000000000000000.000000 bis 0.000000") + CURVE_READ},
        {"DirectoryAsTheFile", [](const TempDir& d) {
             std::filesystem::create_directory(d.file("daten"));
             writeFile(d.file("kurve.dat"), CURVE);
         },
         "daten", 255,
         "# Lese die Streakline-Datei... daten\n# Fehler beim Lesen der Streakline-Datei daten: ist ein Ordner\n"},
        {"EmptyFileName", files(STREAKS), "", 255, "# Fehler beim \xD6" "ffnen der Streakline-Datei \n"},
        {"BinaryGarbage", files(garbageBytes), "streaks.dat", RUNS,
         expectedMessages(garbageBytes, "streaks.dat") + CURVE_READ},
        {"NulBytes", files("# a 0.5 b\0 -3\n1 2 3 4\n\0\n5 6\0 7 8\n\0"s), "streaks.dat", RUNS,
         streaksRead("T: -0.000000s, dt: 0.500000s", "4.000000 bis 4.000000") + CURVE_READ},
        {"TenMegabyteLine", [](const TempDir& d) {
             std::string line = "1 2 3 4";
             for (int i = 0; i < 5 * 1024 * 1024; ++i) line += " 5";
             writeFile(d.file("streaks.dat"), HEADER + line + "\n\n6 7 8 9\n");
             writeFile(d.file("kurve.dat"), CURVE);
         },
         "streaks.dat", RUNS, streaksRead("T: 2.000000s, dt: 0.100000s", "4.000000 bis 9.000000") + CURVE_READ},
        {"HundredThousandBlankLines", files(HEADER + "1 1 1 1\n" + std::string(100000, '\n') + "2 2 2 3\n"),
         "streaks.dat", RUNS, streaksRead("T: 2.000000s, dt: 0.100000s", "1.000000 bis 3.000000") + CURVE_READ},
        {"HeaderOnly", files(HEADER), "streaks.dat", RUNS,
         streaksRead("T: 2.000000s, dt: 0.100000s", "100000000000000000000.000000 bis 0.000000") + CURVE_READ},
        {"NotANumberValues", files(HEADER + "0 0 0 nan\n0 0 0 -nan\n0 0 0 0.5\nnan nan nan\n"), "streaks.dat",
         RUNS, streaksRead("T: 2.000000s, dt: 0.100000s", "0.500000 bis 0.500000") + CURVE_READ},
        {"InfiniteValues", files(HEADER + "0 0 0 inf\n0 0 0 -inf\ninf -inf inf 1\n"), "streaks.dat", RUNS,
         streaksRead("T: 2.000000s, dt: 0.100000s", "-inf bis inf") + CURVE_READ},
        {"ValuesOutOfRange", files(HEADER + "0 0 0 1e400\n0 0 0 1e-400\n1e400 -1e400 1e400 2\n"), "streaks.dat",
         RUNS, streaksRead("T: 2.000000s, dt: 0.100000s", "0.000000 bis inf") + CURVE_READ},
        {"DenormalValues", files(HEADER + "0 0 0 4.9e-324\n0 0 0 2.2250738585072009e-308\n"), "streaks.dat",
         RUNS, streaksRead("T: 2.000000s, dt: 0.100000s", "0.000000 bis 0.000000") + CURVE_READ},
        {"HexNumbers", files("# a 0x1p-3 b -0x2\n0x1p-1 0x10 0X.8 0x1.8p1\n0x4 0 0 0x4\n0x 1 2 9\n"), "streaks.dat", RUNS,
         streaksRead("T: 2.000000s, dt: 0.125000s", "3.000000 bis 4.000000") + CURVE_READ},
        {"HeaderNotFinite", files("# a nan b -inf\n1 2 3 4\n"), "streaks.dat", RUNS,
         streaksRead("T: infs, dt: nans", "4.000000 bis 4.000000") + CURVE_READ},
        // A CR alone does not end a line: the file is one header line.
        {"CrAloneAsLineEnd", files(HEADER.substr(0, HEADER.size() - 1) + "\r1 2 3 4\r\r5 6 7 8\r"), "streaks.dat",
         RUNS, streaksRead("T: 2.000000s, dt: 0.100000s", "100000000000000000000.000000 bis 0.000000") + CURVE_READ},

        // kurve.dat.  A missing one and plain words are in the start-up tests.
        {"CurveIsADirectory", [](const TempDir& d) {
             writeFile(d.file("streaks.dat"), STREAKS);
             std::filesystem::create_directory(d.file("kurve.dat"));
         },
         "streaks.dat", 255,
         STREAKS_READ + CURVE_OPENED + "Fehler beim Lesen von kurve.dat: Is a directory\n"},
        {"CurveEmpty", files(STREAKS, ""), "streaks.dat", RUNS,
         STREAKS_READ + CURVE_OPENED + "# 0 Steuerkurven-St\xFCtzpunkte\n"},
        {"CurveLatin1WordAtTheStart", files(STREAKS, "H\xF6he Zeit\n0 0\n"), "streaks.dat", 255,
         STREAKS_READ + CURVE_OPENED + "Fehler beim Lesen von kurve.dat, Zeile 1: keine Zahl: \"H?he\"\n"},
        {"CurveLoneSignInTheMiddle", files(STREAKS, "0 0\n1 0.01\n2 - 3\n"), "streaks.dat", 255,
         STREAKS_READ + CURVE_OPENED + "Fehler beim Lesen von kurve.dat, Zeile 3: keine Zahl: \"-\"\n"},
        {"CurveOddCount", files(STREAKS, "0 0 1 0.1 2\n"), "streaks.dat", RUNS,
         STREAKS_READ + CURVE_OPENED + "# 2 Steuerkurven-St\xFCtzpunkte\n"},
        {"CurveSingleSample", files(STREAKS, "0.5 0.02\n"), "streaks.dat", RUNS,
         STREAKS_READ + CURVE_OPENED + "# 1 Steuerkurven-St\xFCtzpunkte\n"},
        {"CurveTimesFall", files(STREAKS, "2 0\n1 0.01\n0 0.02\n"), "streaks.dat", RUNS,
         STREAKS_READ + CURVE_OPENED + "# 3 Steuerkurven-St\xFCtzpunkte\n"},

        // Periods that the stirrer's wrapping cannot use.  Every picture
        // asks for the stirrer's height at its frame's time.
        {"PeriodZero", files(framesWithHeader("# a 0.1 b 0\n", 50)), "streaks.dat", RUNS,
         streaksRead("T: -0.000000s, dt: 0.100000s", "1.000000 bis 1.000000") + CURVE_READ, true},
        // Times up to 2e8 against a period of 1e-30: subtracting it changes nothing.
        {"PeriodTooSmallToWrapLargeTimes", files(framesWithHeader("# a 1e6 b -1e-30\n", 200)), "streaks.dat",
         RUNS, streaksRead("T: 0.000000s, dt: 1000000.000000s", "1.000000 bis 1.000000") + CURVE_READ, true},
    };
    return c;
}

class BadInputs : public testing::TestWithParam<BadInput> {};

// Pictures a running viewer must draw before q ends it: well past frame 0,
// into frames whose times the stirrer's height is asked for.
constexpr uint64_t PICTURES_DRAWN = 20;

// Waits until the process has printed at least n bytes or has ended.
void awaitOutput(Background& process, size_t n, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (process.out().size() < n && process.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
}

}  // namespace

TEST_P(BadInputs, EndWithTheirMessageOrAreReadAsTheRulesSay)
{
    const BadInput& c = GetParam();
    TempDir dir;
    c.setUp(dir);

    if (c.status != RUNS) {
        Xvfb x;
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {x.environment()};
        o.timeout = 60s;
        RunResult r = runProcess({QUIRLWERK_BINARY, c.argument}, o);
        EXPECT_FALSE(r.timedOut) << "the viewer hangs";
        EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.err;
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        return;
    }

    ViewerRun viewer(dir.path(), {c.argument});
    ASSERT_FALSE(viewer.window().empty()) << "no window; " << viewer.process().err();
    // Both files are read before the event loop, and what was printed is
    // flushed before it starts.
    awaitOutput(viewer.process(), c.out.size(), 60s);
    EXPECT_EQ(viewer.process().out(), c.out);
    const Image before = screenshot(viewer.x(), viewer.window());
    const uint64_t shown = viewer.frames().swaps();
    EXPECT_TRUE(viewer.frames().awaitSwaps(shown + PICTURES_DRAWN))
        << "no " << PICTURES_DRAWN << " pictures drawn within 60 s: " << viewer.frames().describe();
    // The time label changes from frame to frame: a changed picture shows
    // that frames with other times were drawn.  One later picture may show
    // the same frame again (the loop comes round to it once in so many
    // frames), so pictures are taken until one differs.
    if (c.animates) {
        EXPECT_FALSE(before.empty()) << "no screenshot";
        bool changed = false;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!changed && std::chrono::steady_clock::now() < deadline)
            changed = !(before == screenshot(viewer.x(), viewer.window()));
        EXPECT_TRUE(changed) << "the picture stays as it was for 60 s";
    }
    ASSERT_TRUE(viewer.process().running()) << "ended by itself; " << viewer.process().err();

    runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
    RunResult r = viewer.process().wait(60s);
    EXPECT_FALSE(r.timedOut) << "the q key did not end it within 60 s";
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal << "\n" << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputs, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<BadInput>& p) { return std::string(p.param.name); });

namespace {

// The command prefix under which the viewer is held to the file permission
// bits.  A normal user is; root is once it has given up the capabilities that
// override them (setpriv from util-linux drops them for the program it starts).
std::vector<std::string> heldToPermissions()
{
    if (geteuid() != 0) return {};
    return {"setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--"};
}

}  // namespace

TEST(BadInputs, FileWithoutReadPermission)
{
    TempDir dir;
    const std::vector<std::string> prefix = heldToPermissions();
    // Whether this machine can hold the test to the permissions at all.
    writeFile(dir.file("probe"), "x");
    chmod(dir.file("probe").c_str(), 0);
    std::vector<std::string> probe = prefix;
    probe.insert(probe.end(), {"cat", dir.file("probe")});
    RunResult p = runProcess(probe);
    if (p.exited && p.exitStatus == 0)
        GTEST_SKIP() << "file permissions are not enforced for this user here (" << p.err << ")";
    ASSERT_NE(p.err.find("Permission denied"), std::string::npos) << "the probe did not run: " << p.err;

    struct Case {
        const char* locked;
        std::string out;
        std::string err;  // after "im Arbeitsverzeichnis" and the folder
    } cases[] = {
        {"streaks.dat", "# Fehler beim \xD6" "ffnen der Streakline-Datei streaks.dat\n", ": keine Berechtigung\n"},
        {"kurve.dat", STREAKS_READ + "Steuerkurven-Datei kurve.dat nicht zu \xF6" "ffnen\n",
         ": keine Berechtigung; eine andere Datei nennt die Option --curve DATEI\n"},
    };
    for (const Case& c : cases) {
        TempDir work;
        writeFile(work.file("streaks.dat"), STREAKS);
        writeFile(work.file("kurve.dat"), CURVE);
        chmod(work.file(c.locked).c_str(), 0);
        Xvfb x;
        RunOptions o;
        o.workingDirectory = work.path();
        o.environment = {x.environment()};
        o.timeout = 60s;
        std::vector<std::string> argv = prefix;
        argv.insert(argv.end(), {QUIRLWERK_BINARY, "streaks.dat"});
        RunResult r = runProcess(argv, o);
        EXPECT_TRUE(r.exited) << c.locked << ": signal " << r.signal << "\n" << r.err;
        EXPECT_EQ(r.exitStatus, 255) << c.locked << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << c.locked;
        const std::string file = std::string(c.locked) == "kurve.dat" ? "Steuerkurven-Datei" : "Streakline-Datei";
        EXPECT_EQ(r.err, "# Fehler: " + file + " \"" + c.locked + "\" im Arbeitsverzeichnis \"" +
                             std::filesystem::canonical(work.path()).string() + "\"" + c.err)
            << c.locked;
    }
}
