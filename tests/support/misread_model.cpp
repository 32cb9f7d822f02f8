/*
 * Works out which data lines sscanf cannot fill with four numbers, and puts the difference from
 * what a reader reported into words. The lines come from lineTexts, so they are split as for the
 * expected store.
 */
#include "misread_model.h"

#include <cstdio>

#include "store_model.h"

namespace testsupport {

ShortLines expectedMisreads(const std::string& bytes)
{
    const std::vector<std::string> lines = lineTexts(bytes);
    ShortLines m;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Blank lines separate streaks and frames, so they are not misread. A line of spaces only
        // is not empty: sscanf returns EOF for it, and it counts.
        if (lines[i].empty()) continue;
        double x, y, z, v;
        const int filled = std::sscanf(lines[i].c_str(), "%lf %lf %lf %lf", &x, &y, &z, &v);
        if (filled == 4) continue;
        if (m.count++ == 0) {
            m.firstLine = i + 1;  // the header is line 1
            m.firstText = lines[i].substr(0, LINE_TEXT_KEPT);
            m.firstLength = lines[i].size();
        }
    }
    return m;
}

std::string compareMisreads(const ShortLines& e, const ShortLines& a)
{
    auto describe = [](const ShortLines& m) {
        return std::to_string(m.count) + " lines, the first line " + std::to_string(m.firstLine) + " of " +
               std::to_string(m.firstLength) + " bytes beginning \"" + quotedLineText(m.firstText, m.firstLength) +
               "\"";
    };
    // With no misread lines on either side, the other fields are not compared.
    if (e.count == a.count && (e.count == 0 || (e.firstLine == a.firstLine && e.firstText == a.firstText &&
                                                e.firstLength == a.firstLength)))
        return "";
    return "misread " + describe(a) + " instead of " + describe(e);
}

}  // namespace testsupport
