// Streakline files whose bytes put a reader at every edge it has: CRLF and
// mixed line ends, runs of blank lines, lines of too few numbers across
// frames, long lines, last lines without LF, a CR as the last byte, NUL
// bytes, files of blank lines or of a header only, signed zeros, numbers
// only the C library reads.  For tests that read them every way there is.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

struct AwkwardFile {
    const char* name;
    std::string bytes;
};

const std::vector<AwkwardFile>& awkwardFiles();

// The case's name, for failures' messages.
inline void PrintTo(const AwkwardFile& f, std::ostream* out)
{
    *out << f.name;
}

// The case's name, for INSTANTIATE_TEST_SUITE_P.
inline std::string awkwardFileName(const testing::TestParamInfo<AwkwardFile>& p)
{
    return p.param.name;
}

}  // namespace testsupport
