// The streakline reader on small files whose store and messages are known:
// line classification, streak and frame counting, partial lines, line ends,
// and the value limits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "store_snapshot.h"

using testsupport::bitsOf;
using testsupport::compareStores;
using testsupport::Point;
using testsupport::readStreaklineBytes;
using testsupport::StoreSnapshot;

namespace {

// The value a point carries while no fourth number has been read yet. The limits pass over it: -1
// does not lower the minimum, though -1.5 does.
const double NO_VALUE = -1.0;

// Builds the store a case expects. The frame count and the smallest positive value are worked out
// from the points, while vmin and vmax are taken as given, so each case has to state the limits
// the reader should arrive at.
StoreSnapshot store(std::vector<std::vector<Point>> frames, float timeStep, float period, double vmin,
                    double vmax)
{
    StoreSnapshot s;
    // The index of the last frame, not the number of frames: three frames give 2, a single empty
    // one gives 0. It has to be taken before the move below empties the vector.
    s.frameCount = static_cast<int32_t>(frames.size()) - 1;
    s.frames = std::move(frames);
    s.timeStep = timeStep;
    s.stirrerPeriod = period;
    s.valueMin = vmin;
    s.valueMax = vmax;
    // The smallest value above 0 of the points, for the log scale.
    s.valueMinPositive = HUGE_VAL;
    // Zeros, negative values and NaN all fail the test against 0, so a store without a positive
    // value keeps HUGE_VAL. The eleven-line example holds 1.5, 2.5, -1, 0.5 and 0.7 and ends at
    // 0.5.
    for (const auto& frame : s.frames)
        for (const Point& p : frame)
            if (p.value > 0.0 && p.value < s.valueMinPositive) s.valueMinPositive = p.value;
    return s;
}

// Puts a CR before each LF. A last line without LF gets none, and text that already has CRLF would
// get a second CR, so the argument should have plain LF ends.
std::string withCrlf(const std::string& lf)
{
    std::string out;
    for (char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// One blank line moves on to the next streak of the same frame; two in a row open the next frame,
// which starts again at streak 1. So the third point is streak 2 of frame 0, the last two points
// are streak 1 of frame 1, and the two blank lines at the end leave an empty frame 2.
const std::string ELEVEN_LINES =
    "# a 0.1 b -2.0\n"
    "0.0 0.0 0.5 1.5\n"
    "0.0 0.1 0.5 2.5\n"
    "\n"
    "0.2 0.0 0.5 -1.0\n"
    "\n"
    "\n"
    "0.0 0.0 0.4 0.5\n"
    "0.0 0.0 0.45 0.7\n"
    "\n"
    "\n";

// The third point's -1.0 counts as no value, so the minimum is 0.5 and not -1. The period is 2
// because the reader negates the header's -2.0.
StoreSnapshot elevenLineStore()
{
    return store({{{1, 0.0, 0.0, 0.5, 1.5}, {1, 0.0, 0.1, 0.5, 2.5}, {2, 0.2, 0.0, 0.5, -1.0}},
                  {{1, 0.0, 0.0, 0.4, 0.5}, {1, 0.0, 0.0, 0.45, 0.7}},
                  {}},
                 0.1f, 2.0f, 0.5, 2.5);
}

// The reader takes the third word as the time step and the fifth, negated, as the period. That is
// where the 0.1f and 2.0f in the expected stores come from.
const std::string HEADER = "# a 0.1 b -2.0\n";

// A data line of 52 bytes, as a simulation writes them, and its point.
const std::string WIDE_LINE = "4.000000e+00 4.000000e+00 4.000000e+00 4.000000e+00\n";
// The leading 1 is the streak number, so this fits WIDE_LINE only where no blank line stands
// before it in its frame.
const Point WIDE_POINT{1, 4, 4, 4, 4};

}  // namespace

TEST(StreaklineReader, ElevenLineExampleGivesItsStoreAndMessages)
{
    auto r = readStreaklineBytes(ELEVEN_LINES);
    EXPECT_EQ(r.out,
              "# Lese die Streakline-Datei... FILE\n"
              "T: 2.000000s, dt: 0.100000s\n"
              "# Limits von |grad(Phi)*v|: 0.500000 bis 2.500000\n"
              "# ...fertig\n");
    EXPECT_EQ(compareStores(elevenLineStore(), r.store), "");
}

// Lines holding nothing but a CR must count as blank here, or the streak and frame numbers would
// differ from those of the LF text.
TEST(StreaklineReader, CrlfLineEndsReadLikeLf)
{
    auto lf = readStreaklineBytes(ELEVEN_LINES);
    auto crlf = readStreaklineBytes(withCrlf(ELEVEN_LINES));
    EXPECT_EQ(crlf.out, lf.out);
    EXPECT_EQ(compareStores(lf.store, crlf.store), "");
}

// The name becomes part of the test's name, so it has to be unique within the suite and made of
// letters and digits.
struct ReaderCase {
    const char* name;
    std::string bytes;
    StoreSnapshot expected;
};

class ReaderCases : public testing::TestWithParam<ReaderCase> {};

// Compares the store only; the printed lines are checked by the tests that look at r.out.
TEST_P(ReaderCases, GiveTheirStore)
{
    auto r = readStreaklineBytes(GetParam().bytes);
    EXPECT_EQ(compareStores(GetParam().expected, r.store), "");
}

// A line of the given number of columns, four at the least. The filler 9.875 is larger than the
// fourth number, so reading a later column as the value would raise the maximum above the expected
// 1.25.
std::string longDataLine(size_t columns)
{
    std::string line = "0.25 0.5 0.75 1.25";
    for (size_t i = 4; i < columns; ++i) line += " 9.875";
    return line + "\n";
}

// The length leaves out the LF. The sevens form a fifth column after the 8 characters of "1 2 3 4
// ", so a length below 8 would cut into the four numbers. A reader that split the line would store
// the rest as an extra point.
std::string lineOfLength(size_t length)
{
    std::string line = "1 2 3 4 ";
    line.resize(length, '7');
    return line + "\n";
}

// After the frames, each store lists time step, period, minimum and maximum. The limits start at
// 1e20 and 0 and keep those numbers when no value moves them, which is why files of negative
// values still expect a maximum of 0. Numbers a line lacks come from the line before: "5 6" after
// "1 2 3 4" gives 5 6 3 4. Three blank lines in a row advance two frames, leaving an empty one
// between.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReaderCases,
    testing::Values(
        ReaderCase{"BlankAfterHeaderStartsAtStreakTwo", HEADER + "\n1 1 1 1\n",
                   store({{{2, 1, 1, 1, 1}}}, 0.1f, 2.0f, 1, 1)},
        ReaderCase{"TwoBlanksAfterHeaderLeaveFrameZeroEmpty", HEADER + "\n\n1 1 1 1\n",
                   store({{}, {{1, 1, 1, 1, 1}}}, 0.1f, 2.0f, 1, 1)},
        ReaderCase{"ThreeBlanksLeaveOneEmptyFrame", HEADER + "1 1 1 1\n\n\n\n2 2 2 2\n",
                   store({{{1, 1, 1, 1, 1}}, {}, {{1, 2, 2, 2, 2}}}, 0.1f, 2.0f, 1, 2)},
        ReaderCase{"NoSeparatorGivesOneFrame", HEADER + "1 1 1 1\n\n2 2 2 2\n2 2 2 3\n",
                   store({{{1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}, {2, 2, 2, 2, 3}}}, 0.1f, 2.0f, 1, 3)},
        ReaderCase{"LastLineWithoutLfIsAPoint", HEADER + "1 1 1 1\n2 2 2 2",
                   store({{{1, 1, 1, 1, 1}, {1, 2, 2, 2, 2}}}, 0.1f, 2.0f, 1, 2)},
        ReaderCase{"LastLineWithoutLfButWithCrIsAPoint", HEADER + "1 1 1 1\r\n2 2 2 2\r",
                   store({{{1, 1, 1, 1, 1}, {1, 2, 2, 2, 2}}}, 0.1f, 2.0f, 1, 2)},
        ReaderCase{"LongLineWithManyColumnsIsOnePoint", HEADER + longDataLine(200) + "\n1 1 1 1\n",
                   store({{{1, 0.25, 0.5, 0.75, 1.25}, {2, 1, 1, 1, 1}}}, 0.1f, 2.0f, 1, 1.25)},
        ReaderCase{"LineOf253CharactersIsOneDataLine", HEADER + lineOfLength(253) + "\n1 1 1 1\n",
                   store({{{1, 1, 2, 3, 4}, {2, 1, 1, 1, 1}}}, 0.1f, 2.0f, 1, 4)},
        ReaderCase{"LineOf300CharactersIsOneDataLine", HEADER + lineOfLength(300) + "1 1 1 1\n",
                   store({{{1, 1, 2, 3, 4}, {1, 1, 1, 1, 1}}}, 0.1f, 2.0f, 1, 4)},
        ReaderCase{"FewerNumbersKeepTheLatest", HEADER + "1 2 3 4\n5 6\n",
                   store({{{1, 1, 2, 3, 4}, {1, 5, 6, 3, 4}}}, 0.1f, 2.0f, 4, 4)},
        ReaderCase{"WordsRepeatTheLatestPoint", HEADER + "1 2 3 4\nkein Wert\n7 word 8 9\n",
                   store({{{1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}, {1, 7, 2, 3, 4}}}, 0.1f, 2.0f, 4, 4)},
        ReaderCase{"SingleBlankIsADataLine", HEADER + "1 2 3 4\n \n\n5 5 5 5\n",
                   store({{{1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}, {2, 5, 5, 5, 5}}}, 0.1f, 2.0f, 4, 5)},
        ReaderCase{"CrOnlyLineIsBlankInCrlfFile", HEADER + "1 2 3 4\r\n\r\n\r\n5 5 5 5\r\n",
                   store({{{1, 1, 2, 3, 4}}, {{1, 5, 5, 5, 5}}}, 0.1f, 2.0f, 4, 5)},
        ReaderCase{"FirstLineWithoutNumbersIsAtOriginWithoutValue", HEADER + "x\n1 2\n",
                   store({{{1, 0, 0, 0, NO_VALUE}, {1, 1, 2, 0, NO_VALUE}}}, 0.1f, 2.0f, 1e20, 0)},
        ReaderCase{"NulStartsALineThatRepeatsTheLatest", HEADER + "1 2 3 4\n" + std::string(1, '\0') + "5 6 7 8\n",
                   store({{{1, 1, 2, 3, 4}, {1, 1, 2, 3, 4}}}, 0.1f, 2.0f, 4, 4)},
        ReaderCase{"MinusOneNeverLowersTheMinimum", HEADER + "1 1 1 -1.0\n1 1 1 -1\n",
                   store({{{1, 1, 1, 1, -1}, {1, 1, 1, 1, -1}}}, 0.1f, 2.0f, 1e20, 0)},
        ReaderCase{"MinusOneAndAHalfDoes", HEADER + "1 1 1 -1.0\n1 1 1 -1.5\n",
                   store({{{1, 1, 1, 1, -1}, {1, 1, 1, 1, -1.5}}}, 0.1f, 2.0f, -1.5, 0)},
        ReaderCase{"AllValuesAtMostZeroLeaveTheMaximum", HEADER + "1 1 1 0\n1 1 1 -0.5\n",
                   store({{{1, 1, 1, 1, 0}, {1, 1, 1, 1, -0.5}}}, 0.1f, 2.0f, -0.5, 0)},
        ReaderCase{"NanChangesNoLimit", HEADER + "1 1 1 0.5\n1 1 1 nan\n1 1 1 0.75\n",
                   store({{{1, 1, 1, 1, 0.5},
                           {1, 1, 1, 1, std::numeric_limits<double>::quiet_NaN()},
                           {1, 1, 1, 1, 0.75}}},
                         0.1f, 2.0f, 0.5, 0.75)},
        // Limits are strict: of a value equal to the limit so far, -0 and 0
        // among them, the first stays.
        ReaderCase{"ZeroThenMinusZeroKeepPlusZeroAsBothLimits", HEADER + "1 1 1 0\n1 1 1 -0\n",
                   store({{{1, 1, 1, 1, 0.0}, {1, 1, 1, 1, -0.0}}}, 0.1f, 2.0f, 0.0, 0.0)},
        ReaderCase{"MinusZeroThenZeroKeepMinusZeroAsMinimum", HEADER + "1 1 1 -0\n1 1 1 0\n",
                   store({{{1, 1, 1, 1, -0.0}, {1, 1, 1, 1, 0.0}}}, 0.1f, 2.0f, -0.0, 0.0)},
        ReaderCase{"MinusZeroAloneLeavesTheMaximumAtPlusZero", HEADER + "1 1 1 -0\n",
                   store({{{1, 1, 1, 1, -0.0}}}, 0.1f, 2.0f, -0.0, 0.0)},
        // Fields the fast scan must leave to sscanf, each followed by a line
        // long enough for its widest loads.
        ReaderCase{"HexFourthFieldReadsEight", HEADER + "1 2 3 0x1p3\n" + WIDE_LINE,
                   store({{{1, 1, 2, 3, 8}, WIDE_POINT}}, 0.1f, 2.0f, 4, 8)},
        ReaderCase{"DanglingExponentReadsOneAndTheNextLineIsAPoint", HEADER + "1 2 3 1e\n" + WIDE_LINE,
                   store({{{1, 1, 2, 3, 1}, WIDE_POINT}}, 0.1f, 2.0f, 1, 4)},
        ReaderCase{"SixDigitExponentialGluedToADigitReadsTen", HEADER + "1 2 3 1.000000e+001\n" + WIDE_LINE,
                   store({{{1, 1, 2, 3, 10}, WIDE_POINT}}, 0.1f, 2.0f, 4, 10)},
        ReaderCase{"HeaderWithoutNumbersKeepsZeroAndNegatesIt", "# nur Text\n1 1 1 1\n",
                   store({{{1, 1, 1, 1, 1}}}, 0.0f, -0.0f, 1, 1)},
        ReaderCase{"HeaderNumbersAnyWords", "x y 0.05 z 1.5\n",
                   store({{}}, 0.05f, -1.5f, 1e20, 0)}),
    [](const testing::TestParamInfo<ReaderCase>& p) { return std::string(p.param.name); });

// A positive fifth word comes out negative, 1.5 as -1.5. Without points the limits are printed at
// their starting values, and 1e20 is exact as a double, so its digits are all zeros after the 1.
TEST(StreaklineReader, HeaderWithNegatedPeriodPrintsIt)
{
    auto r = readStreaklineBytes("x y 0.05 z 1.5\n");
    EXPECT_EQ(r.out,
              "# Lese die Streakline-Datei... FILE\n"
              "T: -1.500000s, dt: 0.050000s\n"
              "# Limits von |grad(Phi)*v|: 100000000000000000000.000000 bis 0.000000\n"
              "# ...fertig\n");
}

// Negating a period of 0 gives -0, hence the minus sign in the printed T. The store still has one
// frame, an empty one.
TEST(StreaklineReader, EmptyFileReadsAsAnEmptyHeader)
{
    auto r = readStreaklineBytes("");
    EXPECT_EQ(r.out,
              "# Lese die Streakline-Datei... FILE\n"
              "T: -0.000000s, dt: 0.000000s\n"
              "# Limits von |grad(Phi)*v|: 100000000000000000000.000000 bis 0.000000\n"
              "# ...fertig\n");
    EXPECT_EQ(compareStores(store({{}}, 0.0f, -0.0f, 1e20, 0), r.store), "");
}

// NaN equals nothing, itself included, so the value is examined with isnan and signbit instead of
// being compared with an expected number.
TEST(StreaklineReader, NegativeNanKeepsItsSignBit)
{
    auto r = readStreaklineBytes(HEADER + "1 1 1 -nan\n");
    // Stops the test here if the point is missing, since the indexing below does not check its
    // bounds.
    ASSERT_EQ(r.store.frames.at(0).size(), 1u);
    const double v = r.store.frames[0][0].value;
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(std::signbit(v));
}

// As -0 == 0, a comparison of doubles could not tell these limits apart; the printed sign can. A
// lone -0 falls below the starting minimum of 1e20 but is not greater than the starting maximum of
// 0, which therefore keeps its plus sign.
TEST(StreaklineReader, ZeroLimitsArePrintedWithTheirSign)
{
    struct Case {
        const char* values;  // the fourth column, line by line
        const char* limits;
    } cases[] = {
        {"0 -0", "0.000000 bis 0.000000"},
        {"-0 0", "-0.000000 bis 0.000000"},
        {"-0", "-0.000000 bis 0.000000"},
    };
    for (const Case& c : cases) {
        std::string bytes = HEADER;
        std::istringstream values(c.values);
        // Each word goes into the file as text, so "-0" reaches the reader with its sign: "0 -0"
        // becomes the lines "1 1 1 0" and "1 1 1 -0".
        for (std::string v; values >> v;) bytes += "1 1 1 " + v + "\n";
        const auto r = readStreaklineBytes(bytes);
        EXPECT_EQ(r.out,
                  "# Lese die Streakline-Datei... FILE\n"
                  "T: 2.000000s, dt: 0.100000s\n"
                  "# Limits von |grad(Phi)*v|: " + std::string(c.limits) + "\n"
                  "# ...fertig\n")
            << "values " << c.values;
    }
}
