// The fast number scan against sscanf "%lf %lf %lf %lf" line by line: where
// it reads a line at all, it must read the same count of numbers, the same
// bits (so -0 and NaN count) and stop where sscanf stops; and it must read
// every plain decimal a simulation writes, or it would be no faster.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "data/number_scan.h"
#include "store_snapshot.h"
#include "streakline_generator.h"

using testsupport::bitsOf;
using testsupport::StreaklineGenerator;

namespace {

struct Scan {
    int count;      // numbers read; -1: left to the C library
    double v[4];
    long consumed;  // bytes up to where the scan stopped
};

// The fast scan of text, from a heap block that ends with it, so that a read
// past the end is seen by AddressSanitizer; with followedByLines, the text
// is followed by an LF and further lines, as in a file.
Scan fastScan(const std::string& text, bool followedByLines = false)
{
    const std::string bytes = followedByLines ? text + "\n1.5 2.5 3.5 4.5\n-0.25 0.125 1e-3 7\n8 9 10 11\n" : text;
    std::unique_ptr<char[]> block(new char[bytes.size() + 1]);
    char* first = block.get() + 1;  // bytes.size() bytes, none after them
    std::memcpy(first, bytes.data(), bytes.size());
    Scan s{};
    const char* stop = nullptr;
    s.count = numberscan::scanLineNumbers(first, first + bytes.size(), s.v, &stop);
    s.consumed = stop != nullptr ? stop - first : -1;
    return s;
}

// sscanf on the line's text: the bytes before its first LF.
Scan cScan(const std::string& line)
{
    const std::string text = line.substr(0, line.find('\n'));
    Scan s{};
    int n = -1;
    const int r = std::sscanf(text.c_str(), "%lf %lf %lf %lf%n", &s.v[0], &s.v[1], &s.v[2], &s.v[3], &n);
    s.count = r < 0 ? 0 : r;
    s.consumed = n;
    return s;
}

// Empty when the fast scan of the line agrees with sscanf or leaves it.
std::string disagreement(const std::string& line, bool followedByLines)
{
    const Scan fast = fastScan(line, followedByLines);
    if (fast.count < 0) return "";
    const Scan c = cScan(line);
    std::string why;
    if (fast.count != c.count) why = "count " + std::to_string(fast.count) + " instead of " + std::to_string(c.count);
    for (int i = 0; why.empty() && i < fast.count; ++i)
        if (bitsOf(fast.v[i]) != bitsOf(c.v[i])) {
            char text[120];
            std::snprintf(text, sizeof text, "number %d: %.17g (%016llx) instead of %.17g (%016llx)", i, fast.v[i],
                          static_cast<unsigned long long>(bitsOf(fast.v[i])), c.v[i],
                          static_cast<unsigned long long>(bitsOf(c.v[i])));
            why = text;
        }
    if (why.empty() && c.count == 4 && fast.consumed != c.consumed)
        why = "stopped after " + std::to_string(fast.consumed) + " bytes instead of " + std::to_string(c.consumed);
    return why;
}

// Both: the line at the end of the bytes, and followed by more lines.
std::string disagreement(const std::string& line)
{
    const std::string alone = disagreement(line, false);
    return !alone.empty() ? "alone: " + alone : disagreement(line.substr(0, line.find('\n')), true);
}

constexpr uint64_t SEED = 7151;

}  // namespace

TEST(NumberScan, RandomLinesAgreeWithSscanfWhereverTheyAreRead)
{
    StreaklineGenerator g(SEED);
    for (int i = 0; i < 200000; ++i) {
        const std::string line = g.lineText();
        ASSERT_EQ(disagreement(line), "") << "line " << i << ": \"" << line << "\"";
    }
}

TEST(NumberScan, EachFieldAloneAndAmongOthersAgreesWithSscanf)
{
    StreaklineGenerator g(SEED + 1);
    for (int i = 0; i < 200000; ++i) {
        const std::string f = g.trickyField();
        for (const std::string& line : {f, f + "\n", "1 " + f + " 3 4", "1 2 3 " + f, "1 2 3 " + f + " 5", " " + f + "\t"}) {
            ASSERT_EQ(disagreement(line), "") << "field " << i << ": \"" << line << "\"";
        }
    }
}

TEST(NumberScan, ReadsEveryPlainDecimalASimulationWrites)
{
    // Fields as printf writes finite doubles must not go to the slow path.
    StreaklineGenerator g(SEED + 2);
    auto finite = [&g] {
        std::string f;
        do f = g.wellFormedNumber();
        while (!std::isfinite(std::strtod(f.c_str(), nullptr)));
        return f;
    };
    for (int i = 0; i < 200000; ++i) {
        const std::string line = finite() + " " + finite() + " " + finite() + " " + finite();
        ASSERT_EQ(fastScan(line, true).count, 4) << "\"" << line << "\" left to the C library";
        ASSERT_EQ(disagreement(line), "") << "\"" << line << "\"";
    }
}

// Lines cut short at every length, ending with the bytes.
TEST(NumberScan, LinesEndingWithTheBytesAgreeAtEveryLength)
{
    const std::string lines[] = {"-1.234567e-02 1.234567e-02 -9.999999e+00 1.000000e+00",
                                 "1.5 2.25 -3.125 4e-3", "12345678901234567890 1 2 3", "1e 2e+ 3e- 4"};
    for (const std::string& line : lines)
        for (size_t n = 0; n <= line.size(); ++n)
            ASSERT_EQ(disagreement(line.substr(0, n)), "") << "\"" << line.substr(0, n) << "\"";
}

// Lines whose fourth field the fast scan could take for less or more than
// sscanf does: text glued right after a number in the shapes simulations
// write ("%.6e", a short decimal, a long run of digits), hex, and a
// dangling exponent.  Each is read as sscanf reads it, or left to it;
// the expected value and stop are sscanf's, written out.
struct NamedLine {
    const char* name;
    std::string line;
    double fourth;  // the fourth number sscanf reads
    long consumed;  // bytes sscanf takes for the four
};

TEST(NumberScan, NamedLinesReadAsSscanfReadsThem)
{
    const NamedLine lines[] = {
        {"HexFourthFieldReadsEight", "1 2 3 0x1p3", 8.0, 11},
        {"HexWithoutExponentReadsSixteen", "1 2 3 0x10", 16.0, 10},
        {"HexFirstFieldDoesNotStopTheLine", "0x1p3 2 3 4", 4.0, 11},
        {"DanglingExponentStopsAfterTheE", "1 2 3 1e", 1.0, 8},
        {"DanglingSignedExponentStopsAfterTheSign", "1 2 3 1e+", 1.0, 9},
        {"SixDigitExponentialGluedToALetter", "1 2 3 1.000000e+00x", 1.0, 18},
        {"SixDigitExponentialGluedToADigit", "1 2 3 1.000000e+001", 10.0, 19},
        {"NegativeSixDigitExponentialGluedToADigit", "1 2 3 -2.500000e-011", -2.5e-11, 20},
        {"ShortDecimalGluedToAComma", "1 2 3 0.5,", 0.5, 9},
        {"ShortDecimalGluedToASecondPoint", "1 2 3 1.5.5", 1.5, 9},
        {"LongDigitsGluedToALetter", "1 2 3 12345678901234567890123x", 12345678901234567890123.0, 29},
        {"LongDigitsGluedToADanglingExponent", "1 2 3 1234567890123456789012e", 1234567890123456789012.0, 29},
    };
    for (const NamedLine& l : lines) {
        const Scan c = cScan(l.line);
        ASSERT_EQ(c.count, 4) << l.name;
        ASSERT_EQ(bitsOf(c.v[3]), bitsOf(l.fourth)) << l.name << ": sscanf reads " << c.v[3] << ", not " << l.fourth;
        ASSERT_EQ(c.consumed, l.consumed) << l.name << ": sscanf stops elsewhere";
        EXPECT_EQ(disagreement(l.line), "") << l.name << ": \"" << l.line << "\"";
    }
}
