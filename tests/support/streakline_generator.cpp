/*
 * Builds number fields, lines and whole files from random draws, plus one large fixed file. file
 * strings together header, lines and line ends; lineText joins results of field with those of
 * separator, and field chooses between wellFormedNumber and trickyField. All draws come from the
 * one engine rng_, so adding, removing or moving a draw changes everything that follows for the
 * same seed. manyPointsInFortyOneFrames draws nothing and gives the same bytes on each call.
 */
#include "streakline_generator.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace testsupport {

namespace {

std::string format(const char* fmt, double v)
{
    // Room enough for the formats used here: %f and %.0f only get magnitudes up to about 1e8, and
    // %.17g needs at most 24 characters. snprintf would cut a longer text short.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, fmt, v);
    return buffer;
}

// Fields that the C library reads in ways a decimal parser does not, or that
// sit on the edges of the double format.
const char* const ODD_FIELDS[] = {
    "+1.5", "+.5", "+0", "-+1", "+-1", "0x1p3", "0X1P-2", "0x", "0x.8", "0x1.8p+1", "0xg", "inf", "-inf", "+inf",
    "INF", "Infinity", "-infinity", "infinit", "infx", "nan", "-nan", "NaN", "nan(123)", "nan(", "nan()", "nan(x y)",
    "1e", "1e+", "1e-", "1.5e-", "-2E", "1e5e", "1ee5", "1e+-5", "1-2", "1.2.3", "3.5abc", "1,5", "-", ".", "-.",
    "..5", "e5", "E", "abc", "x", "#", "kein", "\374ber", "\xC3\xA9", "\x7F", "1\x01", "5.\x80", "-0", "-0.0",
    "0e999999999999", "1e400", "-1e400", "1e-400", "1e308", "1.7976931348623157e308", "1.7976931348623158e308",
    "1.7976931348623159e308", "2.2250738585072011e-308", "2.2250738585072012e-308", "4.9406564584124654e-324",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "9007199254740993", "9007199254740992.5",
    "1e22", "1e23", "1e-22", "1e-23", "123456789012345678", "1234567890123456789", "12345678901234567890",
    "0.000000000000000000000000000001", "00000000000000000000000001.5", "1.00000000000000000000000000001",
    "1e0000000000000000000005", "1e-0000000000000000000005", "1.5E+05", "1.5e+5", "5.", ".5", "-.5", "-5.",
    "0.", ".0", "000", "1.000000e+00", "-1.000000e+00", "9.999999e-01", "1.234567e-308", "1.234567e+308",
    "1.234567e+17", "1.234567e-17", "1.234567e+29", "1.234567e-29", "1.234567e+100", "1.234567E-05",
    "1.234567e-0", "1.234567e-123", "1.23456e-02", "1.2345678e-02", "1.234567e-02x", "1.234567e-02.5"};

}  // namespace

std::string StreaklineGenerator::digits(size_t n)
{
    // Leading zeros may occur, and n = 0 gives an empty string, which is how trickyField comes to
    // fields such as "5.".
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + below(10));
    return s;
}

// The exact decimal of the point halfway between two neighbouring doubles,
// printed to 800 significant digits, sometimes nudged just above or below.
std::string StreaklineGenerator::halfwayCase()
{
    double d;
    // Random bits spread the values evenly over the binary exponents, not over the number line.
    // Infinities, NaNs and zeros are drawn again.
    do {
        const uint64_t bits = engine()();
        std::memcpy(&d, &bits, sizeof d);
    } while (!std::isfinite(d) || d == 0);
    d = std::fabs(d);
    // Half of the values are moved to everyday sizes: fmod plus 1 lies from 1 to below 2, and
    // ldexp scales it by 2^-60 to 2^59. A large d without a fraction becomes a plain power of two.
    if (chance(0.5)) d = std::ldexp(std::fmod(d, 1.0) + 1.0, static_cast<int>(below(120)) - 60);
    const long double next = std::nextafter(d, std::numeric_limits<double>::infinity());
    const long double mid = (static_cast<long double>(d) + next) / 2;  // exact: 64-bit significand
    // Above the largest finite double there is no neighbour to take the middle with, so a plain
    // number stands in.
    if (!std::isfinite(static_cast<double>(next))) return "1";
    std::vector<char> buffer(1000);
    // One digit, the point, 800 decimals and the exponent come to about 810 characters, within the
    // 1000 of the buffer. The middle of two doubles has fewer significant digits than that, so
    // nothing is rounded away.
    std::snprintf(buffer.data(), buffer.size(), "%.800Le", mid);
    std::string s = buffer.data();
    // The mantissa ends right before the 'e', so s[e - 1] is its last digit.
    const size_t e = s.find('e');
    if (chance(0.3)) {
        // A last digit up or down makes it a hair above or below the middle.
        char& last = s[e - 1];
        last = last == '9' ? '8' : static_cast<char>(last + 1);
    }
    return s;
}

std::string StreaklineGenerator::wellFormedNumber()
{
    // The exponent is drawn evenly, so small and large magnitudes from 1e-8 to 1e8 are equally
    // likely.
    const double magnitude = std::pow(10.0, uniform(-8, 8));
    const double v = (chance(0.5) ? -1 : 1) * uniform(0, 1) * magnitude;
    // Four of the twelve cases share %.6e, which makes it the most frequent form.
    switch (below(12)) {
    case 0: case 1: case 2: case 3: return format("%.6e", v);
    case 4: return format("%.6e", chance(0.5) ? -1.0 : uniform(0, 3));
    case 5: return format("%g", v);
    case 6: return format("%.17g", v);
    case 7: return format("%f", v);
    case 8: return format("%.0f", v);
    case 9: return format("%.6E", v);
    case 10: {
        double sub;
        // Only the 52 fraction bits and the sign are set. The exponent bits stay 0, so the value
        // is subnormal, or a zero if no fraction bit is set.
        const uint64_t bits = below(uint64_t{1} << 52) | (chance(0.5) ? uint64_t{1} << 63 : 0);
        std::memcpy(&sub, &bits, sizeof sub);
        return format(chance(0.5) ? "%.17g" : "%.6e", sub);
    }
    default: return format("%.3e", v * std::pow(10.0, uniform(-300, 300) / magnitude));
    }
}

std::string StreaklineGenerator::trickyField()
{
    switch (below(8)) {
    case 0: return ODD_FIELDS[below(sizeof ODD_FIELDS / sizeof ODD_FIELDS[0])];
    case 1: return (chance(0.3) ? "-" : "") + digits(1 + below(40)) + (chance(0.5) ? "." + digits(below(40)) : "");
    case 2: return (chance(0.3) ? "-" : "") + halfwayCase();
    // Exponents up to 399 go past both ends of the double range, so overflow and underflow occur
    // as well.
    case 3: return digits(1 + below(3)) + "." + digits(below(9)) + "e" + (chance(0.5) ? "-" : "+") +
                   std::to_string(below(400));
    case 4: return wellFormedNumber() + ODD_FIELDS[below(sizeof ODD_FIELDS / sizeof ODD_FIELDS[0])];
    case 5: {
        // A well-formed field with one byte changed, dropped or doubled.
        std::string s = wellFormedNumber();
        // The field is never empty, so below gets at least 1 and at is a valid index.
        const size_t at = below(s.size());
        switch (below(3)) {
        // Nine characters can be picked, not the terminating NUL. A blank or tab in the middle
        // splits the field in two.
        case 0: s[at] = "+-.eE0x \t"[below(9)]; break;
        case 1: s.erase(at, 1); break;
        default: s.insert(at, 1, s[at]); break;
        }
        return s;
    }
    // The exponent can cancel the zeros: 300 zeros, then a 5, then e301 make 5, though the digits
    // alone look like a tiny number.
    case 6: return "0." + std::string(below(400), '0') + digits(1 + below(30)) + "e" + std::to_string(below(400));
    default: {
        std::string s;
        // Bytes 1 to 255: NUL is left to lineText, but LF may turn up and split a line in two.
        for (uint64_t i = 0, n = 1 + below(6); i < n; ++i) s += static_cast<char>(1 + below(255));
        return s;
    }
    }
}

std::string StreaklineGenerator::field()
{
    return chance(0.85) ? wellFormedNumber() : trickyField();
}

std::string StreaklineGenerator::separator()
{
    // The single blank is listed four times in twelve, so it comes up in one draw of three. A "\r"
    // that ends up right before the LF becomes part of the line end.
    static const char* const SEPARATORS[] = {" ", " ", " ", " ", "  ", "\t", " \t ", "\v", "\f", "\r", " \r", "\t\t"};
    return SEPARATORS[below(sizeof SEPARATORS / sizeof SEPARATORS[0])];
}

std::string StreaklineGenerator::lineText()
{
    const uint64_t kind = below(100);
    if (kind < 3) return "";                                   // blank
    if (kind < 5) return chance(0.5) ? " " : separator();      // white space only
    if (kind < 6) return "# " + field();                       // a comment
    std::string line;
    if (chance(0.1)) line += separator();                      // leading white space
    // Of 100 kinds, 6 to 9 give 0 to 3 fields, 10 to 94 the usual four, and 95 to 99 five or six.
    const uint64_t fields = kind < 10 ? below(4) : kind < 95 ? 4 : 5 + below(2);
    for (uint64_t i = 0; i < fields; ++i) {
        if (i > 0) line += chance(0.02) ? "" : separator();    // sometimes glued
        line += field();
    }
    if (chance(0.05)) line += separator();
    if (chance(0.03)) line += separator() + "text after the fields";
    // The position may also be the very end, hence size() + 1; this keeps below valid for an empty
    // line too.
    if (chance(0.02)) line.insert(below(line.size() + 1), 1, '\0');
    return line;
}

std::string StreaklineGenerator::file(int lines)
{
    std::string out;
    const uint64_t ends = below(4);  // 0: LF, 1: CRLF, 2: mixed, 3: mostly LF with stray CRs
    auto end = [&]() -> std::string {
        switch (ends) {
        case 0: return "\n";
        case 1: return "\r\n";
        case 2: return chance(0.5) ? "\r\n" : "\n";
        default: return chance(0.05) ? (chance(0.5) ? "\r\r\n" : "\r\n") : "\n";
        }
    };
    // Cases 3 to 5 fall to the default, so half of the files start with the same plain header.
    switch (below(6)) {
    case 0: out += "# dt: " + wellFormedNumber() + " T: " + wellFormedNumber(); break;
    case 1: out += field() + " " + field() + " " + field() + separator() + field() + " " + field(); break;
    case 2: out += lineText(); break;
    default: out += "# dt: 0.05 T: -2.0"; break;
    }
    // Without lines, some files are a header lacking its line end or have no bytes at all.
    if (lines == 0 && chance(0.3)) return chance(0.5) ? out : "";
    out += end();
    for (int i = 0; i < lines; ++i) {
        out += lineText() + end();
        if (chance(0.08)) {
            // the end of a streakline, sometimes of a frame, sometimes a run
            const uint64_t blanks = chance(0.7) ? 1 : 2 + below(3);
            // Each blank line draws its own end, so a run may mix LF and CRLF.
            for (uint64_t b = 0; b < blanks; ++b) out += end();
        }
    }
    if (chance(0.3)) {
        // no LF after the last line; maybe a lone CR instead
        while (!out.empty() && out.back() == '\n') {
            out.pop_back();
            if (!out.empty() && out.back() == '\r' && chance(0.5)) out.pop_back();
        }
        // No LF stands before this text, so it continues whatever line is left.
        if (chance(0.3)) out += lineText();
    }
    return out;
}

std::string manyPointsInFortyOneFrames(bool misleading)
{
    std::string dense;
    // A frame is 100 000 lines of 8 bytes and two blank lines, 800 002 bytes, so dense has 32 800
    // 082 bytes.
    for (int frame = 0; frame < 41; ++frame) {
        for (int i = 0; i < 100000; ++i) dense += "1 1 1 1\n";
        dense += "\n\n";
    }
    if (!misleading) return "# a 0.1 b -2.0\n" + dense;
    // Windows of long lines, the first after the header, the last at the
    // end, and 15 equal parts of the dense lines between them: sample k
    // starts k * (window + part) + k * (window - 256 KB) / 15 into the file,
    // inside window k.
    std::string window;
    while (window.size() < (size_t{320} << 10)) window += "1 1 1 1" + std::string(6000, ' ') + "\n";
    std::string s = "# a 0.1 b -2.0\n" + window;
    size_t from = 0;
    for (int k = 1; k < 16; ++k) {
        // A part ends just after an LF, so no line is cut by a window. For k = 1 the search starts
        // at 2 186 672, finds the LF at 2 186 675 and sets to to 2 186 676. The last part takes
        // all that remains.
        const size_t to = k == 15 ? dense.size() : dense.find('\n', dense.size() * k / 15) + 1;
        s += dense.substr(from, to - from) + window;
        from = to;
    }
    return s;
}


}  // namespace testsupport
