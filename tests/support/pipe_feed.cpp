/*
 * Feeds a reader through a pipe from a thread that holds back each piece until the pipe is empty
 * again. The atomic readerDone_ is how finish() tells that thread to stop waiting, and the
 * destructor calls finish() too.
 */
#include "pipe_feed.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>

namespace testsupport {

PipeFeed::PipeFeed(const std::string& bytes, const std::vector<size_t>& pieces)
{
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    // The bytes and lengths are captured by copy, since the thread may outlive the caller's
    // arguments.
    writer_ = std::thread([this, bytes, pieces] {
        size_t at = 0;
        for (size_t k = 0; at < bytes.size() && !readerDone_; ++k) {
            const size_t n = k < pieces.size() ? std::min(pieces[k], bytes.size() - at) : bytes.size() - at;
            if (n > 0 && ::write(writeEnd_, bytes.data() + at, n) != static_cast<ssize_t>(n)) break;
            at += n;
            // The next piece once the reader has taken this one.
            int waiting = 1;
            while (!readerDone_ && ::ioctl(writeEnd_, FIONREAD, &waiting) == 0 && waiting > 0) std::this_thread::yield();
        }
        ::close(writeEnd_);
    });
}

PipeFeed::~PipeFeed()
{
    finish();
}

std::string PipeFeed::readPath() const
{
    return "/dev/fd/" + std::to_string(readEnd_);
}

void PipeFeed::finish()
{
    // The reader has taken everything, or has stopped for good.
    readerDone_ = true;
    // The writer is joined before the reading end closes, so that it does not write to a pipe that
    // has lost this end. A second call finds nothing to join or close.
    if (writer_.joinable()) writer_.join();
    if (readEnd_ >= 0) ::close(readEnd_);
    readEnd_ = -1;
}

}  // namespace testsupport
