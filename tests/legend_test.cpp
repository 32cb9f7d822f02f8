// The values the colour legend marks: the scale's two ends and round values
// between them, written as short as reads well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/legend.h"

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
