// --column N in the reader: a point's value is the N-th number of its line.
// The model: reading a file with --column N gives the store, limits and
// misread lines that the standard reading (the fourth number) gives of the
// same file with its N-th numbers moved into the fourth place, and, on
// lines that stop short of N numbers, with the scan made to stop after z.
// On one thread and on several, cut into pieces of a few bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "data/streakline_reader.h"
#include "store_reset.h"
#include "store_snapshot.h"

using namespace testsupport;

namespace {

// Lines of all kinds of lengths: numbers the fast scan takes and numbers it
// leaves to the C library ('+', hex, a dangling exponent, nan), words that
// stop the scan before and after the value's column, blank lines, empty
// frames, a first line without its value.
const std::string FILE_TEXT =
    "# dt: 0.05 T: -2\n"
    "0.01 0.02\n"
    "0.01 0.02 0.03 1.5 2.5 3.5 4.5 5.5 6.5\n"
    "0.01 0.02 0.04 -1 7 0 8 -1 -2\n"
    "0.02 0.02 0.05 2 3\n"
    "\n"
    "0.03 0.01 0.05 4 x 9 9 9 9\n"
    "0.03 0.01 nan 4 5 6 7 8 1e-7\n"
    "+0.5 0x1p-3 1e3 2 -1.5 1e-300 1e300 4 +0x10\n"
    "\n"
    "\n"
    "0.04 0.04 0.04\n"
    "word 1 2 3 4 5 6 7 8 9\n"
    "0.05 0.05 0.05 1 2 3 4 5 6 7 8 9\n"
    "\n"
    "\n"
    "\n"
    "0.06 0.06 0.06 0.25 1e 0.75 12 -0 0.125\n"
    "0.06 0.06 0.06 0.25 0.5 0.75 nan 2e2 3e3\n"
    "\n"
    "\n";

// Whether the word is one number as "%lf" reads it, consumed whole.
bool isNumber(const std::string& word)
{
    double v;
    int used = 0;
    return std::sscanf(word.c_str(), "%lf%n", &v, &used) == 1 && used == static_cast<int>(word.size());
}

std::vector<std::string> wordsOf(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

struct Moved {
    std::string bytes;      // the file with the N-th numbers in the fourth place
    ShortLines misread;   // the lines short of N numbers, as the warning counts them
};

// FILE_TEXT for the standard reading: each data line as x, y, z and its
// N-th number, the numbers it has of these; where it has fewer than N, a
// word after the first three numbers at most, so that the value (and what
// else is missing) is taken from the line before.
Moved movedColumn(const std::string& bytes, int column)
{
    Moved m;
    m.misread.column = column;
    std::istringstream in(bytes);
    std::string line;
    std::getline(in, line);
    m.bytes = line + "\n";
    for (uint64_t number = 2; std::getline(in, line); ++number) {
        if (line.empty()) {
            m.bytes += "\n";
            continue;
        }
        const std::vector<std::string> words = wordsOf(line);
        size_t numbers = 0;
        while (numbers < words.size() && isNumber(words[numbers])) ++numbers;
        std::string moved;
        for (size_t k = 0; k < std::min<size_t>(numbers, 3); ++k) moved += words[k] + " ";
        if (numbers >= static_cast<size_t>(column)) {
            moved += words[column - 1];
        } else {
            moved += "short";
            if (m.misread.count++ == 0) {
                m.misread.firstLine = number;
                m.misread.firstText = line;
                m.misread.firstLength = line.size();
            }
        }
        m.bytes += moved + "\n";
    }
    return m;
}

// The reader on several threads, in pieces of a few bytes.
void readInPieces()
{
    StreakReadOptions o = defaultReadOptions();
    o.threads = 4;
    o.pieceBytes = 7;
    o.blockBytes = 5;
    o.diagnostics = nullptr;
    const ReadOutcome r = readStreaklinesWith(o);
    if (!r.ok()) printReadFailure(r);
}

void readOnOneThread()
{
    StreakReadOptions o = defaultReadOptions();
    o.threads = 1;
    o.diagnostics = nullptr;
    const ReadOutcome r = readStreaklinesWith(o);
    if (!r.ok()) printReadFailure(r);
}

class ValueColumn : public testing::Test {
protected:
    void TearDown() override
    {
        valueColumn = 4;
        clearFrameStore();
    }
};

}  // namespace

TEST_F(ValueColumn, IsTheStandardReadingOfTheFileWithThatColumnMovedToTheFourth)
{
    for (const int column : {4, 5, 6, 9, 12}) {
        const Moved moved = movedColumn(FILE_TEXT, column);
        valueColumn = 4;
        const ReadResult expected = readStreaklineBytes(moved.bytes, readOnOneThread);
        ASSERT_TRUE(expected.store.arraysAgree);
        valueColumn = column;
        for (auto reader : {readOnOneThread, readInPieces}) {
            const std::string how = "--column " + std::to_string(column) +
                                    (reader == readInPieces ? " on 4 threads in pieces of 7 bytes" : " on one thread");
            const ReadResult got = readStreaklineBytes(FILE_TEXT, reader);
            EXPECT_EQ(compareStores(expected.store, got.store), "") << how;
            // The limits line of that column, and the other lines as ever.
            EXPECT_EQ(got.out, expected.out) << how;
            EXPECT_EQ(shortLines.count, moved.misread.count) << how;
            EXPECT_EQ(shortLines.firstLine, moved.misread.firstLine) << how;
            EXPECT_EQ(shortLines.firstText, moved.misread.firstText) << how;
            EXPECT_EQ(shortLines.column, column) << how;
        }
    }
}

// The model's own check: the columns do differ, so the comparison above
// can tell them apart.
TEST_F(ValueColumn, OtherColumnsGiveOtherValuesAndLimits)
{
    valueColumn = 5;
    const ReadResult five = readStreaklineBytes(FILE_TEXT);
    valueColumn = 6;
    const ReadResult six = readStreaklineBytes(FILE_TEXT);
    valueColumn = 4;
    const ReadResult four = readStreaklineBytes(FILE_TEXT);
    EXPECT_NE(compareStores(four.store, five.store), "");
    EXPECT_NE(compareStores(five.store, six.store), "");
    // 5th numbers: 2.5 7 3 5 -1.5 2 1 0.5 (and 1e, read as 1): from -1.5 to 7.
    EXPECT_NE(five.out.find("# Limits von |grad(Phi)*v|: -1.500000 bis 7.000000\n"), std::string::npos) << five.out;
}
