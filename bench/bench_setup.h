// What the benchmarks share: the file they read, and quiet standard output
// while the readers print their progress lines.
#pragma once

#include <string>

namespace bench {

// The streakline file under test, as given on the command line.
const std::string& streakFile();
// Its size in bytes.
long long streakFileBytes();

// Standard output goes to /dev/null while an object lives.
class QuietStdout {
public:
    QuietStdout();
    ~QuietStdout();
    QuietStdout(const QuietStdout&) = delete;
    QuietStdout& operator=(const QuietStdout&) = delete;

private:
    int saved_;
};

}  // namespace bench
