// The memory the process may take, from /proc, the control groups and the
// address space limit; sizes read and written.
#include "data/memory_limits.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// The whole text of a small file; empty when it cannot be read.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    if (!in) return "";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A number at the start of text, as the kernel writes its counters; false
// for anything else ("max", nothing).
bool readCount(const std::string& text, uint64_t* value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
    const auto [stop, ec] = std::from_chars(begin, end, *value);
    return ec == std::errc() && stop != begin;
}

// The value of a "name value" line of a file such as memory.stat or
// /proc/meminfo (there in kB).
bool fieldOf(const std::string& text, const std::string& name, uint64_t* value)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, name.size(), name) != 0 || line.size() == name.size()) continue;
        const char after = line[name.size()];
        if (after != ' ' && after != ':' && after != '\t') continue;
        if (readCount(line.substr(name.size() + 1), value)) return true;
    }
    return false;
}

// The limits the kernel writes for "none": v1 gives the largest page
// multiple of a signed 64-bit number, v2 the word max.
bool isALimit(uint64_t bytes)
{
    return bytes < (uint64_t{1} << 62);
}

struct Mount {
    std::string root;   // the part of the hierarchy the mount shows
    std::string point;  // where it is mounted
};

// The mount of the v2 hierarchy (fsType "cgroup2") or of the v1 one that
// holds the memory controller, from mountinfo.
bool findMount(const std::string& mountinfo, bool v2, Mount* mount)
{
    std::istringstream lines(mountinfo);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t dash = line.find(" - ");
        if (dash == std::string::npos) continue;
        std::istringstream before(line.substr(0, dash)), after(line.substr(dash + 3));
        std::string id, parent, device, root, point, fsType, source, options;
        before >> id >> parent >> device >> root >> point;
        after >> fsType >> source >> options;
        const bool wanted = v2 ? fsType == "cgroup2"
                               : fsType == "cgroup" && ("," + options + ",").find(",memory,") != std::string::npos;
        if (!wanted) continue;
        mount->root = root;
        mount->point = point;
        return true;
    }
    return false;
}

// The folder of group path (as /proc/self/cgroup names it) under the mount;
// empty where the mount does not show it.
std::string groupFolder(const std::string& root, const Mount& mount, const std::string& path)
{
    std::string rest = path;
    if (mount.root != "/") {
        if (rest.compare(0, mount.root.size(), mount.root) != 0) return "";
        rest = rest.substr(mount.root.size());
    }
    while (!rest.empty() && rest.back() == '/') rest.pop_back();
    return root + mount.point + rest;
}

// The group's path of a controller in /proc/self/cgroup: "0::/a/b" for v2,
// "4:memory:/a/b" for v1's memory controller.
bool groupPath(const std::string& cgroups, bool v2, std::string* path)
{
    std::istringstream lines(cgroups);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t first = line.find(':');
        const size_t second = first == std::string::npos ? std::string::npos : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool wanted =
            v2 ? line.compare(0, first, "0") == 0 && controllers.empty()
               : ("," + controllers + ",").find(",memory,") != std::string::npos;
        if (!wanted) continue;
        *path = line.substr(second + 1);
        return true;
    }
    return false;
}

// What is charged to a group and cannot be had back at once: its usage
// less the page cache it holds that nobody uses now.
uint64_t heldBy(uint64_t usage, const std::string& stat, const char* inactiveFile)
{
    uint64_t inactive = 0;
    if (!fieldOf(stat, inactiveFile, &inactive)) return usage;
    return usage > inactive ? usage - inactive : 0;
}

// v2: the group and every group above it, up to the mount's top.
void roomOfV2(const std::string& folder, const std::string& top, MemoryRoom& room)
{
    for (std::string at = folder;;) {
        uint64_t limit = 0, current = 0;
        if (readCount(readText(at + "/memory.max"), &limit) && isALimit(limit) &&
            readCount(readText(at + "/memory.current"), &current)) {
            const uint64_t held = heldBy(current, readText(at + "/memory.stat"), "inactive_file");
            room.groupLimit = std::min(room.groupLimit, limit);
            room.groupAvailable = std::min(room.groupAvailable, limit > held ? limit - held : 0);
        }
        if (at.size() <= top.size()) return;
        const size_t slash = at.rfind('/');
        if (slash == std::string::npos || slash < top.size()) return;
        at = at.substr(0, slash);
    }
}

// v1: the group's own limit and the lowest above it (hierarchical), against
// what the group holds.
void roomOfV1(const std::string& folder, MemoryRoom& room)
{
    const std::string stat = readText(folder + "/memory.stat");
    uint64_t limit = UINT64_MAX, own = 0, usage = 0;
    if (readCount(readText(folder + "/memory.limit_in_bytes"), &own) && isALimit(own)) limit = own;
    uint64_t above = 0;
    if (fieldOf(stat, "hierarchical_memory_limit", &above) && isALimit(above)) limit = std::min(limit, above);
    if (limit == UINT64_MAX || !readCount(readText(folder + "/memory.usage_in_bytes"), &usage)) return;
    const uint64_t held = heldBy(usage, stat, "total_inactive_file");
    room.groupLimit = std::min(room.groupLimit, limit);
    room.groupAvailable = std::min(room.groupAvailable, limit > held ? limit - held : 0);
}

}  // namespace

uint64_t MemoryRoom::available() const
{
    return std::min({systemAvailable, groupAvailable, addressSpaceLeft});
}

MemoryRoom memoryRoomUnder(const std::string& root)
{
    MemoryRoom room;
    uint64_t kb = 0;
    if (fieldOf(readText(root + "/proc/meminfo"), "MemAvailable", &kb)) room.systemAvailable = kb * 1024;
    const std::string cgroups = readText(root + "/proc/self/cgroup");
    const std::string mountinfo = readText(root + "/proc/self/mountinfo");
    Mount mount;
    std::string path;
    if (groupPath(cgroups, true, &path) && findMount(mountinfo, true, &mount)) {
        const std::string folder = groupFolder(root, mount, path);
        if (!folder.empty()) roomOfV2(folder, root + mount.point, room);
    }
    if (groupPath(cgroups, false, &path) && findMount(mountinfo, false, &mount)) {
        const std::string folder = groupFolder(root, mount, path);
        if (!folder.empty()) roomOfV1(folder, room);
    }
    return room;
}

MemoryRoom memoryRoom()
{
    MemoryRoom room = memoryRoomUnder("");
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        unsigned long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        const uint64_t mapped = static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
        room.addressSpaceLeft = limit.rlim_cur > mapped ? limit.rlim_cur - mapped : 0;
    }
    return room;
}

uint64_t defaultFrameMemory(const MemoryRoom& room)
{
    return room.available() / 4;
}

uint64_t wholeStoreMemory(const MemoryRoom& room)
{
    const uint64_t available = room.available();
    return available - available / 8;
}

bool readMemorySize(const std::string& text, uint64_t* bytes)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    double number = 0.0;
    const auto [stop, ec] = std::from_chars(begin, end, number);
    if (ec != std::errc() || stop == begin || !(number >= 0.0)) return false;
    std::string unit(stop, end);
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const char* const UNITS[] = {"", "K", "M", "G", "T"};
    for (int power = 0; power < 5; ++power) {
        const std::string u = UNITS[power];
        if (unit != u && (power == 0 || (unit != u + "B" && unit != u + "IB"))) continue;
        const double value = std::ldexp(number, 10 * power);
        if (!(value >= 1.0) || value >= 1.8e19) return false;
        *bytes = static_cast<uint64_t>(value);
        return true;
    }
    return false;
}

std::string memorySizeText(uint64_t bytes)
{
    static const char* const UNITS[] = {"Bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    if (unit == 0) std::snprintf(text, sizeof text, "%llu Bytes", static_cast<unsigned long long>(bytes));
    else std::snprintf(text, sizeof text, value < 10.0 ? "%.1f %s" : "%.0f %s", value, UNITS[unit]);
    return text;
}
