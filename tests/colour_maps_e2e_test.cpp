// --colormap, --log and --column as users meet them: the exporter's
// pictures (the viewer's drawing code in the real program) probed at tracer
// points of known value, against entries of the published tables
// transcribed here from their sources (not the tables the program holds);
// the log scale over six decades, at 0 and at negative values; the value
// from another column against a model reading of the file; the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

const int WIDTH = 450, HEIGHT = 550;  // the pictures' size, pixels

// 8 bits a channel: half a level of quantisation, and a level for the
// driver's rounding of a float colour.  Points are drawn unlit and flat.
const double TOLERANCE = 1.0;  // levels of 255

struct Colour {
    double r, g, b;  // 0 ... 1
};

const Colour NO_VALUE{0, 0.5, 1};

// Where the k-th point of a file lies: rows of 15 outside the vessel, above
// and below it in the start-up view, about 26 pixels apart.
struct Place {
    double x, y;
};
Place placeOf(int k)
{
    return {-0.07 + 0.01 * (k % 15), k < 15 ? 0.085 : -0.085};
}

// A file of one frame whose points, each a streak of its own, carry the
// values given (as printed with %.17g, or the text itself where given).
std::string pointsFile(const std::vector<std::string>& values)
{
    std::string s = "# dt: 0.1 T: -2\n";
    char line[128];
    for (size_t k = 0; k < values.size(); ++k) {
        const Place p = placeOf(static_cast<int>(k));
        std::snprintf(line, sizeof line, "%.3f %.3f 0 %s\n\n", p.x, p.y, values[k].c_str());
        s += line;
    }
    return s + "\n";
}

std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

struct ExportRun {
    RunResult result;
    Image picture;
};

ExportRun exportPicture(const TempDir& dir, const std::vector<std::string>& options)
{
    std::vector<std::string> argv{QUIRLWERK_EXPORT_BINARY, "points.dat", "out", "--last", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};  // its own X server
    o.timeout = 60s;
    std::filesystem::remove_all(dir.file("out"));
    ExportRun run;
    run.result = runProcess(argv, o);
    if (run.result.exitStatus == 0) run.picture = readPng(dir.file("out/frame_00000.png"));
    return run;
}

std::string describe(const Image& img, Pixel p)
{
    char s[64];
    std::snprintf(s, sizeof s, "(%d, %d, %d)", img.at(p.x, p.y, 0), img.at(p.x, p.y, 1), img.at(p.x, p.y, 2));
    return s;
}

std::string describe(const Colour& c)
{
    char s[64];
    std::snprintf(s, sizeof s, "(%.2f, %.2f, %.2f)", c.r * 255, c.g * 255, c.b * 255);
    return s;
}

bool near(const Image& img, Pixel p, const Colour& want, double tolerance = TOLERANCE)
{
    return std::fabs(img.at(p.x, p.y, 0) - want.r * 255) <= tolerance &&
           std::fabs(img.at(p.x, p.y, 1) - want.g * 255) <= tolerance &&
           std::fabs(img.at(p.x, p.y, 2) - want.b * 255) <= tolerance;
}

// The point k's pixel shows want.
void expectPoint(const Image& img, int k, const Colour& want, const std::string& what)
{
    const Place place = placeOf(k);
    const Pixel p = projectToWindow(place.x, place.y, 0, View{}, img.width, img.height);
    EXPECT_TRUE(near(img, p, want)) << what << ": point " << k << " at pixel (" << p.x << ", " << p.y
                                    << ") expected " << describe(want) << ", observed " << describe(img, p);
}

// --- the published tables, a few entries each ------------------------------------------

// Entries of the 256-entry tables as matplotlib's lib/matplotlib/_cm_listed.py
// lists them (viridis and inferno: Smith and van der Walt; cividis: Nunez,
// Anderton and Renslow 2018).
struct Entry {
    int index;
    Colour colour;
};
const Entry VIRIDIS[] = {
    {0, {0.267004, 0.004874, 0.329415}},   {40, {0.270595, 0.214069, 0.507052}},
    {100, {0.166617, 0.463708, 0.558119}}, {128, {0.127568, 0.566949, 0.550556}},
    {201, {0.449368, 0.813768, 0.335384}}, {255, {0.993248, 0.906157, 0.143936}},
};
const Entry CIVIDIS[] = {
    {0, {0.000000, 0.135112, 0.304751}},   {40, {0.154261, 0.242475, 0.430120}},
    {100, {0.394568, 0.406236, 0.438986}}, {128, {0.488697, 0.485318, 0.471008}},
    {201, {0.773486, 0.710373, 0.406422}}, {255, {0.995737, 0.909344, 0.217772}},
};
const Entry INFERNO[] = {
    {0, {0.001462, 0.000466, 0.013866}},   {40, {0.183429, 0.040329, 0.354971}},
    {100, {0.565854, 0.143567, 0.408258}}, {128, {0.735683, 0.215906, 0.330245}},
    {201, {0.986502, 0.623105, 0.027814}}, {255, {0.988362, 0.998364, 0.644924}},
};

// Kenneth Moreland's cool-warm map, entries of his table of 33 colours
// (as matplotlib's lib/matplotlib/_cm.py gives it): entry j at j / 32.
const Entry COOLWARM[] = {
    {0, {0.2298057, 0.298717966, 0.753683153}},   {4, {0.38301334, 0.50941904, 0.917387822}},
    {5, {0.424369608, 0.558148092, 0.945619588}}, {8, {0.552953156, 0.688929332, 0.995375608}},
    {16, {0.865395197, 0.86541021, 0.865395561}}, {24, {0.958003065, 0.602842431, 0.481775914}},
    {32, {0.705673158, 0.01555616, 0.150232812}},
};

Colour coolWarmEntry(int j)
{
    for (const Entry& e : COOLWARM)
        if (e.index == j) return e.colour;
    ADD_FAILURE() << "no cool-warm entry " << j;
    return {};
}

// A value on the scale 0 ... 1 and the colour each map gives it.
struct Probe {
    double n;
    Colour colour;
};

struct MapCase {
    const char* name;
    std::vector<Probe> probes;
};

// For a 256-entry table: each entry a little off its exact place, so that
// the nearest entry is plain, and the top end.
std::vector<Probe> listedProbes(const Entry (&entries)[6])
{
    std::vector<Probe> probes;
    for (const Entry& e : entries)
        probes.push_back({e.index == 255 ? 1.0 : (e.index + 0.3) / 255.0, e.colour});
    // From below as well: 39.6 is nearer entry 40 than 39.
    probes.push_back({(entries[1].index - 0.4) / 255.0, entries[1].colour});
    return probes;
}

std::vector<MapCase> mapCases()
{
    auto mean = [](const Colour& a, const Colour& b) {
        return Colour{(a.r + b.r) / 2, (a.g + b.g) / 2, (a.b + b.b) / 2};
    };
    return {
        // The blue-cyan-green-yellow-red ramp as its table gives it.
        {"classic", {{0, {0, 0, 1}}, {0.25, {0, 1, 1}}, {0.5, {0, 1, 0}}, {0.75, {1, 1, 0}}, {1, {1, 0, 0}}}},
        {"viridis", listedProbes(VIRIDIS)},
        {"cividis", listedProbes(CIVIDIS)},
        {"inferno", listedProbes(INFERNO)},
        // Black to a light grey, 0.8, evenly.
        {"grey", {{0, {0, 0, 0}}, {0.25, {0.2, 0.2, 0.2}}, {0.5, {0.4, 0.4, 0.4}}, {1, {0.8, 0.8, 0.8}}}},
        // The table's entries at their places, and straight between two.
        {"coolwarm",
         {{0, coolWarmEntry(0)},
          {8 / 32.0, coolWarmEntry(8)},
          {0.5, coolWarmEntry(16)},
          {24 / 32.0, coolWarmEntry(24)},
          {1, coolWarmEntry(32)},
          {4.5 / 32, mean(coolWarmEntry(4), coolWarmEntry(5))}}},
    };
}

const std::string CURVE = "0 0\n2 0\n";

}  // namespace

// Every map at values of known place on the scale (--range 0 1, so a value is
// its place), and for each the value beyond the range's top, one below 0
// (no value) and one that is not a number (no value either).
TEST(ColourMaps, EachMapGivesItsPublishedColoursAtTracerPoints)
{
    for (const MapCase& c : mapCases()) {
        TempDir dir;
        std::vector<std::string> values;
        for (const Probe& p : c.probes) values.push_back(number(p.n));
        values.push_back("7.5");
        values.push_back("-1");
        values.push_back("nan");
        writeFile(dir.file("points.dat"), pointsFile(values));
        writeFile(dir.file("kurve.dat"), CURVE);
        const ExportRun run = exportPicture(dir, {"--colormap", c.name, "--range", "0", "1"});
        ASSERT_EQ(run.result.exitStatus, 0) << c.name << ": " << run.result.err;
        ASSERT_FALSE(run.picture.empty()) << c.name;
        const std::string what = std::string(c.name);
        for (size_t k = 0; k < c.probes.size(); ++k)
            expectPoint(run.picture, static_cast<int>(k), c.probes[k].colour, what + " at n = " + number(c.probes[k].n));
        const int top = static_cast<int>(c.probes.size());
        const Colour atTop = std::find_if(c.probes.begin(), c.probes.end(), [](const Probe& p) {
                                 return p.n == 1.0;
                             })->colour;
        expectPoint(run.picture, top, atTop, what + " above the range");
        expectPoint(run.picture, top + 1, NO_VALUE, what + " at -1");
        expectPoint(run.picture, top + 2, NO_VALUE, what + " at nan");
    }
}

// Without --colormap, and with --colormap classic, the picture is the same.
TEST(ColourMaps, ClassicIsThePictureWithoutTheOption)
{
    TempDir dir;
    writeFile(dir.file("points.dat"), pointsFile({"0.1", "0.9", "-1", "0.35", "2", "0.6"}));
    writeFile(dir.file("kurve.dat"), CURVE);
    const ExportRun plain = exportPicture(dir, {});
    const ExportRun classic = exportPicture(dir, {"--colormap", "classic"});
    ASSERT_EQ(plain.result.exitStatus, 0) << plain.result.err;
    ASSERT_EQ(classic.result.exitStatus, 0) << classic.result.err;
    EXPECT_EQ(difference(plain.picture, classic.picture), "");
    EXPECT_EQ(plain.result.out, classic.result.out);
}

namespace {

// Values over six decades, 0.001 to 1000, then 0, -1 and -1.5 (which lowers
// the file's lower limit below 0).
const std::vector<std::string> DECADES = {"0.001", "0.01", "0.1", "1", "10", "100", "1000", "0", "-1", "-1.5"};

// The grey map at the place of 10^e on a log scale from 10^from to 10^to.
Colour greyAtPower(double e, double from, double to)
{
    double n = (e - from) / (to - from);
    n = std::min(1.0, std::max(0.0, n));
    return {0.8 * n, 0.8 * n, 0.8 * n};
}

struct LogCase {
    const char* name;
    std::vector<std::string> options;
    double from, to;  // the scale's ends as powers of ten
};

}  // namespace

// On the log scale each decade takes an equal part of the map; 0 lies below
// any range and has the low end's colour; negative values stay "no value".
// With the file's limits, whose lower one is -1.5, the scale starts at the
// smallest positive value, 0.001.
TEST(LogScale, SixDecadesTakeEqualPartsZeroIsTheLowEndAndNegativeValuesHaveNone)
{
    const LogCase cases[] = {
        {"the file's limits", {}, -3, 3},
        {"a range of the same ends", {"--range", "0.001", "1000"}, -3, 3},
        {"a narrower range", {"--range", "0.01", "100"}, -2, 2},
    };
    TempDir dir;
    writeFile(dir.file("points.dat"), pointsFile(DECADES));
    writeFile(dir.file("kurve.dat"), CURVE);
    for (const LogCase& c : cases) {
        std::vector<std::string> options{"--colormap", "grey", "--log"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const ExportRun run = exportPicture(dir, options);
        ASSERT_EQ(run.result.exitStatus, 0) << c.name << ": " << run.result.err;
        // The limits line is the file's own.
        EXPECT_NE(run.result.out.find("# Limits von |grad(Phi)*v|: -1.500000 bis 1000.000000\n"), std::string::npos)
            << c.name << ": " << run.result.out;
        for (int k = 0; k < 7; ++k)
            expectPoint(run.picture, k, greyAtPower(k - 3, c.from, c.to), std::string(c.name) + ", " + DECADES[k]);
        expectPoint(run.picture, 7, {0, 0, 0}, std::string(c.name) + ", 0");
        expectPoint(run.picture, 8, NO_VALUE, std::string(c.name) + ", -1");
        expectPoint(run.picture, 9, NO_VALUE, std::string(c.name) + ", -1.5");
    }

    // coolwarm on the log scale is white-grey at the middle of the decades, 1.
    const ExportRun run = exportPicture(dir, {"--colormap", "coolwarm", "--log"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
    expectPoint(run.picture, 3, coolWarmEntry(16), "coolwarm at 1");
    expectPoint(run.picture, 0, coolWarmEntry(0), "coolwarm at 0.001");
    expectPoint(run.picture, 6, coolWarmEntry(32), "coolwarm at 1000");
}

// Where a log scale cannot be: no value above 0 in the file, or a range from
// 0 or below; status 2 and one line that says why, before any picture.
TEST(LogScale, IsRefusedWithoutAPositiveValueOrWithARangeFromZero)
{
    struct Refusal {
        const char* name;
        std::string file;
        std::vector<std::string> options;
        const char* reason;
    };
    const Refusal cases[] = {
        {"no positive value", pointsFile({"0", "-1", "-2.5", "0"}), {"--log"},
         "# Fehler: --log: die logarithmische Skala braucht Werte gr\xF6\xDF" "er als 0, und die Datei hat keinen\n"},
        {"a range from 0", pointsFile({"1", "2"}), {"--log", "--range", "0", "5"},
         "# Fehler: --log braucht eine untere Grenze gr\xF6\xDF" "er als 0, nicht --range 0 5\n"},
        {"a range from below 0, --log after it", pointsFile({"1", "2"}), {"--range", "-1", "5", "--log"},
         "# Fehler: --log braucht eine untere Grenze gr\xF6\xDF" "er als 0, nicht --range -1 5\n"},
    };
    for (const Refusal& c : cases) {
        TempDir dir;
        writeFile(dir.file("points.dat"), c.file);
        writeFile(dir.file("kurve.dat"), CURVE);
        const ExportRun exported = exportPicture(dir, c.options);
        EXPECT_EQ(exported.result.exitStatus, 2) << c.name;
        EXPECT_NE(exported.result.err.find(c.reason), std::string::npos) << c.name << ": " << exported.result.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out"))) << c.name << ": the export left its folder";

        std::vector<std::string> argv{QUIRLWERK_BINARY, "points.dat"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        RunOptions o;
        o.workingDirectory = dir.path();
        Xvfb x;
        o.environment = {x.environment()};
        const RunResult viewer = runProcess(argv, o);
        EXPECT_EQ(viewer.exitStatus, 2) << c.name;
        // The reason is the last line: no list of the options follows.
        const size_t at = viewer.err.find(c.reason);
        EXPECT_TRUE(at != std::string::npos && at + std::string(c.reason).size() == viewer.err.size())
            << c.name << ": " << viewer.err;
    }
}

// An unknown map is refused with the names of those there are.
TEST(ColourMaps, AnUnknownNameIsRefusedWithTheNames)
{
    TempDir dir;
    writeFile(dir.file("points.dat"), pointsFile({"1"}));
    writeFile(dir.file("kurve.dat"), CURVE);
    const ExportRun run = exportPicture(dir, {"--colormap", "jet"});
    EXPECT_EQ(run.result.exitStatus, 2);
    EXPECT_NE(run.result.err.find("# Fehler: --colormap kennt classic, viridis, cividis, inferno, grey, coolwarm, "
                                  "nicht \"jet\"\n"),
              std::string::npos)
        << run.result.err;
}

namespace {

// Points whose lines carry more numbers than four, a word at the sixth
// place in one and fewer numbers in another.
const std::vector<std::vector<std::string>> COLUMNS = {
    {"0.1", "0.2", "0.9", "7"},  {"0.5", "0.3", "0.1", "5"}, {"0.9", "0.8", "x", "3"},
    {"0.3"},                     {"0.7", "0.6", "0.2", "9"}, {"0.2", "0.0", "0.5", "2", "1"},
};

// The file: each point a streak of its own, its numbers after x, y, z.
std::string columnsFile()
{
    std::string s = "# dt: 0.1 T: -2\n";
    char line[64];
    for (size_t k = 0; k < COLUMNS.size(); ++k) {
        const Place p = placeOf(static_cast<int>(k));
        std::snprintf(line, sizeof line, "%.3f %.3f 0", p.x, p.y);
        s += line;
        for (const std::string& n : COLUMNS[k]) s += " " + n;
        s += "\n\n";
    }
    return s + "\n";
}

// The model: a point's value is its line's number `column` (the fourth of
// the file's, past x, y and z, is COLUMNS[k][0]); a line that stops short
// of it, at its end or at a word, keeps the value of the point before
// (the first point's before is none: -1).
struct ColumnModel {
    std::vector<double> values;
    int misread = 0;
    double low = 1e20, high = 0;
};

ColumnModel modelOf(int column)
{
    ColumnModel m;
    double value = -1;
    for (const auto& numbers : COLUMNS) {
        size_t read = 0;
        while (read < numbers.size() && numbers[read] != "x") ++read;
        const size_t at = static_cast<size_t>(column) - 4;
        if (at < read) value = std::stod(numbers[at]);
        else ++m.misread;
        m.values.push_back(value);
        if (value < m.low && value != -1.0) m.low = value;
        if (value > m.high) m.high = value;
    }
    return m;
}

}  // namespace

// --column 5 and 6 against the model: the limits line of that column, the
// warning of the lines short of it, naming N, and each point's grey at its
// value (--range 0 1).
TEST(ValueColumn, ColumnsFiveAndSixGiveTheModelsValuesLimitsAndWarning)
{
    TempDir dir;
    writeFile(dir.file("points.dat"), columnsFile());
    writeFile(dir.file("kurve.dat"), CURVE);
    for (const int column : {5, 6}) {
        const ColumnModel m = modelOf(column);
        const std::string c = std::to_string(column);
        const ExportRun run = exportPicture(dir, {"--column", c, "--colormap", "grey", "--range", "0", "1"});
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.err;
        char limits[128];
        std::snprintf(limits, sizeof limits, "# Limits von |grad(Phi)*v|: %f bis %f\n", m.low, m.high);
        EXPECT_NE(run.result.out.find(limits), std::string::npos) << "--column " << c << ": " << run.result.out;
        ASSERT_GT(m.misread, 0) << "the file has no line short of column " << c;
        const std::string warning = (m.misread == 1 ? std::string(" enth\xE4lt weniger als ")
                                                    : std::to_string(m.misread) + " Zeilen enthalten weniger als ") +
                                    c + " lesbare Zahlen (--column " + c + ")";
        EXPECT_NE(run.result.err.find(warning), std::string::npos) << "--column " << c << ": " << run.result.err;
        for (size_t k = 0; k < m.values.size(); ++k) {
            const double v = m.values[k];
            const Colour want = v < 0 ? NO_VALUE : Colour{0.8 * std::min(v, 1.0), 0.8 * std::min(v, 1.0),
                                                          0.8 * std::min(v, 1.0)};
            expectPoint(run.picture, static_cast<int>(k), want, "--column " + c);
        }
    }
}

// N below 4, or not a whole number, is refused with status 2 by both programs.
TEST(ValueColumn, BelowFourOrNoWholeNumberIsRefused)
{
    TempDir dir;
    writeFile(dir.file("points.dat"), columnsFile());
    writeFile(dir.file("kurve.dat"), CURVE);
    for (const char* n : {"3", "0", "5x", "4.5", ""}) {
        const std::string reason = "# Fehler: --column erwartet eine ganze Zahl ab 4 (die vierte Zahl ist der Wert), "
                                   "nicht \"" + std::string(n) + "\"\n";
        const ExportRun exported = exportPicture(dir, {"--column", n});
        EXPECT_EQ(exported.result.exitStatus, 2) << n;
        EXPECT_EQ(exported.result.err.rfind(reason, 0), 0u) << n << ": " << exported.result.err;
        RunOptions o;
        o.workingDirectory = dir.path();
        const RunResult viewer = runProcess({QUIRLWERK_BINARY, "points.dat", "--column", n}, o);
        EXPECT_EQ(viewer.exitStatus, 2) << n;
        EXPECT_EQ(viewer.err, reason) << n;
    }
}
