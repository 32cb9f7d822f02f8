// The values of command-line options, read whole: a number followed by
// anything else is refused, not cut short.
#pragma once

#include <string>

// An integer in min ... max; a leading '+' is allowed.
bool readIntValue(const std::string& text, int min, int max, int* value);

// A finite float, rounded from the decimal as strtof rounds it; a leading
// '+' is allowed.
bool readFloatValue(const std::string& text, float* value);

// A finite double, as strtod reads a decimal; a leading '+' is allowed.
bool readDoubleValue(const std::string& text, double* value);
