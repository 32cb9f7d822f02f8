// Shared by the fuzz targets: the bytes under test as a file that the code
// under test opens by name, and the report of a broken property.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// An anonymous in-memory file, reachable by name through /proc/self/fd.
class MemoryFile {
public:
    explicit MemoryFile(const char* label);
    const std::string& name() const { return name_; }
    int fd() const { return fd_; }
    void replace(const uint8_t* data, size_t size);  // the file then holds exactly these bytes
    std::string contents() const;

private:
    int fd_ = -1;
    std::string name_;
};

// Prints what broke on standard error and aborts, so that the fuzzer keeps
// the input.
[[noreturn]] void fail(const std::string& what);

}  // namespace fuzzsupport
