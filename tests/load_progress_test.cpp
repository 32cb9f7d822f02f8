// The progress line of a load: on a terminal only, rewritten in place and
// erased at the end, never among the lines on standard output.  The tests
// let it show from the start instead of after a second, so that no verdict
// hangs on how fast the machine is.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "data/load_progress.h"
#include "data/streakline_reader.h"
#include "process.h"
#include "store_snapshot.h"

using namespace testsupport;

namespace {

// A pseudo-terminal: what is written to its terminal side can be read from
// the other.
class Pty {
public:
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave >= 0) terminal_ = ::fdopen(slave, "w");
    }
    ~Pty()
    {
        if (terminal_ != nullptr) std::fclose(terminal_);
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    std::FILE* terminal() const { return terminal_; }

    // Everything written to the terminal so far.
    std::string written()
    {
        std::fflush(terminal_);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        std::string bytes;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(master_, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
        return bytes;
    }

private:
    int master_ = -1;
    std::FILE* terminal_ = nullptr;
};

StreakReadOptions options;

void readWithOptions()
{
    readStreaklinesWith(options);
}

// Some megabytes of points, so that the load has many pieces to report.
std::string someMegabytes()
{
    std::string bytes = "# dt: 0.05 T: -2\n";
    for (int frame = 0; bytes.size() < (size_t{3} << 20); ++frame) {
        for (int i = 0; i < 2000; ++i) bytes += "1.234567e-02 -2.345678e-02 3.456789e-02 " + std::to_string(i) + "\n";
        bytes += "\n\n";
    }
    return bytes;
}

// The terminal's line after the bytes: a CR takes the cursor back to the
// line's start, "\033[K" erases from the cursor on, and every other byte
// takes the place under the cursor.
std::string lineLeftBy(const std::string& bytes)
{
    std::string line;
    size_t cursor = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            cursor = 0;
        } else if (bytes.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), cursor));
            i += 2;
        } else {
            if (cursor < line.size()) line[cursor] = bytes[i];
            else line += bytes[i];
            ++cursor;
        }
    }
    return line;
}

}  // namespace

TEST(LoadProgress, ShownOnATerminalAndErasedAtTheEnd)
{
    Pty pty;
    ASSERT_NE(pty.terminal(), nullptr) << "no pseudo-terminal";
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, someMegabytes());

    options = StreakReadOptions();
    const ReadResult quiet = readStreaklineFile(path, readWithOptions);

    options.threads = 3;
    options.pieceBytes = 64 << 10;
    options.diagnostics = pty.terminal();
    options.progressAfter = std::chrono::milliseconds(0);
    const ReadResult shown = readStreaklineFile(path, readWithOptions);
    const std::string written = pty.written();

    EXPECT_EQ(shown.out, quiet.out);
    EXPECT_EQ(compareStores(quiet.store, shown.store), "");
    EXPECT_EQ(written.rfind("\r# Lese: ", 0), 0u) << written;
    EXPECT_NE(written.find(" % von 3 MB, "), std::string::npos) << written;
    EXPECT_NE(written.find(" MB/s"), std::string::npos) << written;
    EXPECT_EQ(written.find('\n'), std::string::npos) << written;
    // The last bytes erase the line, and nothing of it stays.
    ASSERT_GE(written.size(), 4u);
    EXPECT_EQ(written.substr(written.size() - 4), "\r\033[K") << written;
    EXPECT_EQ(lineLeftBy(written), "") << written;
}

TEST(LoadProgress, ShownForAStreamWithoutItsSize)
{
    Pty pty;
    ASSERT_NE(pty.terminal(), nullptr) << "no pseudo-terminal";
    const std::string bytes = someMegabytes();
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        for (size_t at = 0; at < bytes.size();) {
            const ssize_t n = ::write(fds[1], bytes.data() + at, bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fds[1]);
    });
    options = StreakReadOptions();
    options.diagnostics = pty.terminal();
    options.progressAfter = std::chrono::milliseconds(0);
    readStreaklineFile("/dev/fd/" + std::to_string(fds[0]), readWithOptions);
    writer.join();
    ::close(fds[0]);
    const std::string written = pty.written();
    EXPECT_EQ(written.rfind("\r# Lese: ", 0), 0u) << written;
    EXPECT_EQ(written.find(" % "), std::string::npos) << written;
    EXPECT_NE(written.find(" MB, "), std::string::npos) << written;
    EXPECT_EQ(lineLeftBy(written), "") << written;
}

// A compressed file shows the share of its own bytes read, and its own
// size, as the user sees it in a listing, not the size of its text.
TEST(LoadProgress, ShownForACompressedFileAsTheShareOfItsBytesRead)
{
    Pty pty;
    ASSERT_NE(pty.terminal(), nullptr) << "no pseudo-terminal";
    std::string text = "# dt: 0.05 T: -2\n";
    uint64_t x = 88172645463325252u;
    while (text.size() < (size_t{12} << 20)) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        text += std::to_string(x % 1000003) + " " + std::to_string(x % 99991) + " " + std::to_string(x >> 40) + " 1\n";
    }
    RunOptions o;
    o.input = text;
    const RunResult gzip = runProcess({"gzip", "-1", "-c"}, o);
    ASSERT_EQ(gzip.exitStatus, 0) << gzip.err;
    char fileMb[32], textMb[32];
    std::snprintf(fileMb, sizeof fileMb, " %% von %.0f MB, ", static_cast<double>(gzip.out.size()) / 1e6);
    std::snprintf(textMb, sizeof textMb, " %% von %.0f MB, ", static_cast<double>(text.size()) / 1e6);
    ASSERT_STRNE(fileMb, textMb);
    TempDir dir;
    writeFile(dir.file("streaks.dat"), gzip.out);

    options = StreakReadOptions();
    options.diagnostics = pty.terminal();
    options.progressAfter = std::chrono::milliseconds(0);
    options.chunkBytes = 64 << 10;
    readStreaklineFile(dir.file("streaks.dat"), readWithOptions);
    const std::string written = pty.written();
    EXPECT_EQ(written.rfind("\r# Lese: ", 0), 0u) << written;
    EXPECT_NE(written.find(fileMb), std::string::npos) << written;
    EXPECT_EQ(written.find(textMb), std::string::npos) << written;
    // The share is of the file's bytes: never above all of them.
    for (size_t at = 0; (at = written.find("\r# Lese: ", at)) != std::string::npos; ++at) {
        const int share = std::atoi(written.c_str() + at + 9);
        EXPECT_TRUE(share >= 0 && share <= 100) << written;
    }
    EXPECT_EQ(lineLeftBy(written), "") << written;
}

TEST(LoadProgress, NothingWhereItIsNoTerminalOrBeforeItsTime)
{
    TempDir dir;
    const std::string path = dir.file("streaks.dat");
    writeFile(path, someMegabytes());

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    options = StreakReadOptions();
    options.threads = 3;
    options.pieceBytes = 64 << 10;
    options.diagnostics = file;
    options.progressAfter = std::chrono::milliseconds(0);
    readStreaklineFile(path, readWithOptions);
    std::fflush(file);
    EXPECT_EQ(std::ftell(file), 0L) << "progress written to a file that is no terminal";
    std::fclose(file);

    Pty pty;
    ASSERT_NE(pty.terminal(), nullptr) << "no pseudo-terminal";
    options.diagnostics = pty.terminal();
    options.progressAfter = std::chrono::hours(1);
    readStreaklineFile(path, readWithOptions);
    EXPECT_EQ(pty.written(), "");
}

// The share shown weighs the parse, the longer pass, seven times the count:
// nothing at the start, an eighth once everything is counted, all of it
// once everything is parsed too.
TEST(LoadProgress, ShareRunsFromNothingOverTheCountToAllOfTheParse)
{
    const uint64_t total = 8000;
    EXPECT_EQ(progressShare(0, 0, total), 0.0);
    EXPECT_EQ(progressShare(total, 0, total), 0.125);
    EXPECT_EQ(progressShare(total, total / 2, total), 0.5625);
    EXPECT_EQ(progressShare(total, total, total), 1.0);
}
