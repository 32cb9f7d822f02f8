#include "data/number_scan.h"

#include <fast_float/fast_float.h>

#include <cmath>
#include <system_error>

namespace numberscan {

namespace {

// Mantissas up to this are exact doubles.
constexpr uint64_t EXACT_MANTISSA = uint64_t{1} << 53;
// Significant digits that always fit a 64-bit mantissa.
constexpr int MAX_DIGITS = 19;
// fast_float stops counting exponent digits near 2^28; far shorter fields
// than that are left to it, longer ones go to the C library.
constexpr long LONGEST_FIELD = long{1} << 26;

// Length (0 to 8) and value of the run of decimal digits at p, looking at
// most at 8 bytes and never at end or beyond.
unsigned digitRun(const char* p, const char* end, uint64_t* value)
{
    if (end - p < 8) {
        unsigned n = 0;
        uint64_t v = 0;
        while (p + n < end && n < 8 && digitValue(p[n]) < 10) v = v * 10 + digitValue(p[n++]);
        *value = v;
        return n;
    }
    const uint64_t bytes = load8(p);
    const uint64_t notDigit = nonDigitBytes(bytes);
    const unsigned n = notDigit != 0 ? static_cast<unsigned>(__builtin_ctzll(notDigit)) / 8 : 8;
    if (n == 0) {
        *value = 0;
        return 0;
    }
    // Shifting the run to the top fills the bytes before it with zero digits
    // and drops the bytes after it (and any borrow they caused).
    *value = eightDigits((bytes - 0x3030303030303030) << (8 * (8 - n)));
    return n;
}

// A plain decimal that is long or far from 1 (more than 19 digits, or
// beyond the exact powers of ten), read by fast_float, which rounds those
// correctly too, as the C library does.  Null when it is not a plain decimal
// ending at a field end, or when it overflows.
const char* scanLongField(const char* start, const char* end, double* out)
{
    const auto r = fast_float::from_chars(start, end, *out);
    if (r.ec != std::errc() || (r.ptr < end && !endsField(*r.ptr)) || !std::isfinite(*out) ||
        r.ptr - start > LONGEST_FIELD)
        return nullptr;
    return r.ptr;
}

}  // namespace

const char* scanPlainField(const char* p, const char* end, double* out)
{
    const char* const start = p;
    const bool negative = *p == '-';
    p += negative;
    uint64_t mantissa = 0;
    int digits = 0;
    long exponent = 0;
    uint64_t run;
    unsigned n;
    do {
        n = digitRun(p, end, &run);
        if (digits + static_cast<int>(n) > MAX_DIGITS) return scanLongField(start, end, out);
        mantissa = mantissa * POW10_INT[n] + run;
        digits += static_cast<int>(n);
        p += n;
    } while (n == 8);
    if (p < end && *p == '.') {
        ++p;
        do {
            n = digitRun(p, end, &run);
            if (digits + static_cast<int>(n) > MAX_DIGITS) return scanLongField(start, end, out);
            mantissa = mantissa * POW10_INT[n] + run;
            digits += static_cast<int>(n);
            exponent -= static_cast<long>(n);
            p += n;
        } while (n == 8);
    }
    if (digits == 0) return nullptr;  // a lone sign or point, a word, inf, nan, '+'
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* e = p + 1;
        bool negativeExponent = false;
        if (e < end && (*e == '-' || *e == '+')) negativeExponent = *e++ == '-';
        n = digitRun(e, end, &run);
        if (n == 0) return nullptr;  // "1e", "1e+": the C library takes the dangling exponent
        if (n == 8) return scanLongField(start, end, out);
        exponent += negativeExponent ? -static_cast<long>(run) : static_cast<long>(run);
        p = e + n;
    }
    if (p < end && !endsField(*p)) return nullptr;  // glued to further text
    if (exponent < -22 || exponent > 22 || mantissa > EXACT_MANTISSA) return scanLongField(start, end, out);
    *out = withSign(exactQuotient(mantissa, exponent), negative);
    return p;
}

}  // namespace numberscan
