/*
 * Keeps bytes in an anonymous memory file that other code opens by path, refills and reads it
 * through one descriptor, and aborts when creating or filling it fails.
 */
#include "fuzz_input.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzzsupport {

MemoryFile::MemoryFile(const char* label)
{
    fd_ = memfd_create(label, 0);
    if (fd_ < 0) fail(std::string("memfd_create failed for ") + label);
    name_ = "/proc/self/fd/" + std::to_string(fd_);
}

void MemoryFile::replace(const uint8_t* data, size_t size)
{
    // Without this, a shorter input would keep the tail of a longer one.
    if (ftruncate(fd_, 0) != 0) fail("ftruncate failed");
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) fail("pwrite failed");
        done += static_cast<size_t>(n);
    }
    // A dup2 copy of the descriptor shares this offset; left unrewound, its next write would
    // follow a gap of zero bytes.
    lseek(fd_, 0, SEEK_SET);
}

std::string MemoryFile::contents() const
{
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        // pread leaves that shared offset alone.
        ssize_t n = pread(fd_, buffer, sizeof buffer, at);
        if (n <= 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return bytes;
}

void fail(const std::string& what)
{
    std::fprintf(stderr, "\n*** %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzzsupport
