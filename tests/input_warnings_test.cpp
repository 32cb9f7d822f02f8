// Input that reads but cannot be right, and input files that cannot be
// opened, as the real programs tell of them: each case's files and the whole
// of what the viewer prints, standard output and standard error through one
// pipe, so that the place of each message among the lines of reading shows;
// and the same lines, in the same order, in the exporter's output.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/input_warnings.h"
#include "data/frame_store.h"
#include "process.h"
#include "store_reset.h"
#include "viewer_run.h"
#include "xvfb.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Split at blanks, this gives the fields #, dt:, 0.05, T: and -2, so the time step is the 3rd
// field and the period the 5th, the places that the header warnings name.
const std::string HEADER = "# dt: 0.05 T: -2\n";
// The period is printed with its sign turned round: -2 in the header shows as 2.000000s, and a
// period of 0 therefore shows as -0.000000s in the cases below.
const std::string HEADER_READ = "T: 2.000000s, dt: 0.050000s\n";
// Two points well inside the vessel, then the end of the frame.
const std::string INSIDE = "0.01 0.01 0.01 0.5\n0.02 -0.01 -0.03 1.5\n\n\n";
// Three pairs of time and height with rising times and an even count of numbers, so the curve
// itself gives no warning.
const std::string CURVE = "0 0\n1 0.02\n2 0\n";
const std::string CURVE_READ = "# Lese die Steuerkurve... kurve.dat\n# 3 Steuerkurven-St\xFCtzpunkte\n";
// The smallest and largest value in the fourth column of INSIDE, 0.5 and 1.5. Cases whose points
// have other extremes pass limits of their own to streaksRead.
const std::string LIMITS = "# Limits von |grad(Phi)*v|: 0.500000 bis 1.500000\n";

// Builds the lines expected for one reading of a streakline file, from its name to the closing
// line. The name has to be written as on the command line, because the messages repeat it in that
// form.
std::string streaksRead(const std::string& headerLine, const std::string& limits = LIMITS,
                        const std::string& name = "streaks.dat")
{
    return "# Lese die Streakline-Datei... " + name + "\n" + headerLine + limits + "# ...fertig\n";
}

// samples counts whole pairs, so a last time without a height is left out: 5 numbers give 2, a
// single number gives 0. The warning about falling times does number that last time as a pair,
// which is why EverythingAtOnce expects 2 samples and yet names pair 3.
std::string curveRead(int samples)
{
    return "# Lese die Steuerkurve... kurve.dat\n# " + std::to_string(samples) + " Steuerkurven-St\xFCtzpunkte\n";
}

// Follows the last fault found in a header, hence the leading semicolon. The literal is broken
// after \xDF because the e that follows is a hexadecimal digit and would be taken into the escape;
// the other broken literals here have the same reason.
const std::string HEADER_EXPECTED =
    "; erwartet werden zwei W\xF6rter, der Zeitschritt in Sekunden (gr\xF6\xDF" "er als 0), ein Wort und die Periode "
    "des R\xFChrers in Sekunden mit Minus davor, etwa \"# dt: 0.05 T: -2\"\n";

// Expected where the default kurve.dat fails and no other curve can be suggested. Cases that name
// a curve with --curve expect the message without it, and a curve lying beside the streakline file
// brings a more exact hint instead.
const std::string CURVE_HINT = "; eine andere Datei nennt die Option --curve DATEI\n";

// Lies outside the range of exit statuses, 0 to 255, so it cannot be mistaken for one that a case
// expects.
constexpr int RUNS = -1;  // the viewer reads the files and keeps running

// Filled by position in cases(). The streakline file's name stands last and has a default, so that
// a case has to give it just where it differs.
struct WarningCase {
    const char* name;
    // Puts the case's input into a fresh working directory before either program starts.
    std::function<void(const TempDir&)> setUp;
    std::vector<std::string> options;  // before the file name; {DIR} is the working directory
    int status;                        // exit status, or RUNS
    // The viewer's output must equal this byte for byte; the exporter's must contain it in one
    // piece.
    std::string output;                // all of it, {DIR} the working directory in full
    std::string streakFile = "streaks.dat";  // as the command line names it
};

// streaks.dat and, unless nullopt, kurve.dat.
std::function<void(const TempDir&)> files(const std::string& streaks, std::optional<std::string> curve = CURVE)
{
    // Captures by value, since the returned function runs long after the strings passed to files()
    // are gone.
    return [=](const TempDir& dir) {
        writeFile(dir.file("streaks.dat"), streaks);
        // With nullopt no curve is written at all, which is how CurveMissing gets its fault. An
        // empty string would instead leave an empty file.
        if (curve) writeFile(dir.file("kurve.dat"), *curve);
    };
}

std::vector<WarningCase> cases()
{
    // The distances in the warnings can be checked by hand: the point 20 -10 -30 lies sqrt(400 +
    // 100) = 22.3607 from the axis, with |z| = 30. Both extremes are taken over all points, not
    // just those outside: in OutsideOnlyInTheTrailingFrame the 0.03 comes from a point of INSIDE.
    // The point 0.03 0.04 0 is exactly 0.05 from the axis and counts as inside.
    return {
        {"SoundInputGivesNone", files(HEADER + INSIDE), {}, RUNS, streaksRead(HEADER_READ) + CURVE_READ},

        // Points outside the vessel.
        {"PointsInMillimetres", files(HEADER + "10 10 10 0.5\n20 -10 -30 1.5\n\n\n0.01 0 0 1\n\n\n"), {}, RUNS,
         streaksRead(HEADER_READ) + CURVE_READ +
             "# Warnung: 2 von 3 Punkten liegen au\xDF" "erhalb des Beh\xE4lters (Radius 0.05 um die z-Achse, z von "
             "-0.06 bis 0.06); die Punkte reichen bis zum Abstand 22.3607 von der Achse und bis |z| = 30. Sind die "
             "Koordinaten in anderen Einheiten als Metern, etwa in Millimetern?\n"},
        {"OnTheWallAndTheLidIsInside",
         files(HEADER + "0.05 0 0.06 1\n0 -0.05 -0.06 1\n0.03 0.04 0 1\n0 0 0.0600001 1\n\n\n"), {}, RUNS,
         streaksRead(HEADER_READ, "# Limits von |grad(Phi)*v|: 1.000000 bis 1.000000\n") + CURVE_READ +
             "# Warnung: 1 von 4 Punkten liegt au\xDF" "erhalb des Beh\xE4lters (Radius 0.05 um die z-Achse, z von "
             "-0.06 bis 0.06); die Punkte reichen bis zum Abstand 0.05 von der Achse und bis |z| = 0.0600001. Sind "
             "die Koordinaten in anderen Einheiten als Metern, etwa in Millimetern?\n"},
        {"OutsideOnlyInTheTrailingFrame", files(HEADER + INSIDE + "0.051 0 0 1\n"), {}, RUNS,
         streaksRead(HEADER_READ) + CURVE_READ +
             "# Warnung: 1 von 3 Punkten liegt au\xDF" "erhalb des Beh\xE4lters (Radius 0.05 um die z-Achse, z von "
             "-0.06 bis 0.06); die Punkte reichen bis zum Abstand 0.051 von der Achse und bis |z| = 0.03. Sind die "
             "Koordinaten in anderen Einheiten als Metern, etwa in Millimetern?\n"},

        // Headers.
        {"HeaderWithoutNumbers", files("dt=0.05 T=-2\n" + INSIDE), {}, RUNS,
         streaksRead("T: -0.000000s, dt: 0.000000s\n") + CURVE_READ +
             "# Warnung: Kopfzeile \"dt=0.05 T=-2\": der Zeitschritt (das 3. Feld) ist keine lesbare Zahl: die Zeit "
             "im Bild steht still; die Periode (das 5. Feld) ist keine lesbare Zahl: der R\xFChrer steht still" +
             HEADER_EXPECTED},
        {"HeaderWithoutAPeriod", files("# dt: 0.05\n" + INSIDE), {}, RUNS,
         streaksRead("T: -0.000000s, dt: 0.050000s\n") + CURVE_READ +
             "# Warnung: Kopfzeile \"# dt: 0.05\": die Periode (das 5. Feld) ist keine lesbare Zahl: der R\xFChrer "
             "steht still" + HEADER_EXPECTED},
        {"TimeStepZero", files("# dt: 0 T: -2\n" + INSIDE), {}, RUNS,
         streaksRead("T: 2.000000s, dt: 0.000000s\n") + CURVE_READ +
             "# Warnung: Kopfzeile \"# dt: 0 T: -2\": der Zeitschritt dt: 0.000000s ist 0: die Zeit im Bild steht "
             "still" + HEADER_EXPECTED},
        {"TimeStepNegativeAndPeriodInfinite", files("# dt: -0.1 T: inf\n" + INSIDE), {}, RUNS,
         streaksRead("T: -infs, dt: -0.100000s\n") + CURVE_READ +
             "# Warnung: Kopfzeile \"# dt: -0.1 T: inf\": der Zeitschritt dt: -0.100000s ist negativ: die Zeit im "
             "Bild l\xE4uft r\xFC" "ckw\xE4rts; die Periode T: -infs ist nicht endlich: der R\xFChrer steht still" +
             HEADER_EXPECTED},
        {"TimeStepNotANumber", files("# dt: nan T: -2\n" + INSIDE), {}, RUNS,
         streaksRead("T: 2.000000s, dt: nans\n") + CURVE_READ +
             "# Warnung: Kopfzeile \"# dt: nan T: -2\": der Zeitschritt dt: nans ist nicht endlich: die Zeit im "
             "Bild ist inf oder nan" + HEADER_EXPECTED},
        {"PeriodZero", files("# dt: 0.05 T: 0\n" + INSIDE), {}, RUNS,
         streaksRead("T: -0.000000s, dt: 0.050000s\n") + CURVE_READ +
             "# Warnung: Kopfzeile \"# dt: 0.05 T: 0\": die Periode T: -0.000000s ist 0: der R\xFChrer steht still" +
             HEADER_EXPECTED},
        {"PeriodNotANumber", files("# dt: 0.05 T: nan\n" + INSIDE), {}, RUNS,
         streaksRead("T: -nans, dt: 0.050000s\n") + CURVE_READ +
             "# Warnung: Kopfzeile \"# dt: 0.05 T: nan\": die Periode T: -nans ist keine Zahl: der Winkel des "
             "R\xFChrers ist keine Zahl" + HEADER_EXPECTED},

        // Control curves.
        {"CurveOfAnOddCount", files(HEADER + INSIDE, "0 0\n1 0.1\n2\n"), {}, RUNS,
         streaksRead(HEADER_READ) + curveRead(2) +
             "# Warnung: kurve.dat enth\xE4lt 5 Zahlen, eine ungerade Anzahl: die letzte Zeit, 2, hat keine eigene "
             "H\xF6he und wird mit der H\xF6he davor, 0.1, gepaart\n"},
        {"CurveOfOneNumber", files(HEADER + INSIDE, "0.5"), {}, RUNS,
         streaksRead(HEADER_READ) + curveRead(0) +
             "# Warnung: kurve.dat enth\xE4lt 1 Zahl, eine ungerade Anzahl: die letzte Zeit, 0.5, hat keine eigene "
             "H\xF6he und wird mit der H\xF6he 0 gepaart\n"},
        {"CurveWhoseTimesFall", files(HEADER + INSIDE, "0 0\n2 0.1\n1 0.2\n3 0\n"), {}, RUNS,
         streaksRead(HEADER_READ) + curveRead(4) +
             "# Warnung: in kurve.dat fallen die Zeiten an einer Stelle, zuerst von t = 2 (Paar 2) auf t = 1 (Paar "
             "3); die Zeiten m\xFCssen steigen, sonst folgt der R\xFChrer der Kurve nicht\n"},
        {"CurveWhoseTimesFallTwice", files(HEADER + INSIDE, "2 0\n1 0.1\n0 0.2\n"), {}, RUNS,
         streaksRead(HEADER_READ) + curveRead(3) +
             "# Warnung: in kurve.dat fallen die Zeiten an 2 Stellen, zuerst von t = 2 (Paar 1) auf t = 1 (Paar 2); "
             "die Zeiten m\xFCssen steigen, sonst folgt der R\xFChrer der Kurve nicht\n"},
        {"NamedCurveOfAnOddCount", files(HEADER + INSIDE, "0 0\n1\n"), {"--curve", "kurve.dat"}, RUNS,
         streaksRead(HEADER_READ) + curveRead(1) +
             "# Warnung: kurve.dat enth\xE4lt 3 Zahlen, eine ungerade Anzahl: die letzte Zeit, 1, hat keine eigene "
             "H\xF6he und wird mit der H\xF6he davor, 0, gepaart\n"},

        // All of them, in the order above.
        {"EverythingAtOnce", files("# dt: 0 T: 0\n1 2 3 4\n\n\n", "0 0 2 0.1 1\n"), {}, RUNS,
         streaksRead("T: -0.000000s, dt: 0.000000s\n", "# Limits von |grad(Phi)*v|: 4.000000 bis 4.000000\n") +
             curveRead(2) +
             "# Warnung: 1 von 1 Punkt liegt au\xDF" "erhalb des Beh\xE4lters (Radius 0.05 um die z-Achse, z von -0.06 "
             "bis 0.06); die Punkte reichen bis zum Abstand 2.23607 von der Achse und bis |z| = 3. Sind die "
             "Koordinaten in anderen Einheiten als Metern, etwa in Millimetern?\n"
             "# Warnung: Kopfzeile \"# dt: 0 T: 0\": der Zeitschritt dt: 0.000000s ist 0: die Zeit im Bild steht "
             "still; die Periode T: -0.000000s ist 0: der R\xFChrer steht still" +
             HEADER_EXPECTED +
             "# Warnung: kurve.dat enth\xE4lt 5 Zahlen, eine ungerade Anzahl: die letzte Zeit, 1, hat keine eigene "
             "H\xF6he und wird mit der H\xF6he davor, 0.1, gepaart\n"
             "# Warnung: in kurve.dat fallen die Zeiten an einer Stelle, zuerst von t = 2 (Paar 2) auf t = 1 (Paar "
             "3); die Zeiten m\xFCssen steigen, sonst folgt der R\xFChrer der Kurve nicht\n"},

        // Files that cannot be opened or read.
        {"StreakFileMissing", [](const TempDir& d) { writeFile(d.file("kurve.dat"), CURVE); }, {}, 255,
         "# Fehler beim \xD6" "ffnen der Streakline-Datei streaks.dat\n"
         "# Fehler: Streakline-Datei \"streaks.dat\" im Arbeitsverzeichnis \"{DIR}\": gibt es nicht\n"},
        {"StreakFileIsAFolder",
         [](const TempDir& d) {
             // A folder can be opened and fails only when read, so the line that announces the
             // reading comes before the error, unlike with a missing file.
             std::filesystem::create_directory(d.file("streaks.dat"));
             // A good curve is present, so that the streakline file is the one fault to be told.
             writeFile(d.file("kurve.dat"), CURVE);
         },
         {}, 255,
         "# Lese die Streakline-Datei... streaks.dat\n"
         "# Fehler beim Lesen der Streakline-Datei streaks.dat: ist ein Ordner\n"},
        // A control curve that cannot be opened is told before the (maybe
        // long) reading of the streakline file; its line after it stays.
        {"CurveMissing", files(HEADER + INSIDE, std::nullopt), {}, 255,
         "# Fehler: Steuerkurven-Datei \"kurve.dat\" im Arbeitsverzeichnis \"{DIR}\": gibt es nicht" + CURVE_HINT +
             streaksRead(HEADER_READ) + "Steuerkurven-Datei kurve.dat nicht zu \xF6" "ffnen\n"},
        {"CurveMissingButOneBesideTheStreaklineFile",
         [](const TempDir& d) {
             // Makes runs as well as runs/7; create_directory would fail for want of the parent.
             std::filesystem::create_directories(d.file("runs/7"));
             writeFile(d.file("runs/7/streaks.dat"), HEADER + INSIDE);
             // This curve is suggested but not used: the default name is looked up in the working
             // directory, so the run still ends with status 255.
             writeFile(d.file("runs/7/kurve.dat"), CURVE);
         },
         {}, 255,
         "# Fehler: Steuerkurven-Datei \"kurve.dat\" im Arbeitsverzeichnis \"{DIR}\": gibt es nicht; neben der "
         "Streakline-Datei liegt eine: --curve runs/7/kurve.dat\n" +
             streaksRead(HEADER_READ, LIMITS, "runs/7/streaks.dat") +
             "Steuerkurven-Datei kurve.dat nicht zu \xF6" "ffnen\n",
         "runs/7/streaks.dat"},
        {"CurveIsAFolder",
         [](const TempDir& d) {
             writeFile(d.file("streaks.dat"), HEADER + INSIDE);
             // Because a folder opens, the early check before the streakline file stays silent,
             // and the fault shows when the curve is read, after the streaklines.
             std::filesystem::create_directory(d.file("kurve.dat"));
         },
         {}, 255,
         streaksRead(HEADER_READ) + "# Lese die Steuerkurve... kurve.dat\n"
             "Fehler beim Lesen von kurve.dat: Is a directory\n"
             "# Fehler: Steuerkurven-Datei \"kurve.dat\" im Arbeitsverzeichnis \"{DIR}\": ist ein Ordner" + CURVE_HINT},
        {"NamedCurveMissing", files(HEADER + INSIDE), {"--curve", "runs/k.dat"}, 255,
         "# Fehler: Steuerkurven-Datei \"runs/k.dat\" im Arbeitsverzeichnis \"{DIR}\": gibt es nicht\n" +
             streaksRead(HEADER_READ) + "Steuerkurven-Datei runs/k.dat nicht zu \xF6" "ffnen\n"},
        {"NamedCurveMissingByItsFullName", files(HEADER + INSIDE), {"--curve", "{DIR}/k.dat"}, 255,
         "# Fehler: Steuerkurven-Datei \"{DIR}/k.dat\": gibt es nicht\n" + streaksRead(HEADER_READ) +
             "Steuerkurven-Datei {DIR}/k.dat nicht zu \xF6" "ffnen\n"},
    };
}

// Takes the text by value and changes that copy, so the shared case data keeps its placeholders.
std::string withDirectory(std::string text, const std::string& dir)
{
    // Replaces each occurrence, 5 being the length of the placeholder. The search starts from the
    // front again every time, so dir must not itself contain {DIR}.
    for (size_t at; (at = text.find("{DIR}")) != std::string::npos;) text.replace(at, 5, dir);
    return text;
}

// Both streams of the program into one pipe, as a user's terminal or log shows them.
const std::vector<std::string> ONE_PIPE{"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};

// Waits until the process has printed at least n bytes or has ended.
void awaitOutput(Background& process, size_t n)
{
    // The limit lets a viewer that prints too little fail in the comparison that follows, with its
    // output shown, rather than hang the test.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // n counts bytes, which matches the expected text because its umlauts are single bytes. Output
    // beyond n also ends the wait and is left for the caller to find.
    while (process.out().size() < n && process.running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
}

class InputWarnings : public testing::TestWithParam<WarningCase> {};

}  // namespace

// Runs the viewer on the case's files and then the exporter in the same directory. A viewer that
// keeps running is compared twice, once while its window is up and once after q has ended it; one
// that gives up is compared after its exit.
TEST_P(InputWarnings, ComeOnStandardErrorAfterTheLinesOfReading)
{
    const WarningCase& c = GetParam();
    TempDir dir;
    c.setUp(dir);
    // The working directory as the system names it, links resolved.
    const std::string here = std::filesystem::canonical(dir.path()).string();
    const std::string want = withDirectory(c.output, here);
    std::vector<std::string> args;
    for (const std::string& o : c.options) args.push_back(withDirectory(o, here));
    // The file name must stay last: the exporter's command line below drops the last element of
    // args to get the options alone.
    args.push_back(c.streakFile);

    if (c.status == RUNS) {
        ViewerRun viewer(dir.path(), args, {}, ONE_PIPE);
        // Stops the test here, since the key press further down needs a window to go to.
        ASSERT_FALSE(viewer.window().empty()) << viewer.process().out();
        // A window on the display does not mean that all lines have come through the pipe, so the
        // comparison waits for the expected length first.
        awaitOutput(viewer.process(), want.size());
        EXPECT_EQ(viewer.process().out(), want);
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult r = viewer.process().wait(60s);
        EXPECT_TRUE(r.exited && r.exitStatus == 0) << "status " << r.exitStatus << ", signal " << r.signal;
        // Compares the whole output again, so a line printed after the first comparison or while
        // quitting fails the case too.
        EXPECT_EQ(r.out, want) << "printed more while it ran";
    } else {
        // These cases end by themselves, with no window to wait for or key to send, so the viewer
        // is started as a plain process on a display of its own.
        Xvfb x;
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {x.environment()};
        std::vector<std::string> argv = ONE_PIPE;
        // The first argument after the shell's script becomes $0, so the program goes here and its
        // own arguments become $@. The exec puts it in the shell's place, and the status read
        // below is the program's own.
        argv.push_back(QUIRLWERK_BINARY);
        argv.insert(argv.end(), args.begin(), args.end());
        const RunResult r = runProcess(argv, o);
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitStatus, c.status);
        EXPECT_EQ(r.out, want);
    }

    // The exporter reads with the same start-up: the same lines, in the same
    // place, before its progress and summary.
    Xvfb x;
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {x.environment()};
    std::vector<std::string> argv = ONE_PIPE;
    argv.insert(argv.end(), {QUIRLWERK_EXPORT_BINARY, c.streakFile, "out", "--last", "0"});
    // Adds the options without the file name, which the line above has already given. Their
    // placeholders are replaced by now, so both programs get the same paths.
    argv.insert(argv.end(), args.begin(), args.end() - 1);
    const RunResult r = runProcess(argv, o);
    EXPECT_TRUE(r.exited);
    // The exporter finishes by itself where the viewer would keep running, so RUNS becomes status
    // 0; the failing cases expect the same status from both.
    EXPECT_EQ(r.exitStatus, c.status == RUNS ? 0 : c.status) << r.out;
    // A search, because the exporter goes on to print lines of its own. The expected text must
    // still stand unbroken, so a foreign line among the lines of reading fails the case.
    EXPECT_NE(r.out.find(want), std::string::npos) << "the exporter's output:\n" << r.out;
}

// The case names become part of the test names, so they must be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, InputWarnings, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<WarningCase>& p) { return std::string(p.param.name); });

namespace {

// A store of frames of these sizes, every point at (x, 0, 0).
void fillStore(const std::vector<size_t>& frameSizes, double x)
{
    clearFrameStore();
    // The generic lambda fits arrays of different element types. All of them must have the new
    // number of frames before the loop indexes them.
    forEachFrameArray([&](auto& arrays) { arrays.resize(frameSizes.size()); });
    for (size_t f = 0; f < frameSizes.size(); ++f) {
        frameStreakNo[f].assign(frameSizes[f], 1);
        frameX[f].assign(frameSizes[f], x);
        frameY[f].assign(frameSizes[f], 0.0);
        frameZ[f].assign(frameSizes[f], 0.0);
        frameValue[f].assign(frameSizes[f], 1.0);
    }
    // One less than the number of frames, and so the index of the last one: six sizes give 5.
    frameCount = static_cast<int32_t>(frameSizes.size()) - 1;
}

}  // namespace

// Frames far larger than one thread's share of points, and many small ones:
// every point counted once, whichever thread counts it.
TEST(PointsOutside, EveryPointOfEveryFrameCountsOnce)
{
    // Covers an empty frame, a single point, and 2 to the power 18 points beside one more than
    // that, where a split into equal blocks could lose or repeat a point. The total is 1524300.
    const std::vector<size_t> sizes{1000003, 0, 1, 262144, 262145, 7};
    size_t total = 0;
    for (size_t n : sizes) total += n;
    // At x = 0.2 each point starts well outside the radius of 0.05, so the three changes below are
    // the only exceptions.
    fillStore(sizes, 0.2);
    frameX[0][999999] = 0.0;       // inside
    // The last point of its frame, already outside by its radius. Being outside in two ways must
    // not count it twice, and its height supplies the farthest |z|.
    frameZ[4][262144] = -0.5;      // below the floor as well
    // Still part of the total, but it must neither count as outside nor spoil the farthest radius.
    frameY[5][6] = std::nan("");  // not a number: nowhere, so not outside
    const PointsOutside p = countPointsOutside();
    EXPECT_EQ(p.total, total);
    // The two missing are the point moved to the axis and the one that is not a number, which
    // leaves 1524298.
    EXPECT_EQ(p.outside, total - 2);
    // The radius is calculated from x and y, so a last-digit rounding is allowed; the height needs
    // no more than its sign removed and is compared exactly.
    EXPECT_DOUBLE_EQ(p.farthestRadius, 0.2);
    EXPECT_EQ(p.farthestZ, 0.5);

    // Filling again also undoes the three changed points, so that all of them now lie exactly on
    // the wall.
    fillStore(sizes, 0.05);
    EXPECT_EQ(countPointsOutside().outside, 0u) << "on the wall is inside";
    // The store is global to the process, so it is emptied for whichever test runs next.
    clearFrameStore();
}
