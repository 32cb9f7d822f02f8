// What the benchmarks share: the file they read, and quiet standard output
// while the readers print their progress lines.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// The streakline file under test, as given on the command line.
const std::string& streakFile();
// Its size in bytes.
long long streakFileBytes();

// Opens the viewer's window (once), loads file and the control curve
// curve into the store (when not loaded already) and makes the frame with
// the most points the current one; returns its point count.
size_t openWindowOnLargestFrame(const std::string& file, const std::string& curve);

// Registers BM_Display<name> and BM_Replay<name> for the largest frame of file.
void registerDisplayBenchmarks(const std::string& name, const std::string& file);

// Traces display() on the largest frame of file and the replay of its
// recorded calls with apitrace and compares the two pictures' calls; says
// what it found.
std::string compareReplayWithDisplay(const std::string& file);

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
