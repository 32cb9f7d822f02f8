// Fast scanning of the four numbers of a streakline data line, for the lines
// where the result is provably the one sscanf(text, "%lf %lf %lf %lf", ...)
// gives; every other line is left to the C library.  The common case is
// inline: the reader calls it once a line.  On x86-64 it looks at sixteen
// bytes at a time with SSE2; QUIRLWERK_PORTABLE_SCAN (for the tests) or
// another processor selects the plain C++ version.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>

#if defined(__SSE2__) && defined(__x86_64__) && !defined(QUIRLWERK_PORTABLE_SCAN)
#define QUIRLWERK_SSE2_SCAN 1
#include <emmintrin.h>
#endif

// The two versions get different names, so that a program may hold both
// (the tests of the portable one do).
#if defined(QUIRLWERK_SSE2_SCAN)
#define QUIRLWERK_SCAN_VERSION sse2
#else
#define QUIRLWERK_SCAN_VERSION portable
#endif

// Reads up to four numbers from the line that starts at p and ends at the
// first LF or at end, whichever comes first, as "%lf %lf %lf %lf" would:
// fields separated by C white space (blank, \t, \v, \f, \r), each a plain
// decimal number: an optional '-', digits with an optional '.', an optional
// exponent with digits, followed by white space or the line's end.
//
// Returns the count of numbers read (0 to 4) into out[0 ...] and sets *stop
// to the byte after the last field read (after the white space when fewer
// than four were read).  Returns -1, leaving out unspecified, when any of the
// first four fields is something else (a sign '+', hex, inf or nan, a word,
// a dangling exponent, a NUL byte, text glued to a number, a value that
// overflows): such a line needs the C library's scanning.
inline namespace QUIRLWERK_SCAN_VERSION {
inline int scanLineNumbers(const char* p, const char* end, double out[4], const char** stop);
}

namespace numberscan {

// Byte classes: white space as the C library's scanning skips it, and the
// LF that ends a line (it never occurs inside one).
inline constexpr unsigned char BLANK = 1;
inline constexpr unsigned char LINE_END = 2;

struct ByteClasses {
    unsigned char of[256] = {};
    constexpr ByteClasses()
    {
        for (unsigned char c : {' ', '\t', '\r', '\v', '\f'}) of[c] = BLANK;
        of[static_cast<unsigned char>('\n')] = LINE_END;
    }
};
inline constexpr ByteClasses CLASSES;

inline unsigned char classOf(char c)
{
    return CLASSES.of[static_cast<unsigned char>(c)];
}

// A number ends at white space or at the end of the line.
inline bool endsField(char c)
{
    return classOf(c) != 0;
}

inline unsigned digitValue(char c)
{
    return static_cast<unsigned>(static_cast<unsigned char>(c)) - '0';
}

// Eight bytes as one word, the first byte the lowest (on any processor).
inline uint64_t load8(const char* p)
{
    uint64_t bytes;
    std::memcpy(&bytes, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    bytes = __builtin_bswap64(bytes);
#endif
    return bytes;
}

// Non-zero bits in every byte that is not a decimal digit.  A byte is a
// digit when its high nibble is 3 and adding 6 keeps it so.  A carry out of
// a non-digit byte (0xFA and above) only disturbs the bytes after it.
inline uint64_t nonDigitBytes(uint64_t bytes)
{
    return ((bytes & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030) |
           (((bytes + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) ^ 0x3030303030303030);
}

// The value of eight digit values, one per byte, the first byte the most
// significant digit.
inline uint64_t eightDigits(uint64_t v)
{
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FF) * 0x000F424000000064) + (((v >> 16) & 0x000000FF000000FF) * 0x0000271000000001)) >> 32;
}

// Powers of ten that are exact doubles (10^22 is the largest).
inline constexpr double POW10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                     1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value with its sign, without a branch: the signs of coordinates
// follow no pattern that a branch predictor could learn.
inline double withSign(double magnitude, bool negative)
{
    uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    bits ^= static_cast<uint64_t>(negative) << 63;
    std::memcpy(&magnitude, &bits, sizeof bits);
    return magnitude;
}

// Clinger's fast path: mantissa (below 2^53) and power of ten are exact
// doubles, so one rounding gives the correctly rounded value.
inline double exactQuotient(uint64_t mantissa, long exponent)
{
    const double m = static_cast<double>(mantissa);
    return exponent < 0 ? m / POW10[-exponent] : m * POW10[exponent];
}

// Powers of ten as integers, up to 10^19.
inline constexpr uint64_t POW10_INT[20] = {1,
                                           10,
                                           100,
                                           1000,
                                           10000,
                                           100000,
                                           1000000,
                                           10000000,
                                           100000000,
                                           1000000000,
                                           10000000000,
                                           100000000000,
                                           1000000000000,
                                           10000000000000,
                                           100000000000000,
                                           1000000000000000,
                                           10000000000000000,
                                           100000000000000000,
                                           1000000000000000000,
                                           10000000000000000000u};

// Any plain decimal field at p (no white space before it), as
// scanLineNumbers describes it.  Returns the byte after it, or null when the
// field is not provably read as the C library reads it.
const char* scanPlainField(const char* p, const char* end, double* out);

inline namespace QUIRLWERK_SCAN_VERSION {

// The shape "%.6e" writes, d.dddddde-dd, at p (after the sign), followed by
// the field's end; at least 16 bytes readable from p.  Null when the field
// has another shape or its value needs more than the fast path.
[[gnu::always_inline]] inline const char* scanSixDigitExponential(const char* p, bool negative, double* out)
{
    uint64_t digits;  // the digit values of bytes 0 to 7, byte 0 the lowest
    long e;           // the exponent's two digits
#if defined(QUIRLWERK_SSE2_SCAN)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    const unsigned isDigit = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
    // The marks: '.' at 1, 'e' or 'E' at 8, '+' or '-' at 9.  Only those
    // positions of each comparison count: the zeros elsewhere in the
    // patterns match NUL bytes.
    const __m128i folded = _mm_or_si128(bytes, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0));
    const unsigned marks = (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                folded, _mm_setr_epi8(0, '.', 0, 0, 0, 0, 0, 0, 'e', '+', 0, 0, 0, 0, 0, 0)))) &
                            0x0302) |
                           (static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
                                bytes, _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, '-', 0, 0, 0, 0, 0, 0)))) &
                            0x0200);
    // One branch for the whole test ('|', not '||'): which part fails
    // varies with the data.
    if (((isDigit & 0x0CFD) != 0x0CFD) | (marks != 0x0302) | !endsField(p[12])) return nullptr;
    digits = static_cast<uint64_t>(_mm_cvtsi128_si64(values));
    const unsigned exponentDigits = static_cast<unsigned>(_mm_extract_epi16(values, 5));
    e = static_cast<long>((exponentDigits & 0xFF) * 10 + (exponentDigits >> 8));
#else
    const uint64_t head = load8(p);      // d . d d d d d d
    const uint64_t tail = load8(p + 8);  // e - d d end ...
    if ((nonDigitBytes(head) & 0xFFFFFFFFFFFF00FF) != 0 || ((head >> 8) & 0xFF) != '.') return nullptr;
    if ((tail & 0xDF) != 'E' || (((tail >> 8) - '+') & 0xFD) != 0) return nullptr;  // e or E, then + or -
    if ((nonDigitBytes(tail) & 0xFFFF0000) != 0 || !endsField(p[12])) return nullptr;
    // Masking before the subtraction keeps the point's borrow out.
    digits = (head & 0xFFFFFFFFFFFF0000) - 0x3030303030300000 + ((head & 0xFF) - '0');
    e = static_cast<long>(digitValue(p[10]) * 10 + digitValue(p[11]));
#endif
    // Digits 2 to 7 as a six-digit number, and the digit before the point.
    const uint64_t mantissa = (digits & 0xFF) * 1000000 + eightDigits(digits & 0xFFFFFFFFFFFF0000);
    const long exponent = (p[9] == '-' ? -e : e) - 6;
    if (exponent < -22 || exponent > 22) return nullptr;
    *out = withSign(exactQuotient(mantissa, exponent), negative);
    return p + 12;
}

#if defined(QUIRLWERK_SSE2_SCAN)
// A plain decimal of at most 15 bytes at p (after the sign), followed by the
// field's end: digits, an optional '.' and digits, an optional exponent of
// up to four digits, within the exact powers of ten; at least 32 bytes
// readable from p.  Null for anything else, which the general scan decides.
[[gnu::always_inline]] inline const char* scanShortDecimal(const char* p, bool negative, double* out)
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i values = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    // Set for every byte that is not a digit, and for all beyond the 16.
    const unsigned stops =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values)));
    const unsigned intLen = static_cast<unsigned>(__builtin_ctz(stops));
    unsigned at = intLen;
    unsigned fracLen = 0;
    if (p[at] == '.') {
        fracLen = static_cast<unsigned>(__builtin_ctz(stops >> (at + 1)));
        at += 1 + fracLen;
    }
    const unsigned n = intLen + fracLen;  // at most 15
    if ((n == 0) | (at >= 16)) return nullptr;
    long exponent = -static_cast<long>(fracLen);
    if ((p[at] | 0x20) == 'e') {
        unsigned s = at + 1;
        const bool minus = p[s] == '-';
        s += minus || p[s] == '+';
        const unsigned expLen = static_cast<unsigned>(__builtin_ctz(stops >> s));
        if ((expLen == 0) | (expLen > 4) | (s + expLen >= 16)) return nullptr;
        const long e = static_cast<long>(eightDigits((load8(p + s) - 0x3030303030303030) << (8 * (8 - expLen))));
        exponent += minus ? -e : e;
        at = s + expLen;
    }
    if (!endsField(p[at]) | (exponent < -22) | (exponent > 22)) return nullptr;
    // The digits without the point: bytes from intLen on move down by one.
    const __m128i fromPoint = _mm_cmpgt_epi8(_mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                             _mm_set1_epi8(static_cast<char>(intLen - 1)));
    const __m128i digits = _mm_or_si128(_mm_andnot_si128(fromPoint, values),
                                        _mm_and_si128(fromPoint, _mm_srli_si128(values, 1)));
    // The first eight digits and the rest, each shifted to the top of its
    // word; without a branch, as the count of digits varies from field to
    // field.  Fewer than 16 digits: the mantissa is an exact double.
    const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(digits));
    const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_srli_si128(digits, 8)));
    const unsigned rest = n > 8 ? n - 8 : 0;
    const uint64_t mantissa = eightDigits(low << (8 * (8 - (n - rest)))) * POW10_INT[rest] +
                              eightDigits((high << (8 * (7 - rest))) << 8);
    *out = withSign(exactQuotient(mantissa, exponent), negative);
    return p + at;
}
#endif

[[gnu::always_inline]] inline const char* scanField(const char* p, const char* end, double* out)
{
    const bool negative = *p == '-';
#if defined(QUIRLWERK_SSE2_SCAN)
    if (end - p >= 33) {
        if (const char* after = scanSixDigitExponential(p + negative, negative, out)) return after;
        if (const char* after = scanShortDecimal(p + negative, negative, out)) return after;
    }
#else
    if (end - p >= 17) {
        if (const char* after = scanSixDigitExponential(p + negative, negative, out)) return after;
    }
#endif
    return scanPlainField(p, end, out);
}

// One field after white space: true when it was read into *out; false at
// the end of the line (*p then points at it) or when p becomes null.
[[gnu::always_inline]] inline bool nextField(const char*& p, const char* end, double* out)
{
    // Mostly a single blank before the field.
    if (end - p >= 2 && *p == ' ' && classOf(p[1]) == 0) {
        ++p;
    } else {
        while (p < end && classOf(*p) == BLANK) ++p;
        if (p == end || *p == '\n') return false;
    }
    p = scanField(p, end, out);
    return p != nullptr;
}

}  // namespace QUIRLWERK_SCAN_VERSION

}  // namespace numberscan

inline namespace QUIRLWERK_SCAN_VERSION {

[[gnu::always_inline]] inline int scanLineNumbers(const char* p, const char* end, double out[4], const char** stop)
{
    // Four fields written out, so that a line of four numbers runs through
    // without a loop branch to mispredict at its end.
    int count = 0;
    if (numberscan::nextField(p, end, &out[0]) && (count = 1, numberscan::nextField(p, end, &out[1])) &&
        (count = 2, numberscan::nextField(p, end, &out[2])) && (count = 3, numberscan::nextField(p, end, &out[3])))
        count = 4;
    if (p == nullptr) return -1;
    *stop = p;
    return count;
}

}  // namespace QUIRLWERK_SCAN_VERSION
