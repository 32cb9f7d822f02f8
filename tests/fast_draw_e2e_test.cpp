// The real programs and big frames: the hint on standard error that names
// --fast-draw, after everything reading printed, for files whose largest
// frame holds more than 50 000 points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "viewer_run.h"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// frames of the given point counts, streaks of up to 500 points.
std::string framesOf(const std::vector<int>& counts)
{
    std::ostringstream s;
    s << "# dt: 0.1 T: -2\n";
    for (int n : counts) {
        for (int i = 0; i < n; ++i) {
            if (i > 0 && i % 500 == 0) s << "\n";
            s << 0.0001 * (i % 500) << " " << 0.0001 * (i / 500 % 400) << " 0 " << (i % 97 == 0 ? -1 : i % 7) << "\n";
        }
        s << "\n\n";
    }
    return s.str();
}

const char HINT[] = "# Hinweis: der gr\xF6\xDF" "te Frame hat ";

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct HintCase {
    const char* name;
    std::vector<int> frames;  // points in each
    bool hinted;
};

const HintCase HINT_CASES[] = {
    {"a frame of 50 001 points", {50001}, true},
    {"a frame of exactly 50 000 points", {50000}, false},
    {"more points in all, at most 50 000 a frame", {30000, 50000, 30000}, false},
    {"the largest frame after small ones", {10, 60000, 10}, true},
};

void PrintTo(const HintCase& c, std::ostream* out) { *out << c.name; }

class FastDrawHint : public testing::TestWithParam<HintCase> {
protected:
    void SetUp() override
    {
        writeFile(dir_.file("streaks.dat"), framesOf(GetParam().frames));
        writeFile(dir_.file("kurve.dat"), "0 0\n1 0.01\n");
    }

    // What the viewer prints until its window has shown a picture, both
    // streams into one (as on a console) or standard error alone.
    std::string viewerSays(bool bothStreams, const std::vector<std::string>& options = {})
    {
        std::vector<std::string> arguments{"streaks.dat"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const std::vector<std::string> merged{"sh", "-c", "exec \"$0\" \"$@\" 2>&1"};
        ViewerRun viewer(dir_.path(), arguments, {}, bothStreams ? merged : std::vector<std::string>{});
        EXPECT_FALSE(viewer.window().empty()) << viewer.process().err();
        EXPECT_TRUE(viewer.frames().awaitSwaps(1)) << viewer.frames().describe();
        runOnDisplay(viewer.x(), {"xdotool", "key", "--window", viewer.window(), "q"});
        const RunResult end = viewer.process().wait(60s);
        EXPECT_TRUE(end.exited && end.exitStatus == 0) << end.err;
        return bothStreams ? end.out : end.err;
    }

    TempDir dir_;
};

}  // namespace

TEST_P(FastDrawHint, OneLineAfterWhatReadingPrintedWhenTheLargestFrameHasMoreThan50000Points)
{
    const std::vector<std::string> lines = linesOf(viewerSays(true));
    size_t hints = 0, hintAt = 0;
    for (size_t k = 0; k < lines.size(); ++k)
        if (lines[k].rfind(HINT, 0) == 0) ++hints, hintAt = k;
    ASSERT_EQ(hints, GetParam().hinted ? 1u : 0u) << testing::PrintToString(lines);
    if (!GetParam().hinted) return;
    // Last, after the limits, "# ...fertig" and the control curve's lines.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(hintAt, lines.size() - 1) << testing::PrintToString(lines);
    EXPECT_EQ(lines[hintAt - 3], "# ...fertig");
    EXPECT_EQ(lines[hintAt - 1], "# 2 Steuerkurven-St\xFCtzpunkte");
    const std::string& hint = lines[hintAt];
    int largest = 0;
    for (int n : GetParam().frames) largest = std::max(largest, n);
    EXPECT_NE(hint.find(std::to_string(largest) + " Punkte"), std::string::npos) << hint;
    EXPECT_NE(hint.find("--fast-draw"), std::string::npos) << hint;
    // On standard error, and there alone.
    EXPECT_EQ(linesOf(viewerSays(false)), std::vector<std::string>{hint});
}

INSTANTIATE_TEST_SUITE_P(Files, FastDrawHint, testing::ValuesIn(HINT_CASES), [](const auto& p) {
    std::string name;
    for (const char* c = p.param.name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    return name;
});

TEST(FastDrawHintExport, TheExporterHintsAsWell)
{
    TempDir dir;
    writeFile(dir.file("streaks.dat"), framesOf({50001}));
    writeFile(dir.file("kurve.dat"), "0 0\n1 0.01\n");
    RunOptions o;
    o.workingDirectory = dir.path();
    o.environment = {"DISPLAY="};
    const RunResult r = runProcess({QUIRLWERK_EXPORT_BINARY, "streaks.dat", "out"}, o);
    ASSERT_TRUE(r.exited && r.exitStatus == 0) << r.err;
    EXPECT_NE(r.err.find(std::string(HINT) + "50001 Punkte"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Hinweis"), std::string::npos) << r.out;
}
