// The values the colour legend marks: the scale's two ends and round values
// between them, written as short as reads well; where its ticks stand, and
// what it says of the viewer state.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/frame_store.h"
#include "render/legend.h"
#include "state/presentation.h"
#include "state/viewer_state.h"
#include "xvfb.h"

namespace {

struct MarksCase {
    const char* name;
    double low, high;
    std::vector<std::string> texts;  // bottom to top
};

std::vector<std::string> textsOf(const std::vector<ScaleMark>& marks)
{
    std::vector<std::string> t;
    for (const ScaleMark& m : marks) t.push_back(m.text);
    return t;
}

}  // namespace

TEST(ScaleMarks, TheEndsAndRoundStepsBetween)
{
    const MarksCase cases[] = {
        {"unit range", 0, 1, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        {"the bundled example", 0.053662, 0.128448, {"0.0537", "0.08", "0.10", "0.128"}},
        {"negative to positive", -1, 1, {"-1", "-0.5", "0.0", "0.5", "1"}},
        {"large values", 0, 100000, {"0", "20000", "40000", "60000", "80000", "1e+05"}},
        {"a narrow range far from 0", 1000, 1000.5, {"1000", "1000.1", "1000.2", "1000.3", "1000.4", "1000.5"}},
        {"zero inside, from below -1", -0.3, 0.7, {"-0.3", "0.0", "0.2", "0.4", "0.7"}},
        {"a mark at zero from a step short of it", -0.15, 0.85, {"-0.15", "0.0", "0.2", "0.4", "0.6", "0.85"}},
        {"no range: the two ends only", 2, 2, {"2", "2"}},
        {"the store's start values", 1e20, 0, {"1e+20", "0"}},
    };
    for (const MarksCase& c : cases) EXPECT_EQ(textsOf(scaleMarks(c.low, c.high)), c.texts) << c.name;
}

TEST(ScaleMarks, StandInOrderBetweenTheEndsWhereTheirValuesLie)
{
    const std::vector<ScaleMark> marks = scaleMarks(-3, 17);
    ASSERT_GE(marks.size(), 4u);
    EXPECT_EQ(marks.front().at, 0.0);
    EXPECT_EQ(marks.back().at, 1.0);
    for (size_t k = 1; k + 1 < marks.size(); ++k) {
        const double value = std::stod(marks[k].text);
        EXPECT_NEAR(marks[k].at, (value + 3) / 20, 1e-12) << marks[k].text;
        EXPECT_GT(marks[k].at, marks[k - 1].at);
    }
}

// The layout measures its texts in the toolkit's fonts, which wants the
// toolkit set up, and that a display; no window is opened.
class LegendLayouts : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        testsupport::ensureDisplay();
        static int argc = 1;
        static char name[] = "legend_test";
        static char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
    }
};

// The scale's two ends stand on the bar's first and last rows of pixels
// (the bar covers barBottom ... barTop - 1), the marks between inside it.
TEST_F(LegendLayouts, TheEndTicksStandOnTheBarsFirstAndLastRows)
{
    const int sizes[][2] = {{450, 550}, {320, 240}, {1600, 1800}, {100, 61}};
    for (const auto& size : sizes) {
        const LegendLayout l = legendLayout(size[0], size[1], 0.0, 1.0, 0, 5, QUANTITY_NAME);
        const std::string what = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        ASSERT_GE(l.ticks.size(), 2u) << what;
        EXPECT_EQ(l.ticks.front().y, l.barBottom) << what;
        EXPECT_EQ(l.ticks.back().y, l.barTop - 1) << what;
        for (size_t k = 1; k < l.ticks.size(); ++k) EXPECT_GT(l.ticks[k].y, l.ticks[k - 1].y) << what;
    }
}

// The bar stands at the window's right, two fifths of its height and
// centred on it, at every size.
TEST_F(LegendLayouts, TheBarIsTwoFifthsOfTheWindowHighAndCentred)
{
    const int sizes[][2] = {{450, 550}, {320, 240}, {1600, 1800}, {100, 61}};
    for (const auto& size : sizes) {
        const LegendLayout l = legendLayout(size[0], size[1], 0.0, 1.0, 0, 5, QUANTITY_NAME);
        const std::string what = std::to_string(size[0]) + "x" + std::to_string(size[1]);
        EXPECT_NEAR(l.barTop - l.barBottom, size[1] * 0.4, 1.0) << what;
        EXPECT_NEAR(l.barBottom, size[1] - l.barTop, 1.0) << what << ": not centred";
        EXPECT_GT(l.barRight, l.barLeft) << what;
        EXPECT_LT(l.barRight, size[0]) << what;
        EXPECT_GT(l.barLeft, size[0] / 2) << what << ": not at the right";
    }
}

// Larger windows get larger letters: the 8 x 13 font in windows up to 799
// pixels high, Helvetica 18 up to 1399, Times 24 from 1400 on (each taller
// by its digits, which the layout spaces its texts by).
TEST_F(LegendLayouts, LargerWindowsGetLargerLetters)
{
    const struct {
        int height;
        void* font;
        int digitHeight;
    } cases[] = {
        {240, GLUT_BITMAP_8_BY_13, 9},        {799, GLUT_BITMAP_8_BY_13, 9},
        {800, GLUT_BITMAP_HELVETICA_18, 13},  {1399, GLUT_BITMAP_HELVETICA_18, 13},
        {1400, GLUT_BITMAP_TIMES_ROMAN_24, 17}, {8192, GLUT_BITMAP_TIMES_ROMAN_24, 17},
    };
    for (const auto& c : cases) {
        const LegendLayout l = legendLayout(450, c.height, 0.0, 1.0, 0, 5, QUANTITY_NAME);
        EXPECT_EQ(l.font, c.font) << "a window " << c.height << " pixels high";
        EXPECT_EQ(l.textHeight, c.digitHeight) << "a window " << c.height << " pixels high";
    }
}

// What the legend says is what the viewer state holds: the frame shown of
// the file's last frame index, and the colour scale in force, the file's
// limits or the fixed range.
TEST_F(LegendLayouts, SaysTheFrameShownOfTheLastAndTheScaleInForce)
{
    frameCount = 7;
    currentFrame = 3;
    valueMin = 0.25;
    valueMax = 0.75;
    LegendLayout l = viewerLegendLayout(450, 550);
    EXPECT_EQ(l.frameText, "Frame 3 / 7");
    EXPECT_EQ(l.ticks.front().text, "0.25");
    EXPECT_EQ(l.ticks.back().text, "0.75");

    fixedColourRange = true;
    colourRangeMin = -1.0;
    colourRangeMax = 2.0;
    l = viewerLegendLayout(450, 550);
    fixedColourRange = false;
    EXPECT_EQ(l.ticks.front().text, "-1");
    EXPECT_EQ(l.ticks.back().text, "2");
}

// Where the store has no value (and no range is fixed), the legend keeps
// its frame and the no-value swatch and says "keine Werte" in place of a
// scale from 1e+20 to 0; a fixed range still has its scale.
TEST_F(LegendLayouts, WithoutAnyValueSaysSoInPlaceOfTheScale)
{
    frameCount = 0;
    currentFrame = 0;
    valueMin = VALUE_MIN_START;
    valueMax = VALUE_MAX_START;
    LegendLayout l = viewerLegendLayout(450, 550);
    EXPECT_EQ(l.noValuesText, "keine Werte");
    EXPECT_TRUE(l.ticks.empty()) << l.ticks.front().text;
    EXPECT_EQ(l.frameText, "Frame 0 / 0");
    EXPECT_EQ(l.swatchText, "kein Wert");
    EXPECT_LT(l.backLeft, l.labelRight) << "the ground is too narrow for the text";

    fixedColourRange = true;
    colourRangeMin = 0.0;
    colourRangeMax = 1.0;
    l = viewerLegendLayout(450, 550);
    fixedColourRange = false;
    EXPECT_EQ(l.noValuesText, "");
    EXPECT_EQ(l.ticks.back().text, "1");

    // One value is a value: its scale stays, as the reading prints it.
    valueMin = valueMax = 0.0;
    l = viewerLegendLayout(450, 550);
    EXPECT_EQ(l.noValuesText, "");
    EXPECT_FALSE(l.ticks.empty());
}

namespace {

// The texts of the marks that have one, bottom to top.
std::vector<std::string> labelsOf(const std::vector<ScaleMark>& marks)
{
    std::vector<std::string> t;
    for (const ScaleMark& m : marks)
        if (!m.text.empty()) t.push_back(m.text);
    return t;
}

}  // namespace

// On the log scale: the powers of ten, the steps 2 and 5 where a decade has
// room for their texts, every fifth power over twenty decades, round values
// on a scale shorter than a decade; the ends as the powers read.
TEST(LogScaleMarks, PowersOfTenAndTheStepsBetween)
{
    const MarksCase cases[] = {
        {"six decades", 0.001, 1000, {"0.001", "0.01", "0.1", "1", "10", "100", "1000"}},
        {"one decade", 1, 10, {"1", "2", "5", "10"}},
        {"two decades", 0.1, 10, {"0.1", "0.2", "0.5", "1", "2", "5", "10"}},
        {"twenty decades", 1e-10, 1e10, {"1e-10", "1e-5", "1", "1e5", "1e10"}},
        {"powers that would crowd an end give way to steps", 0.05, 2000, {"0.05", "0.2", "1", "10", "100", "500", "2e+03"}},
        {"shorter than a decade: round values", 2, 8, {"2", "4", "6", "8"}},
        {"from 0: the ends only", 0, 10, {"0", "10"}},
        {"no range: the ends only", 5, 5, {"5", "5"}},
    };
    for (const MarksCase& c : cases) EXPECT_EQ(labelsOf(logScaleMarks(c.low, c.high)), c.texts) << c.name;
}

// Every mark stands where its value lies on the log scale, in order; marks
// without a text stand at the steps 2 ... 9 of a decade with room for them.
TEST(LogScaleMarks, StandWhereTheirLogarithmLies)
{
    const double low = 0.003, high = 40;
    const std::vector<ScaleMark> marks = logScaleMarks(low, high);
    const double span = std::log10(high / low);
    int withoutText = 0;
    for (size_t k = 1; k + 1 < marks.size(); ++k) {
        EXPECT_GT(marks[k].at, marks[k - 1].at) << k;
        if (marks[k].text.empty()) {
            // One of 2 ... 9 times a power of ten.
            const double v = low * std::pow(10.0, marks[k].at * span);
            const double mantissa = v / std::pow(10.0, std::floor(std::log10(v) + 1e-9));
            EXPECT_NEAR(mantissa, std::round(mantissa), 1e-9) << "a mark without a text at " << v;
            ++withoutText;
            continue;
        }
        const double v = std::stod(marks[k].text);
        EXPECT_NEAR(marks[k].at, std::log10(v / low) / span, 1e-12) << marks[k].text;
    }
    // 0.003 ... 40: 4, 6 ... 9 of the first decade and every step of the next three.
    EXPECT_GE(withoutText, 20);
}

// The legend's layout on the log scale says so, and where the scale starts
// at the smallest value above 0 it says that too.
TEST_F(LegendLayouts, TheLogScaleIsNamedAndSoIsItsStartAtTheSmallestPositiveValue)
{
    const LegendLayout linear = legendLayout(450, 550, 0.001, 1000, 0, 5, QUANTITY_NAME);
    EXPECT_TRUE(linear.notes.empty());
    const LegendLayout log = legendLayout(450, 550, 0.001, 1000, 0, 5, QUANTITY_NAME, false, true, false);
    EXPECT_EQ(log.notes, std::vector<std::string>{"logarithmisch"});
    const LegendLayout fromSmallest = legendLayout(450, 550, 0.001, 1000, 0, 5, QUANTITY_NAME, false, true, true);
    EXPECT_EQ(fromSmallest.notes, (std::vector<std::string>{"logarithmisch", "ab kleinstem Wert > 0"}));
    ASSERT_EQ(fromSmallest.noteY.size(), 2u);
    // Below the no-value colour, one under the other, inside the light ground.
    EXPECT_LT(fromSmallest.noteY[0], fromSmallest.swatchBottom);
    EXPECT_LT(fromSmallest.noteY[1], fromSmallest.noteY[0]);
    EXPECT_LT(fromSmallest.backBottom, fromSmallest.noteY[1]);
    // The marks: the powers with their texts, short ticks between.
    std::vector<std::string> texts;
    int shortTicks = 0;
    for (const LegendLayout::Tick& t : log.ticks) {
        if (t.text.empty()) ++shortTicks;
        else texts.push_back(t.text);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"0.001", "0.01", "0.1", "1", "10", "100", "1000"}));
    EXPECT_EQ(shortTicks, 6 * 8);
}
