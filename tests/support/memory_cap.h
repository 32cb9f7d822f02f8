// A memory limit for programs under test, as a batch scheduler sets one: a
// control group of the test's own (the v1 memory controller, or cgroup v2
// where that alone is mounted) with a limit, programs started in it, the
// most it held read back, and the group removed with whatever still runs in
// it.  Making one needs root; where none can be made, available() says why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class MemoryCap {
public:
    explicit MemoryCap(uint64_t bytes);
    ~MemoryCap();
    MemoryCap(const MemoryCap&) = delete;
    MemoryCap& operator=(const MemoryCap&) = delete;

    bool available() const { return whyNot_.empty(); }
    const std::string& whyNot() const { return whyNot_; }
    // Put before a command line: runs it in the group.
    std::vector<std::string> launcher() const;
    // The most memory the group has held (its programs and the page cache
    // charged to them), bytes.
    uint64_t peak() const;

private:
    std::string folder_;
    bool v2_ = false;
    std::string whyNot_;
};

}  // namespace testsupport
