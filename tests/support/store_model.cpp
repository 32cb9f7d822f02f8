#include "store_model.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace testsupport {

std::string escaped(const std::string& bytes, size_t limit)
{
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n') out += "\\n\n";
        else if (c >= 0x20 && c < 0x7F && c != '\\') out += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) out += "... (" + std::to_string(bytes.size()) + " bytes)";
    return out;
}

std::vector<std::string> lineTexts(const std::string& bytes)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < bytes.size()) {
        size_t end = bytes.find('\n', begin);
        if (end == std::string::npos) end = bytes.size();
        size_t textEnd = end;
        if (textEnd > begin && bytes[textEnd - 1] == '\r') --textEnd;
        lines.push_back(bytes.substr(begin, textEnd - begin));
        begin = end + 1;
    }
    return lines;
}

StoreSnapshot expectedStore(const std::string& bytes)
{
    const std::vector<std::string> lines = lineTexts(bytes);
    StoreSnapshot s;

    // The header's numbers; an empty file reads like an empty header.  The
    // formatted scan sees a text only up to its first NUL byte, as the reader's does.
    const std::string header = lines.empty() ? std::string() : lines[0];
    std::sscanf(header.c_str(), "%*s %*s %f %*s %f", &s.timeStep, &s.stirrerPeriod);
    s.stirrerPeriod = -s.stirrerPeriod;  // a NaN's sign flips as well

    // The numbers of the latest data line; before the first, position 0 and
    // the no-value mark.
    double x = 0.0, y = 0.0, z = 0.0, value = -1.0;
    int32_t streakNo = 1;
    bool afterBlank = false;
    s.frames.emplace_back();
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            ++streakNo;
            if (afterBlank) {
                s.frames.emplace_back();
                streakNo = 1;
            }
            afterBlank = true;
            continue;
        }
        afterBlank = false;
        std::sscanf(lines[i].c_str(), "%lf %lf %lf %lf", &x, &y, &z, &value);
        s.frames.back().push_back({streakNo, x, y, z, value});
    }
    s.frameCount = static_cast<int32_t>(s.frames.size()) - 1;

    // The limits over all values in file order; of equal values (0 and -0)
    // the first counts.
    s.valueMin = 1e20;
    s.valueMax = 0.0;
    s.valueMinPositive = HUGE_VAL;
    for (const auto& frame : s.frames)
        for (const Point& p : frame) {
            if (p.value < s.valueMin && p.value != -1.0) s.valueMin = p.value;
            if (p.value > s.valueMax) s.valueMax = p.value;
            if (p.value > 0.0 && p.value < s.valueMinPositive) s.valueMinPositive = p.value;
        }
    return s;
}

std::string expectedMessages(const std::string& bytes, const std::string& fileName)
{
    const StoreSnapshot s = expectedStore(bytes);
    char line[1024];  // a limit of 1e308 takes more than 300 digits
    std::string out = "# Lese die Streakline-Datei... " + fileName + "\n";
    std::snprintf(line, sizeof line, "T: %fs, dt: %fs\n", static_cast<double>(s.stirrerPeriod),
                  static_cast<double>(s.timeStep));
    out += line;
    std::snprintf(line, sizeof line, "# Limits von |grad(Phi)*v|: %f bis %f\n", s.valueMin, s.valueMax);
    out += line;
    return out + "# ...fertig\n";
}

std::string invariantFault(const StoreSnapshot& s)
{
    std::ostringstream d;
    if (!s.arraysAgree) return "the five arrays disagree in length, or do not hold frameCount + 1 frames";
    if (s.frames.size() != static_cast<size_t>(s.frameCount) + 1) {
        d << s.frames.size() << " frames for frameCount " << s.frameCount;
        return d.str();
    }
    // The smallest value below 1e20 other than -1.0, else 1e20; the largest
    // above 0.0, else 0.0.  A value that is not a number is neither.
    double smallest = 1e20, largest = 0.0, smallestPositive = HUGE_VAL;
    for (size_t f = 0; f < s.frames.size(); ++f)
        for (size_t i = 0; i < s.frames[f].size(); ++i) {
            const Point& p = s.frames[f][i];
            if (p.streakNo < 1) {
                d << "frame " << f << " point " << i << " has streak number " << p.streakNo;
                return d.str();
            }
            if (p.value < 1e20 && p.value != -1.0) smallest = std::fmin(smallest, p.value);
            if (p.value > 0.0) largest = std::fmax(largest, p.value);
            if (p.value > 0.0) smallestPositive = std::fmin(smallestPositive, p.value);
        }
    d.precision(17);
    if (!(s.valueMin == smallest)) d << "valueMin " << s.valueMin << ", the values give " << smallest;
    else if (!(s.valueMax == largest)) d << "valueMax " << s.valueMax << ", the values give " << largest;
    else if (!(s.valueMinPositive == smallestPositive))
        d << "valueMinPositive " << s.valueMinPositive << ", the values give " << smallestPositive;
    return d.str();
}

}  // namespace testsupport
