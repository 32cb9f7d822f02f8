/*
 * Creates a cgroup folder, writes the limit into it, and lets programs join it through a shell put
 * before their command line. The choice between v1 and v2 made in the constructor decides the file
 * names used for the limit and the peak. A failure there leaves its reason in whyNot_ instead of
 * throwing, and the destructor empties and removes the group if one was made.
 */
#include "memory_cap.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "process.h"

namespace testsupport {

namespace {

const char V1_ROOT[] = "/sys/fs/cgroup/memory";
const char V2_ROOT[] = "/sys/fs/cgroup";

bool writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
    // Flushed before the check, because a refusal by the kernel shows only when the buffered text
    // is really written.
    out.flush();
    return static_cast<bool>(out);
}

uint64_t readCount(const std::string& path)
{
    std::ifstream in(path);
    uint64_t n = 0;
    in >> n;
    return n;
}

}  // namespace

MemoryCap::MemoryCap(uint64_t bytes)
{
    if (::geteuid() != 0) {
        whyNot_ = "not root: no control group of the test's own";
        return;
    }
    struct stat s;
    v2_ = ::stat((std::string(V1_ROOT) + "/memory.limit_in_bytes").c_str(), &s) != 0;
    const std::string root = v2_ ? V2_ROOT : V1_ROOT;
    folder_ = root + "/quirlwerk-test-" + std::to_string(::getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    if (::mkdir(folder_.c_str(), 0755) != 0) {
        whyNot_ = "cannot make " + folder_ + ": " + std::strerror(errno);
        // An empty folder_ tells the destructor that there is nothing to remove. When only the
        // limit cannot be set, the name stays and the folder is still removed.
        folder_.clear();
        return;
    }
    const std::string limit = folder_ + (v2_ ? "/memory.max" : "/memory.limit_in_bytes");
    if (!writeText(limit, std::to_string(bytes))) whyNot_ = "cannot set " + limit;
    // No swap to go to instead of the limit.
    if (!v2_) writeText(folder_ + "/memory.swappiness", "0");
    else writeText(folder_ + "/memory.swap.max", "0");
}

MemoryCap::~MemoryCap()
{
    if (folder_.empty()) return;
    // What is left in the group (a private X server of a program killed
    // for its memory) goes first, else the group cannot go.
    for (int attempt = 0; attempt < 6000; ++attempt) {
        std::ifstream procs(folder_ + "/cgroup.procs");
        bool any = false;
        for (pid_t pid; procs >> pid;) {
            any = true;
            ::kill(pid, SIGKILL);
        }
        // A group that still has processes cannot be removed, and killed ones may stay listed for
        // a moment, hence the repeated passes 10 ms apart.
        if (!any && ::rmdir(folder_.c_str()) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> MemoryCap::launcher() const
{
    // The shell enters the group itself and then becomes the program by exec, so the program is
    // inside from its start. The first word after the script arrives as $0, the rest as $@.
    return {"sh", "-c", "echo $$ > '" + folder_ + "/cgroup.procs' && exec \"$0\" \"$@\""};
}

uint64_t MemoryCap::peak() const
{
    return readCount(folder_ + (v2_ ? "/memory.peak" : "/memory.max_usage_in_bytes"));
}

}  // namespace testsupport
