// The colour legend in exported pictures, found and probed the way a reader
// of the picture sees it: a bar at the right whose colours run through the
// value scale from blue at the bottom to red at the top, the no-value colour
// in a box beneath it, dark text beside and above it, drawn over whatever
// the scene puts there.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// A frame of points in the vessel, and an empty one.
const std::string STREAKS = "# dt: 0.1 T: -2\n0.01 0.01 0.01 0.5\n0.02 0.01 0.01 1.5\n\n\n";
const std::string CURVE = "0 0\n1 0\n";

struct Rgb {
    double r, g, b;  // 0 ... 1
};

// The scale's colours at n, as the published table gives them.
const struct {
    double n;
    Rgb colour;
} SCALE[] = {
    {0.0, {0, 0, 1}},     {0.125, {0, 0.702, 1}}, {0.25, {0, 1, 1}},     {0.375, {0, 1, 0.702}}, {0.5, {0, 1, 0}},
    {0.625, {0.702, 1, 0}}, {0.75, {1, 1, 0}},    {0.875, {1, 0.702, 0}}, {1.0, {1, 0, 0}},
};

// Where a pixel row lies on the scale is known to a pixel or two of the
// bar's height, and the colours are shaded across bands of 1/64 of the
// scale: where a channel falls steepest that makes up to 0.07.
const double BAR_TOLERANCE = 0.08;

Image exportFrame(const TempDir& dir, const std::vector<std::string>& options)
{
    std::vector<std::string> argv{QUIRLWERK_EXPORT_BINARY, "streaks.dat", "out", "--last", "0"};
    argv.insert(argv.end(), options.begin(), options.end());
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};  // its own X server
    o.timeout = 60s;
    std::filesystem::create_directories(dir.file("out"));
    const RunResult r = runProcess(argv, o);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    return readPng(dir.file("out/frame_00000.png"));
}

bool near(const Image& img, int x, int y, Rgb want, double tolerance)
{
    return std::fabs(img.at(x, y, 0) / 255.0 - want.r) <= tolerance &&
           std::fabs(img.at(x, y, 1) / 255.0 - want.g) <= tolerance &&
           std::fabs(img.at(x, y, 2) / 255.0 - want.b) <= tolerance;
}

std::string colourAt(const Image& img, int x, int y)
{
    char s[64];
    std::snprintf(s, sizeof s, "(%d, %d) is %d %d %d", x, y, img.at(x, y, 0), img.at(x, y, 1), img.at(x, y, 2));
    return s;
}

bool dark(const Image& img, int x, int y)
{
    return img.at(x, y, 0) < 90 && img.at(x, y, 1) < 90 && img.at(x, y, 2) < 90;
}

// The bar, rows from the top: the columns in the right quarter that hold a
// run of strongly coloured pixels through mid-height, red at its top and
// blue at its bottom (the red stirrer or coloured points make no such run).
struct Bar {
    int left = -1, right = -1, top = -1, bottom = -1;  // its inside
    bool found() const { return left >= 0 && top >= 0; }
};

bool coloured(const Image& img, int x, int y)
{
    const int hi = std::max({img.at(x, y, 0), img.at(x, y, 1), img.at(x, y, 2)});
    const int lo = std::min({img.at(x, y, 0), img.at(x, y, 1), img.at(x, y, 2)});
    return hi - lo > 150;
}

Bar findBar(const Image& img)
{
    Bar bar;
    const int y = img.height / 2;
    for (int x = img.width * 3 / 4; x < img.width; ++x) {
        if (!coloured(img, x, y)) continue;
        int t = y, b = y;
        while (t > 0 && coloured(img, x, t - 1)) --t;
        while (b + 1 < img.height && coloured(img, x, b + 1)) ++b;
        const bool redTop = img.at(x, t, 0) > 200 && img.at(x, t, 2) < 80;
        const bool blueBottom = img.at(x, b, 2) > 200 && img.at(x, b, 0) < 80;
        if (!redTop || !blueBottom || b - t < img.height / 4) continue;
        if (bar.left < 0) bar.left = x, bar.top = t, bar.bottom = b;
        bar.right = x;
    }
    return bar;
}

// Dark pixels in the rectangle [x0, x1) x [y0, y1), rows from the top.
int darkPixels(const Image& img, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(img.width, x1); ++x) n += dark(img, x, y);
    return n;
}

// The height of the dark text in the band of rows [y0, y1) right of x0.
int textHeight(const Image& img, int x0, int y0, int y1)
{
    int first = -1, last = -1;
    for (int y = std::max(0, y0); y < std::min(img.height, y1); ++y)
        if (darkPixels(img, x0, y, img.width, y + 1) > 0) {
            if (first < 0) first = y;
            last = y;
        }
    return first < 0 ? 0 : last - first + 1;
}

void expectLegend(const Image& img, const std::string& what)
{
    ASSERT_FALSE(img.empty()) << what;
    const Bar bar = findBar(img);
    ASSERT_TRUE(bar.found()) << what << ": no colour bar at the right";
    const int x = (bar.left + bar.right) / 2;
    for (const auto& s : SCALE) {
        // n = 0 at the bottom row, 1 at the top row, the frame's lines left out.
        const int y = bar.bottom - static_cast<int>(std::lround(s.n * (bar.bottom - bar.top)));
        EXPECT_TRUE(near(img, x, y, s.colour, BAR_TOLERANCE))
            << what << ": at n = " << s.n << " expected " << s.colour.r << " " << s.colour.g << " " << s.colour.b
            << ", pixel " << colourAt(img, x, y);
    }
    // The no-value colour (0, 0.5, 1) in its box below the bar.
    bool swatch = false;
    for (int y = bar.bottom + 2; y < img.height && !swatch; ++y)
        swatch = near(img, x, y, {0, 128 / 255.0, 1}, 1.5 / 255);
    EXPECT_TRUE(swatch) << what << ": no box of the no-value colour below the bar";
    // Text: the values at both ends, left of the bar, and the heading above it.
    const int band = img.height / 40;
    EXPECT_GT(darkPixels(img, bar.left - img.width / 4, bar.top - band, bar.left - 2, bar.top + band), 10)
        << what << ": no value at the top of the bar";
    EXPECT_GT(darkPixels(img, bar.left - img.width / 4, bar.bottom - band, bar.left - 2, bar.bottom + band), 10)
        << what << ": no value at the bottom of the bar";
    EXPECT_GT(darkPixels(img, bar.left - img.width / 3, bar.top - 4 * band, bar.right + 1, bar.top - 2), 20)
        << what << ": no heading above the bar";
}

}  // namespace

TEST(Legend, BarValuesNoValueBoxAndFrameStandInThePicture)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    const Image plain = exportFrame(dir, {});
    const Image legend = exportFrame(dir, {"--legend"});
    expectLegend(legend, "450x550");
    ASSERT_FALSE(plain.empty());
    EXPECT_FALSE(findBar(plain).found()) << "a bar without --legend";
    // The frame number at the top right, where the plain picture is white.
    EXPECT_GT(darkPixels(legend, legend.width / 2, 0, legend.width, legend.height / 20), 20);
    EXPECT_EQ(darkPixels(plain, plain.width / 2, 0, plain.width, plain.height / 20), 0);
}

TEST(Legend, GeometryUnderTheLegendNeverHidesIt)
{
    // Panned right and brought near, the vessel and the stirrer fill the
    // picture behind the legend, filled and as wire-frame.
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    expectLegend(exportFrame(dir, {"--legend", "--pan-x", "0.06", "--zoom", "1.2"}), "under the vessel");
    expectLegend(exportFrame(dir, {"--legend", "--pan-x", "0.06", "--zoom", "1.2", "--wireframe"}),
                 "under the wire-frame vessel");
}

TEST(Legend, LargerPicturesGetLargerText)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    const Image small = exportFrame(dir, {"--legend"});
    const Image large = exportFrame(dir, {"--legend", "--size", "1600x1800"});
    expectLegend(large, "1600x1800");
    const int smallText = textHeight(small, small.width / 2, 0, small.height / 15);
    const int largeText = textHeight(large, large.width / 2, 0, large.height / 15);
    EXPECT_GE(smallText, 8) << "frame number at 450x550";
    EXPECT_GE(largeText, smallText * 3 / 2) << "frame number at 1600x1800: " << largeText << " rows against "
                                            << smallText;
}

TEST(Legend, TheRangeMovesTheValuesNotTheBar)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    const Image a = exportFrame(dir, {"--legend", "--range", "0", "1"});
    const Image b = exportFrame(dir, {"--legend", "--range", "-40", "2000"});
    const Bar bar = findBar(a);
    ASSERT_TRUE(bar.found());
    int barDiffers = 0, labelsDiffer = 0;
    for (int y = bar.top; y <= bar.bottom; ++y) {
        for (int x = bar.left; x <= bar.right; ++x)
            for (int c = 0; c < 3; ++c) barDiffers += a.at(x, y, c) != b.at(x, y, c);
        for (int x = bar.left - a.width / 4; x < bar.left - 2; ++x) labelsDiffer += dark(a, x, y) != dark(b, x, y);
    }
    EXPECT_EQ(barDiffers, 0) << "the bar shows the scale, whatever its values";
    EXPECT_GT(labelsDiffer, 20) << "the values beside the bar do not follow --range";
}

TEST(Legend, TheQuantityNamesTheScaleInLatin1AndLeavesBarAndValues)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    const Image standard = exportFrame(dir, {"--legend"});
    const Image utf8 = exportFrame(dir, {"--legend", "--quantity", "Temperatur in \xC2\xB0" "C"});
    const Image latin1 = exportFrame(dir, {"--legend", "--quantity", "Temperatur in \xB0" "C"});
    const Image beyond = exportFrame(dir, {"--legend", "--quantity", "\xCE\xA9-Wert in \xE2\x82\xAC"});
    const Image asked = exportFrame(dir, {"--legend", "--quantity", "?-Wert in ?"});
    ASSERT_FALSE(standard.empty() || utf8.empty() || latin1.empty() || beyond.empty() || asked.empty());
    expectLegend(utf8, "--quantity");
    EXPECT_TRUE(utf8 == latin1) << "the name typed in UTF-8 is drawn unlike the same in Latin-1";
    EXPECT_TRUE(beyond == asked) << "characters beyond Latin-1 are not drawn as '?'";

    // Against the standard legend the heading above the bar differs; the
    // bar and the values beside it do not (the light ground behind them
    // widens with a longer heading, further left).
    const Bar bar = findBar(standard);
    ASSERT_TRUE(bar.found());
    auto differing = [&](int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += standard.at(x, y, 0) != utf8.at(x, y, 0) || standard.at(x, y, 1) != utf8.at(x, y, 1) ||
                     standard.at(x, y, 2) != utf8.at(x, y, 2);
        return n;
    };
    const int band = standard.height / 40;
    EXPECT_GT(differing(standard.width / 2, bar.top - 4 * band, standard.width, bar.top), 20) << "the same heading";
    EXPECT_EQ(differing(bar.left - standard.width / 6, bar.top, standard.width, standard.height), 0)
        << "the bar or its values changed";

    // Standard output names the values as it always did.
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};
    const RunResult r = runProcess(
        {QUIRLWERK_EXPORT_BINARY, "streaks.dat", "out", "--last", "0", "--quantity", "Temperatur"}, o);
    EXPECT_NE(r.out.find("# Limits von |grad(Phi)*v|: 0.500000 bis 1.500000\n"), std::string::npos) << r.out;
}

namespace {

// Colours of each map a few entries up its bar (n = 5/255, 64/255, 191/255,
// 250/255), as the published tables give them: matplotlib's
// lib/matplotlib/_cm_listed.py for viridis, cividis and inferno; grey is
// 0.8 n.
struct MapBar {
    const char* name;
    Rgb at[4];
};
const double BAR_AT[4] = {5 / 255.0, 64 / 255.0, 191 / 255.0, 250 / 255.0};
const MapBar MAP_BARS[] = {
    {"viridis",
     {{0.273809, 0.031497, 0.358853},
      {0.229739, 0.322361, 0.545706},
      {0.360741, 0.785964, 0.387814},
      {0.945636, 0.899815, 0.112838}}},
    {"cividis",
     {{0.000000, 0.149791, 0.337065},
      {0.263738, 0.307831, 0.422789},
      {0.732422, 0.677364, 0.425717},
      {0.987293, 0.884718, 0.213336}}},
    {"inferno",
     {{0.007676, 0.006136, 0.046836},
      {0.341500, 0.062325, 0.429425},
      {0.977092, 0.550850, 0.039050},
      {0.961812, 0.975924, 0.571925}}},
    {"grey", {{0.8 * 5 / 255, 0.8 * 5 / 255, 0.8 * 5 / 255}, {0.8 * 64 / 255, 0.8 * 64 / 255, 0.8 * 64 / 255},
              {0.8 * 191 / 255, 0.8 * 191 / 255, 0.8 * 191 / 255}, {0.8 * 250 / 255, 0.8 * 250 / 255, 0.8 * 250 / 255}}},
};

// Where a row lies on the scale is known to a pixel or two of the bar's
// height: over two rows these maps change by up to 0.02 a channel.
const double MAP_BAR_TOLERANCE = 0.03;

}  // namespace

// The legend's bar is drawn in the map chosen, lowest value at the bottom;
// the bar stands where the classic one does, and the no-value box below it
// keeps its colour.
TEST(Legend, TheBarIsDrawnInTheMapChosen)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), STREAKS);
    writeFile(dir.file("kurve.dat"), CURVE);
    const Bar bar = findBar(exportFrame(dir, {"--legend"}));
    ASSERT_TRUE(bar.found());
    const int x = (bar.left + bar.right) / 2;
    for (const MapBar& m : MAP_BARS) {
        const Image img = exportFrame(dir, {"--legend", "--colormap", m.name});
        ASSERT_FALSE(img.empty()) << m.name;
        for (int k = 0; k < 4; ++k) {
            const int y = bar.bottom - static_cast<int>(std::lround(BAR_AT[k] * (bar.bottom - bar.top)));
            EXPECT_TRUE(near(img, x, y, m.at[k], MAP_BAR_TOLERANCE))
                << m.name << " at n = " << BAR_AT[k] << ": expected " << m.at[k].r << " " << m.at[k].g << " "
                << m.at[k].b << ", pixel " << colourAt(img, x, y);
        }
        bool swatch = false;
        for (int y = bar.bottom + 2; y < img.height && !swatch; ++y)
            swatch = near(img, x, y, {0, 128 / 255.0, 1}, 1.5 / 255);
        EXPECT_TRUE(swatch) << m.name << ": no box of the no-value colour below the bar";
    }
}

// On the log scale the legend says so beneath the no-value box, and where
// the file's lower limit gives way to the smallest value above 0, that too:
// more dark text there than on the straight scale.
TEST(Legend, TheLogScaleIsNamedBelowTheNoValueBox)
{
    TempDir dir;
    // Values from 0 to 1000: the log scale starts at 0.5.
    writeFile(dir.file("streaks.dat"), "# dt: 0.1 T: -2\n0.01 0.01 0.01 0\n0.02 0.01 0.01 0.5\n0.02 0.02 0.01 1000\n\n\n");
    writeFile(dir.file("kurve.dat"), CURVE);
    const Image linear = exportFrame(dir, {"--legend"});
    const Image log = exportFrame(dir, {"--legend", "--log"});
    const Image logRange = exportFrame(dir, {"--legend", "--log", "--range", "0.5", "1000"});
    const Bar bar = findBar(linear);
    ASSERT_TRUE(bar.found());
    // Below the box (its 14 pixels and the gap of 12 below the bar).
    const int top = bar.bottom + 30, bottom = bar.bottom + 80;
    const int plain = darkPixels(linear, 0, top, linear.width, bottom);
    const int named = darkPixels(logRange, 0, top, logRange.width, bottom);
    const int both = darkPixels(log, 0, top, log.width, bottom);
    EXPECT_EQ(plain, 0) << "text below the box on the straight scale";
    EXPECT_GT(named, 20) << "no \"logarithmisch\" below the box";
    EXPECT_GT(both, named + 20) << "no line on the smallest value above 0";
}
