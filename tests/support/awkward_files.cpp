/*
 * Supplies one shared, read-only list of named streakline files, held as bytes in memory. Small
 * helpers put together the contents that a plain literal cannot express well, such as embedded NUL
 * bytes and long repetitions. The list is built once, on the first call, and later calls return
 * the same object, so references into it stay valid while the tests run.
 */
#include "awkward_files.h"

namespace testsupport {

namespace {

const std::string HEADER = "# a 0.1 b -2.0\n";

// A literal's bytes, NUL bytes among them.
template <size_t N>
std::string bytesOf(const char (&literal)[N])
{
    // N counts the literal's closing NUL, so N - 1 leaves that one out and keeps those inside.
    // Building the string from the pointer alone would end NulBytes after its first line, "1 2 3
    // 4\n".
    return std::string(literal, N - 1);
}

// Zero or fewer times gives an empty string.
std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

}  // namespace

// The entries use HEADER, which is constructed during start-up, so the first call must not come
// from another source file's static initialiser that may run earlier.
const std::vector<AwkwardFile>& awkwardFiles()
{
    static const std::vector<AwkwardFile> files{
        AwkwardFile{"CrlfLineEnds", "# a 0.1 b -2.0\r\n1 2 3 4\r\n5 6 7 8\r\n\r\n9 8 7 6\r\n\r\n\r\n1 1 1 1\r\n"},
        AwkwardFile{"BlankRunsEverywhere", HEADER + "\n\n\n1 2 3 4\n\n2 3 4 5\n\n\n\n\n3 4 5 6\n\n\n4 5 6 7\n\n\n\n"},
        AwkwardFile{"BlankLineRightAfterTheHeader", HEADER + "\n1 2 3 4\n\n2 3 4 5\n"},
        AwkwardFile{"MixedLineEndsInOneRun", HEADER + "1 2 3 4\n\r\n\n\r\n5 6 7 8\r\n\n9 9 9 9\n"},
        AwkwardFile{"FewerNumbersAfterTheCut", HEADER + "1 2 3 4\n5\n6 7\n\n8 9 10\nx\n11 12 13 14\n15\n"},
        AwkwardFile{"LinesWithoutNumbersAcrossFrames",
                    HEADER + "1.5 -2.5 3.5 0.25\n" + repeated("kein Wert\n", 6) + "\n\n" + repeated("#\n", 5) +
                        "\n\n\n" + repeated(" \n", 4) + "7 8\n" + repeated("-\n", 3)},
        AwkwardFile{"FirstLinesLackNumbers", HEADER + "x\n\n3\n4 5\n\n\n6 7 8\n9 10 11 12\n"},
        AwkwardFile{"LongLine", HEADER + "1 2 3 4\n0.25 0.5 0.75 1.25" + repeated(" 9.875", 40) + "\n" +
                                    "1." + std::string(150, '3') + "e-2 2 3 4\n\n5 5 5 5\n"},
        AwkwardFile{"LastLineWithoutLf", HEADER + "1 2 3 4\n\n5 6 7 8\n9 9 9 9"},
        AwkwardFile{"LastLineWithoutLfAfterASeparator", HEADER + "1 2 3 4\n\n\n9 9 9"},
        AwkwardFile{"CrAsTheLastByte", HEADER + "1 2 3 4\n\n\r"},
        AwkwardFile{"CrLineAtTheEndAfterText", HEADER + "1 2 3 4\r\n5 6 7 8\r"},
        AwkwardFile{"CrInsideLines", HEADER + "1 2\r3 4\n\r\r\n\r5 6 7 8\n\r\n"},
        AwkwardFile{"NulBytes", HEADER + bytesOf("1 2 3 4\n\0\n5 6\0 7 8\n\0 9 9 9 9\n\n\0\n")},
        AwkwardFile{"OnlyBlankLines", HEADER + "\n\n\n\n\n\n"},
        AwkwardFile{"OnlyWhiteSpaceLines", HEADER + " \n\t\n\v \f\n  \r\n"},
        AwkwardFile{"HeaderOnly", HEADER},
        AwkwardFile{"HeaderWithoutLf", "# a 0.1 b -2.0"},
        AwkwardFile{"Empty", ""},
        AwkwardFile{"SignedZerosAndNoValues",
                    HEADER + "1 1 1 0.0\n1 1 1 -0.0\n\n1 1 1 -1\n1 1 1 nan\n1 1 1 -0.0\n\n\n1 1 1 0.0\n2 2 2 -1.5\n"},
        AwkwardFile{"NegativeZeroFirst", HEADER + "1 1 1 -0.0\n\n1 1 1 0.0\n1 1 1 1e20\n1 1 1 5e19\n"},
        AwkwardFile{"NumbersTheCLibraryReads", HEADER + "+1 0x1p3 inf 1e400\n1e 2 3 4\nnan(12) 1 2 3\n-1 -2 -3 -4\n"}};
    return files;
}

}  // namespace testsupport
