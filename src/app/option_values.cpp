#include "app/option_values.h"

#include <charconv>
#include <cmath>

namespace {

// The whole text as a number of type T; from_chars takes no '+', so a
// leading one (not followed by a sign) is skipped first.
template <typename T>
bool readWhole(const std::string& text, T* value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+' && end - begin > 1 && begin[1] != '-') ++begin;
    T v{};
    const auto [stop, ec] = std::from_chars(begin, end, v);
    if (ec != std::errc() || stop != end) return false;
    *value = v;
    return true;
}

}  // namespace

bool readIntValue(const std::string& text, int min, int max, int* value)
{
    int v = 0;
    if (!readWhole(text, &v) || v < min || v > max) return false;
    *value = v;
    return true;
}

bool readFloatValue(const std::string& text, float* value)
{
    float v = 0.0f;
    if (!readWhole(text, &v) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool readDoubleValue(const std::string& text, double* value)
{
    double v = 0.0;
    if (!readWhole(text, &v) || !std::isfinite(v)) return false;
    *value = v;
    return true;
}
