// Random streakline files and number fields for differential tests: lines
// as simulations write them, and every kind of odd input a reader must take
// exactly as the C library's scanning does.  Deterministic for a seed.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace testsupport {

class StreaklineGenerator {
public:
    explicit StreaklineGenerator(uint64_t seed) : rng_(seed) {}

    // One number field as a simulation writes it: %.6e, %g, %.17g, %f,
    // integers, -0, leading zeros, subnormals, extremes.
    std::string wellFormedNumber();
    // A field the fast path must get exactly right or refuse: long digit
    // strings, 800-digit halfway cases, out-of-range exponents, signs, hex,
    // inf and nan, dangling exponents, glued numbers, words, odd bytes.
    std::string trickyField();
    // Either of the two, mostly well-formed.
    std::string field();
    // White space between fields: blanks, tabs, \v, \f, \r, runs of them.
    std::string separator();
    // The text of one line (no line end): data lines of 0 to 6 fields with
    // leading and trailing white space or text, blank lines, NUL bytes,
    // lines of white space only, comments.
    std::string lineText();
    // A whole file: a header, frames of streaklines with blank-line runs,
    // LF, CRLF or mixed line ends, maybe no LF after the last line.
    // lines is roughly the count of data lines.
    std::string file(int lines);

    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(rng_); }
    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
    std::mt19937_64& engine() { return rng_; }

private:
    std::string digits(size_t n);
    std::string halfwayCase();
    std::mt19937_64 rng_;
};

// 4 million points of "1 1 1 1", about 150 MB of store, in 41 frames of
// 100 000 points and the empty trailing one.  With misleading, runs of lines
// of 6 000 bytes stand wherever the programs' estimate of a file's store
// takes a sample of its lines (16 places from its start to its end in equal
// steps, 256 KB each), so that the samples promise a few thousand points.
std::string manyPointsInFortyOneFrames(bool misleading);

}  // namespace testsupport
