// A pipe that a thread of its own writes in the pieces a test gives, each
// once the reader has taken every byte of the one before, so that no read
// of the reader returns bytes of two pieces: the reader sees the text come
// as a writer cut it.  A piece is at most what the pipe holds (64 KB).
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PipeFeed {
public:
    // The bytes in pieces of the given lengths, one after another; the
    // rest of the bytes, when they are more, as one last piece.
    PipeFeed(const std::string& bytes, const std::vector<size_t>& pieces);
    ~PipeFeed();
    PipeFeed(const PipeFeed&) = delete;
    PipeFeed& operator=(const PipeFeed&) = delete;

    // What the reader opens: the pipe's reading end as /dev/fd/N.
    std::string readPath() const;

    // Waits for the writer to end (it closes its end after the last piece,
    // or gives up when the reader stopped before taking them all) and
    // closes the reading end.
    void finish();

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    std::atomic<bool> readerDone_{false};  // nothing more is read: the writer ends
    std::thread writer_;
};

}  // namespace testsupport
