// The data lines of a streakline file that give fewer than four numbers,
// worked out from its bytes by a plain pass of its own: each line's text
// scanned with sscanf, its result counted.
#pragma once

#include <string>

#include "data/streakline_reader.h"

namespace testsupport {

// What reading the bytes must leave in shortLines.
ShortLines expectedMisreads(const std::string& bytes);

// Empty when equal; else the difference, in words.
std::string compareMisreads(const ShortLines& expected, const ShortLines& actual);

}  // namespace testsupport
