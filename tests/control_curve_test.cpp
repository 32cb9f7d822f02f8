// The control curve: how pairs are read (and how often the last is stored),
// what ends the reading, and the height stirrerHeight gives for any time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "data/control_curve.h"
#include "data/frame_store.h"
#include "process.h"

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

struct CurveRead {
    std::string out;
    std::vector<double> t, z;
};

CurveRead readCurve(const std::string& bytes)
{
    TempDir dir;
    const std::string path = dir.file("kurve.dat");
    writeFile(path, bytes);
    curveT.clear();
    curveZ.clear();
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    readControlCurve(path.c_str());
    std::fflush(stdout);
    CurveRead r{testing::internal::GetCapturedStdout(), curveT, curveZ};
    for (size_t at; (at = r.out.find(path)) != std::string::npos;) r.out.replace(at, path.size(), "FILE");
    return r;
}

// A reading of path that fails: what ended it, and all it printed, the
// failure's own line (as the viewer prints it before it ends) last.
struct FailedRead {
    CurveReadResult result;
    std::string out;
};

FailedRead readFailing(const std::string& path)
{
    curveT.clear();
    curveZ.clear();
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    FailedRead f{readControlCurve(path.c_str()), ""};
    printCurveReadFailure(path.c_str(), f.result);
    std::fflush(stdout);
    f.out = testing::internal::GetCapturedStdout();
    return f;
}

void useSamples(std::vector<double> t, std::vector<double> z, float period)
{
    curveT = std::move(t);
    curveZ = std::move(z);
    stirrerPeriod = -period;
}

}  // namespace

struct CurveCase {
    const char* name;
    std::string bytes;
    std::vector<double> t, z;
    int countShown;
};

class CurveFiles : public testing::TestWithParam<CurveCase> {};

TEST_P(CurveFiles, StoreTheirSamplesAndCountThem)
{
    const CurveCase& c = GetParam();
    CurveRead r = readCurve(c.bytes);
    EXPECT_EQ(r.t, c.t);
    EXPECT_EQ(r.z, c.z);
    EXPECT_EQ(r.out, "# Lese die Steuerkurve... FILE\n# " + std::to_string(c.countShown) +
                         " Steuerkurven-St\xFCtzpunkte\n");
}

INSTANTIATE_TEST_SUITE_P(
    Files, CurveFiles,
    testing::Values(
        CurveCase{"FinalLineBreakRepeatsTheLastPair", "0 0\n1 0.1\n2 0.2\n", {0, 1, 2, 2}, {0, 0.1, 0.2, 0.2}, 3},
        CurveCase{"NoFinalLineBreakStoresEachOnce", "0 0\n1 0.1\n2 0.2", {0, 1, 2}, {0, 0.1, 0.2}, 2},
        CurveCase{"OddCountKeepsThePreviousHeight", "0 0 1 0.1 2\n", {0, 1, 2}, {0, 0.1, 0.1}, 2},
        CurveCase{"LineStructureDoesNotMatter", "0\t0 1\n0.1\n\n2 0.2", {0, 1, 2}, {0, 0.1, 0.2}, 2},
        CurveCase{"SingleSample", "0.5 0.02\n", {0.5, 0.5}, {0.02, 0.02}, 1},
        CurveCase{"EmptyFileGivesOneSampleAtZero", "", {0}, {0}, 0},
        CurveCase{"WhiteSpaceOnlyGivesOneSampleAtZero", " \n\n", {0}, {0}, 0},
        CurveCase{"ExponentsAndSigns", "0 -2e-2\n5e-1 +0.01\n", {0, 0.5, 0.5}, {-0.02, 0.01, 0.01}, 2}),
    [](const testing::TestParamInfo<CurveCase>& p) { return std::string(p.param.name); });

TEST(ControlCurve, WordEndsTheReadingWithAMessage)
{
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c : {Case{"# Kurve\n0 0\n", "Zeile 1: keine Zahl: \"#\"\n"},
                          Case{"0 0\n1 abc\n2 0.2\n", "Zeile 2: keine Zahl: \"abc\"\n"}}) {
        TempDir dir;
        const std::string path = dir.file("kurve.dat");
        writeFile(path, c.text);
        const FailedRead f = readFailing(path);
        EXPECT_EQ(f.result.status, CurveReadResult::notANumber) << c.text;
        EXPECT_EQ(f.out, "# Lese die Steuerkurve... " + path + "\nFehler beim Lesen von " + path + ", " + c.message)
            << c.text;
    }
}

TEST(ControlCurve, MissingFileIsReportedWithNothingElse)
{
    const FailedRead f = readFailing("/nonexistent/kurve.dat");
    EXPECT_EQ(f.result.status, CurveReadResult::cannotOpen);
    EXPECT_EQ(f.out, "Steuerkurven-Datei /nonexistent/kurve.dat nicht zu \xF6" "ffnen\n");
    EXPECT_TRUE(curveT.empty());
}

struct HeightCase {
    double t;
    double height;
};

TEST(StirrerHeight, WrapsByWholePeriodsAndInterpolates)
{
    useSamples({0, 1, 2, 2}, {0, 0.1, 0.2, 0.2}, 2.0f);
    const HeightCase cases[] = {
        {0.5, 0.05}, {1, 0.1},    {2, 0.2},  {2.5, 0.05}, {3, 0.1},
        {4, 0.2},  // whole periods map onto the period, not onto 0
        {-1, 0},   // no wrapping below 0: the first height
        {0, 0},    {1.5, 0.15},
        {262144.5, 0.05},  // many periods: taken off at once, same result
        {262144.0, 0.2},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(stirrerHeight(c.t), c.height) << "t = " << c.t;
}

TEST(StirrerHeight, SampleTimesAndSteps)
{
    useSamples({0, 1, 1, 2}, {0, 0.1, 0.3, 0}, 10.0f);
    EXPECT_NEAR(stirrerHeight(std::nextafter(1.0, 0.0)), 0.1, 1e-12);
    EXPECT_DOUBLE_EQ(stirrerHeight(1.0), 0.3);   // from 1 on, the step's upper side
    EXPECT_DOUBLE_EQ(stirrerHeight(1.5), 0.15);  // between (1, 0.3) and (2, 0)
    EXPECT_DOUBLE_EQ(stirrerHeight(2.0), 0.0);   // the last time gives the last height
    EXPECT_DOUBLE_EQ(stirrerHeight(0.0), 0.0);
}

TEST(StirrerHeight, SingleSampleHoldsForEveryTime)
{
    useSamples({0.5}, {0.03}, 2.0f);
    for (double t : {-5.0, 0.0, 0.5, 1.0, 7.25, 1e30}) EXPECT_EQ(stirrerHeight(t), 0.03) << t;
}

TEST(StirrerHeight, SingleSampleWhoseTimeIsNotANumberHoldsForEveryTime)
{
    // As "nan" alone in kurve.dat gives; the sanitizer build sees a read
    // past the one sample.
    useSamples({std::numeric_limits<double>::quiet_NaN()}, {0.03}, 2.0f);
    for (double t : {-1.0, 0.0, 0.5, 3.0}) EXPECT_EQ(stirrerHeight(t), 0.03) << t;
}

TEST(StirrerHeight, TimeThatIsNotANumberGivesTheFirstHeight)
{
    useSamples({0, 1}, {0.01, 0.02}, 2.0f);
    EXPECT_EQ(stirrerHeight(std::numeric_limits<double>::quiet_NaN()), 0.01);
}

TEST(StirrerHeight, AlwaysReturnsForDegeneratePeriods)
{
    useSamples({0, 1, 2}, {0, 0.1, 0.2}, 0.0f);
    EXPECT_DOUBLE_EQ(stirrerHeight(2.5), 0.2);  // period 0: no wrapping
    stirrerPeriod = 0.0f;                        // the negation of a header period of 0
    EXPECT_DOUBLE_EQ(stirrerHeight(0.5), 0.05);
    stirrerPeriod = std::numeric_limits<float>::infinity();
    EXPECT_DOUBLE_EQ(stirrerHeight(1.5), 0.15);
    stirrerPeriod = std::numeric_limits<float>::quiet_NaN();
    EXPECT_DOUBLE_EQ(stirrerHeight(1.5), 0.15);

    // So small that subtracting it no longer changes t: the remainder stays
    // within one period, so the height is that of a time in [0, 1e-30].
    stirrerPeriod = -1e-30f;
    EXPECT_NEAR(stirrerHeight(100.0), 0.0, 1e-25);
    EXPECT_NEAR(stirrerHeight(1e300), 0.0, 1e-25);
}

// Found by the fuzzer: "nan" as the whole of kurve.dat.  Neither end test
// holds for a time that is not a number, and the scan ran past the one sample.
TEST(StirrerHeight, SingleSampleWithANanTimeGivesItsHeightForEveryTime)
{
    useSamples({std::numeric_limits<double>::quiet_NaN()}, {0.02}, 2.0f);
    for (double t : {-1.0, 0.0, 0.5, 3.0, 1e30, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(stirrerHeight(t), 0.02) << "t = " << t;
}

TEST(StirrerHeight, NanSampleTimeDoesNotRunPastTheSamples)
{
    useSamples({0, std::numeric_limits<double>::quiet_NaN()}, {0.01, 0.02}, 100.0f);
    // 0.5 lies below no sample time, so the scan must stop at the last
    // sample (the sanitizer build sees a read past it) and interpolate
    // towards it: (0.5 - 0) / (nan - 0) gives no number.
    const double h = stirrerHeight(0.5);
    EXPECT_TRUE(std::isnan(h)) << "expected nan, got " << h;
}

struct WordCase {
    const char* name;
    std::string bytes;
    std::string quoted;  // the text the message names
    size_t samples;      // the pairs read before it
};

// The bytes read as kurve.dat into empty arrays: what ended the reading,
// the text it names and the line it stands on.
CurveReadResult readWord(const std::string& bytes)
{
    TempDir dir;
    writeFile(dir.file("kurve.dat"), bytes);
    std::FILE* file = std::fopen(dir.file("kurve.dat").c_str(), "r");
    if (file == nullptr) return CurveReadResult{};
    curveT.clear();
    curveZ.clear();
    const CurveReadResult r = readCurveSamples(file);
    std::fclose(file);
    return r;
}

class QuotedWords : public testing::TestWithParam<WordCase> {};

// The message names the offending text whole, also where the scan had
// already taken the start of it.
TEST_P(QuotedWords, NameTheTextWhereTheScanStopped)
{
    const WordCase& c = GetParam();
    const CurveReadResult r = readWord(c.bytes);
    EXPECT_EQ(r.status, CurveReadResult::notANumber);
    EXPECT_EQ(r.detail, c.quoted);
    EXPECT_EQ(curveT.size(), c.samples);
    EXPECT_EQ(curveZ.size(), c.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, QuotedWords,
    testing::Values(
        WordCase{"WordAtTheStart", "Zeit Hoehe\n0 0\n", "Zeit", 0},
        WordCase{"CommentInTheMiddle", "0 0\n1 0.1 # oben\n", "#", 2},
        WordCase{"LonePointAfterWhiteSpace", "0 0\n0\n. 3 ", ".", 1},
        WordCase{"HexPrefixWithoutDigits", "0 0x z\n", "0x", 0},
        WordCase{"SignWithoutDigits", "0 0\n1 -x\n", "-x", 1},
        WordCase{"SignGluedToANumber", "0 0\n1 2-\n", "-", 2},
        WordCase{"StartOfInfinity", "0 0 in 1\n", "in", 1},
        WordCase{"Latin1Word", "H\xF6he 0\n", "H?he", 0},
        WordCase{"LongWordIsCutAt40Bytes", "0 " + std::string(60, 'x') + "\n", std::string(40, 'x'), 0}),
    [](const testing::TestParamInfo<WordCase>& p) { return std::string(p.param.name); });

struct WordLineCase {
    const char* name;
    std::string bytes;
    long line;  // the line the word starts on
    std::string quoted;
};

class WordLines : public testing::TestWithParam<WordLineCase> {};

// Lines are counted from 1 by the line feeds before the word; every other
// white space, a CR alone among it, leaves the line as it is.
TEST_P(WordLines, NameTheLineTheWordStartsOn)
{
    const WordLineCase& c = GetParam();
    const CurveReadResult r = readWord(c.bytes);
    EXPECT_EQ(r.status, CurveReadResult::notANumber);
    EXPECT_EQ(r.line, c.line) << "quoted \"" << r.detail << "\"";
    EXPECT_EQ(r.detail, c.quoted);
}

INSTANTIATE_TEST_SUITE_P(
    Curves, WordLines,
    testing::Values(
        WordLineCase{"FirstLine", "Zeit Hoehe\n0 0\n", 1, "Zeit"},
        WordLineCase{"AfterABlankLine", "0 0\n1 0.1\n\n# Ende\n", 4, "#"},
        WordLineCase{"SecondOfAPairOnItsOwnLine", "0 0\n1\nx\n", 3, "x"},
        WordLineCase{"AfterLeadingBlankLines", "\n\n\n\n\n0 0 abc\n", 6, "abc"},
        WordLineCase{"CrLfLineEnds", "0 0\r\n1 0.1\r\n2 zwei\r\n", 3, "zwei"},
        WordLineCase{"CrAloneEndsNoLine", "0 0\r1 0.1\rx 2\n", 1, "x"},
        WordLineCase{"OtherWhiteSpaceEndsNoLine", "0\t0\v1\f0.1 \n y", 2, "y"},
        WordLineCase{"SignGluedToANumberAtTheLineEnd", "0 0\n1 2-\n3 3\n", 2, "-"},
        WordLineCase{"ScanThatTookTheStartOfTheWord", "0 0\n\n1 0x\n", 3, "0x"}),
    [](const testing::TestParamInfo<WordLineCase>& p) { return std::string(p.param.name); });

TEST(ControlCurve, WordMessageNamesTheLine)
{
    TempDir dir;
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n\n# Ende\n");
    const std::string path = dir.file("kurve.dat");
    const FailedRead f = readFailing(path);
    EXPECT_EQ(f.result.status, CurveReadResult::notANumber);
    EXPECT_EQ(f.result.line, 4);
    EXPECT_EQ(f.out, "# Lese die Steuerkurve... " + path + "\nFehler beim Lesen von " + path +
                         ", Zeile 4: keine Zahl: \"#\"\n");
}
