// Every data line of a streakline file becomes exactly one point, in file
// order, whatever its line ends, its length and the blank lines around it.
// Generated files carry the number of each data line as its x, so that a
// point shows which line it came from; the data lines are counted twice,
// by the generator and by a plain pass over the bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "store_model.h"
#include "store_snapshot.h"

using namespace testsupport;

namespace {

struct GeneratedFile {
    std::string bytes;
    size_t dataLines = 0;
};

// Lengths at which a reader that works in buffers could cut a line.
const size_t LONG_LINES[] = {252, 253, 254, 255, 4095, 4096, 4097, 65535, 65536, 65537};

std::string pick(std::mt19937& rng, std::initializer_list<const char*> choices)
{
    return *(choices.begin() + rng() % choices.size());
}

// A data line for line number n: four numbers, then sometimes more columns,
// with blanks and tabs between them.
std::string dataText(std::mt19937& rng, size_t n, bool longLine)
{
    std::string text = pick(rng, {"", " ", "\t", "  "});
    const std::string fields[] = {std::to_string(n), std::to_string(n) + ".5", "-" + std::to_string(n % 100),
                                  std::to_string(static_cast<int>(n % 13) - 1) + ".0"};
    for (size_t i = 0; i < 4; ++i) text += (i ? pick(rng, {" ", "\t", "   ", " \t "}) : "") + fields[i];
    if (longLine) {
        const size_t length = LONG_LINES[rng() % std::size(LONG_LINES)];
        while (text.size() + 2 <= length) text += " 7";
        if (text.size() < length) text += " ";
    } else if (rng() % 4 == 0) {
        text += " 9.875 word 3e-3";
    }
    if (rng() % 8 == 0) text += pick(rng, {" ", "\t"});
    return text;
}

GeneratedFile generate(uint32_t seed, size_t points)
{
    std::mt19937 rng(seed);
    GeneratedFile f;
    f.bytes = "# dt 0.05 T -1.5" + pick(rng, {"\n", "\r\n"});
    for (size_t n = 0; n < points; ++n) {
        // A run of 0 to 5 blank lines, CRLF or LF each, before most lines.
        const int blanks = rng() % 3 == 0 ? static_cast<int>(rng() % 6) : 0;
        for (int b = 0; b < blanks; ++b) f.bytes += pick(rng, {"\n", "\r\n"});
        f.bytes += dataText(rng, n, rng() % 50 == 0);
        ++f.dataLines;
        const bool last = n + 1 == points;
        // The last line may end without LF, with a CR alone or with nothing.
        f.bytes += last ? pick(rng, {"\n", "\r\n", "", "\r", "\r\r\n"}) : pick(rng, {"\n", "\r\n", "\r\r\n"});
    }
    // Blank lines at the end, sometimes the last one without its LF.
    const int trailing = static_cast<int>(rng() % 4);
    for (int b = 0; b < trailing; ++b) f.bytes += pick(rng, {"\n", "\r\n"});
    if (rng() % 3 == 0 && !f.bytes.empty() && f.bytes.back() == '\n') f.bytes += "\r";
    return f;
}

// The data lines as a plain pass over the bytes counts them: the lines are
// split at LF, a CR before the LF or the end stripped, and every line after
// the header whose text is not empty is one.
size_t countDataLines(const std::string& bytes)
{
    size_t count = 0, line = 0;
    std::string text;
    for (size_t i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size();
        if (!end && bytes[i] != '\n') {
            text += bytes[i];
            continue;
        }
        if (end && text.empty()) break;  // nothing after the last LF
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (line > 0 && !text.empty()) ++count;
        ++line;
        text.clear();
    }
    return count;
}

// Empty when the store holds exactly the points 0, 1, 2 ... of the file, in
// order; else the first that is missing, repeated or out of place.
std::string pointsInLineOrder(const StoreSnapshot& store, size_t dataLines)
{
    size_t next = 0;
    for (size_t f = 0; f < store.frames.size(); ++f)
        for (const Point& p : store.frames[f]) {
            if (p.x != static_cast<double>(next))
                return "frame " + std::to_string(f) + ": point from line " + std::to_string(p.x) +
                       " where line " + std::to_string(next) + " belongs";
            ++next;
        }
    if (next != dataLines) return std::to_string(next) + " points for " + std::to_string(dataLines) + " data lines";
    return "";
}

void expectEveryLineOnce(const GeneratedFile& file)
{
    ASSERT_EQ(countDataLines(file.bytes), file.dataLines);
    const ReadResult r = readStreaklineBytes(file.bytes);
    EXPECT_EQ(invariantFault(r.store), "");
    EXPECT_EQ(pointsInLineOrder(r.store, file.dataLines), "");
    // Streak numbers and frames as the blank lines give them.
    EXPECT_EQ(compareStores(expectedStore(file.bytes), r.store), "");
}

}  // namespace

TEST(NothingLost, SmallFilesWithEveryKindOfLineEndAndBlankRun)
{
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        expectEveryLineOnce(generate(seed, 1 + seed % 40));
        if (HasFailure()) break;
    }
}

TEST(NothingLost, LargeFileCrossesEveryBufferBoundary)
{
    const GeneratedFile file = generate(4711, 60000);
    ASSERT_GT(file.bytes.size(), 2u << 20);
    expectEveryLineOnce(file);
}

TEST(NothingLost, PlainCountAgreesWithTheLineRules)
{
    // The counter itself, on files whose count is plain to see.
    EXPECT_EQ(countDataLines(""), 0u);
    EXPECT_EQ(countDataLines("header"), 0u);
    EXPECT_EQ(countDataLines("h\n1\n\n2"), 2u);
    EXPECT_EQ(countDataLines("h\r\n1\r\n\r\n\r\n2\r"), 2u);
    EXPECT_EQ(countDataLines("h\n\r\r\n \n\r"), 2u);  // "\r" and " " are text; the last "\r" is a blank line
    EXPECT_EQ(countDataLines("h\n1\r2\n"), 1u);        // a CR alone ends no line
    EXPECT_EQ(countDataLines(std::string("h\n\0\n", 4)), 1u);
}
