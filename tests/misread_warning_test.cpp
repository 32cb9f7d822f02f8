// Data lines that give fewer than four numbers are read as the C library
// reads them, and after reading one warning on standard error names how
// many there were and the first of them; standard output stays as it is.
#include <gtest/gtest.h>

#include <string>

#include "data/streakline_reader.h"
#include "process.h"
#include "store_model.h"

using testsupport::RunResult;
using testsupport::TempDir;

namespace {

// The reader as a process of its own, and what it must print on standard
// output, worked out without it.
struct Load {
    RunResult run;
    std::string expectedOut;
};

// Writes the bytes to a file in a temporary directory of its own and runs the loader on it. The
// child runs inside the return expression, so the directory is still there; it is removed only
// when dir goes out of scope.
Load loadAsAProcess(const std::string& bytes)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    testsupport::writeFile(path, bytes);
    return {testsupport::runProcess({QUIRLWERK_LOADER, path}), testsupport::expectedMessages(bytes, path)};
}

struct MisreadCase {
    const char* name;
    std::string bytes;
    // Compared whole, so an empty string demands that nothing at all is written there.
    std::string warning;  // all of standard error
};

class MisreadFiles : public testing::TestWithParam<MisreadCase> {};

TEST_P(MisreadFiles, WarnOnceOnStandardErrorAndReadAsBefore)
{
    const Load l = loadAsAProcess(GetParam().bytes);
    // The exit status means something only if the process ended by itself, so this check stops the
    // test first.
    ASSERT_TRUE(l.run.exited);
    EXPECT_EQ(l.run.exitStatus, 0);
    EXPECT_EQ(l.run.out, l.expectedOut);
    EXPECT_EQ(l.run.err, GetParam().warning);
}

const std::string HEADER = "# dt: 0.05 T: -2\n";
const std::string ONE = "# Warnung: Zeile ";
// Follows the count of lines. The literal is split after \xFC because the b and e behind it are
// hex digits and would be taken into the escape.
const std::string MANY_TAIL =
    " Zeilen enthalten weniger als vier lesbare Zahlen und \xFC" "bernehmen die fehlenden vom Punkt davor; die erste ist "
    "Zeile ";
const std::string ONE_TAIL =
    " enth\xE4lt weniger als vier lesbare Zahlen und \xFC" "bernimmt die fehlenden vom Punkt davor: ";

// Through one pipe for both streams, as a log file gets them, the warning
// comes after everything the reading printed on standard output.
TEST(MisreadWarning, FollowsTheReadersLinesInOnePipe)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    const std::string bytes = HEADER + "1 2 3 4\n1.0D-02 2 3 4\n";
    testsupport::writeFile(path, bytes);
    // The loader and the path go in as $0 and $1, so the shell never parses their text, and exec
    // leaves the loader's own exit as the one seen.
    const RunResult r = testsupport::runProcess({"sh", "-c", "exec \"$0\" \"$1\" 2>&1", QUIRLWERK_LOADER, path});
    ASSERT_TRUE(r.exited) << r.err;
    // C stdio buffers standard output in full on a pipe but not standard error, so a warning
    // written without a flush before it would come out first.
    EXPECT_EQ(r.out, testsupport::expectedMessages(bytes, path) +
                         "# Warnung: Zeile 3 enth\xE4lt weniger als vier lesbare Zahlen und \xFC" "bernimmt die "
                         "fehlenden vom Punkt davor: \"1.0D-02 2 3 4\"\n");
}

// What counts is whether four numbers can be read: "1 2 3m 4" stops at the m with three, while "1
// 2 3 4x" has its four and is not reported. A line of blanks and tabs is not empty, so it is a
// data line with no numbers.
INSTANTIATE_TEST_SUITE_P(
    Lines, MisreadFiles,
    testing::Values(
        MisreadCase{"FortranDExponents",
                    HEADER + "1.0D-02 2.0D-02 3.0D-02 4.0D-02\n\n1.5D-02 2.5D-02 3.5D-02 4.5D-02\n",
                    "# Warnung: 2" + MANY_TAIL + "2: \"1.0D-02 2.0D-02 3.0D-02 4.0D-02\"\n"},
        MisreadCase{"DecimalCommas", HEADER + "0.5 0.5 0.5 0.5\n\n\n0,5 0,25 0,125 1,5\r\n",
                    ONE + "5" + ONE_TAIL + "\"0,5 0,25 0,125 1,5\"\n"},
        MisreadCase{"TextGluedToANumber", HEADER + "1 2 3 4\n1 2 3 4\n1 2 3m 4\n5 6 7 8\n1 2 3 4x\n",
                    ONE + "4" + ONE_TAIL + "\"1 2 3m 4\"\n"},
        MisreadCase{"LineOfBlanksAndTabsShownSafely", HEADER + "1 2 3 4\n \t \n",
                    ONE + "3" + ONE_TAIL + "\" \\x09 \"\n"},
        MisreadCase{"LongLineCutShort",
                    HEADER + "1 2 3 4\n" + std::string(100, 'x') + " 1 2 3 4\n7 8 9\n",
                    "# Warnung: 2" + MANY_TAIL + "3: \"" + std::string(57, 'x') + "...\"\n"},
        MisreadCase{"CleanFileNoWarning", HEADER + "1 2 3 4\n\n1e-3 -2.5E+01 .5 -0\n\n\n5 6 7 8 9 text\n", ""},
        MisreadCase{"BlankLinesAreNoDataLines", HEADER + "\n\n\n1 2 3 4\r\n\r\n", ""}),
    [](const testing::TestParamInfo<MisreadCase>& p) { return std::string(p.param.name); });

struct QuoteCase {
    const char* name;
    std::string text;
    // May exceed text.size() when only the beginning was kept: 10 bytes of 5000 still end in
    // "...".
    uint64_t length;  // of the whole text
    std::string quoted;
};

class QuotedTexts : public testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedTexts, AreSafeAndShort)
{
    const std::string quoted = quotedLineText(GetParam().text, GetParam().length);
    EXPECT_EQ(quoted, GetParam().quoted);
    EXPECT_LE(quoted.size(), QUOTED_TEXT_LONGEST);
}

// A cut text keeps at most 57 characters before the "...", and an escape is never split. After 55
// letters a four-character escape would reach 59, so it is dropped whole; of 20 escapes 14 fit,
// which makes 56. The text with a zero byte is given its length, or it would end there.
INSTANTIATE_TEST_SUITE_P(
    Texts, QuotedTexts,
    testing::Values(
        QuoteCase{"PrintableAsItIs", "1,5 2;5 #x ~", 12, "1,5 2;5 #x ~"},
        QuoteCase{"OtherBytesAsHex", std::string("a\tb\0c\x7F\xFC\x1B[2J", 11), 11, "a\\x09b\\x00c\\x7F\\xFC\\x1B[2J"},
        QuoteCase{"BackslashDoubled", "C:\\n", 4, "C:\\\\n"},
        QuoteCase{"SixtyCharactersWhole", std::string(60, 'a'), 60, std::string(60, 'a')},
        QuoteCase{"SixtyOneCut", std::string(61, 'a'), 61, std::string(57, 'a') + "..."},
        QuoteCase{"CutBeforeAnEscape", std::string(55, 'a') + "\x01" + "bbbbbbb", 63, std::string(55, 'a') + "..."},
        QuoteCase{"EscapesMakeItLong", std::string(20, '\x01'), 20, std::string("\\x01") + "\\x01\\x01\\x01\\x01"
                  "\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01..."},
        QuoteCase{"KeptBeginningOfALongerText", std::string(10, 'a'), 5000, std::string(10, 'a') + "..."}),
    [](const testing::TestParamInfo<QuoteCase>& p) { return std::string(p.param.name); });

}  // namespace
