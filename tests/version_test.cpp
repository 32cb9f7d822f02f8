// --version of both programs, as scripts and package tools call it: the name
// and the version on standard output and status 0, on a machine without a
// display and in a folder without the files, neither opened nor written.
#include <gtest/gtest.h>
#include <dirent.h>

#include <string>
#include <vector>

#include "process.h"

using namespace testsupport;

namespace {

// The names in a folder, "." and ".." left out.
std::vector<std::string> listing(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
    closedir(dir);
    return names;
}

struct VersionCall {
    const char* name;
    std::vector<std::string> argv;
    std::string out;  // all of standard output
};

}  // namespace

TEST(Version, BothProgramsNameThemselvesWithoutDisplayOrFiles)
{
    const std::string viewer = std::string("quirlwerk ") + QUIRLWERK_VERSION + "\n";
    const std::string exporter = std::string("quirlwerk-export ") + QUIRLWERK_VERSION + "\n";
    const VersionCall calls[] = {
        {"viewer alone", {QUIRLWERK_BINARY, "--version"}, viewer},
        {"viewer behind a missing file", {QUIRLWERK_BINARY, "missing.dat", "--version"}, viewer},
        {"viewer among GLUT options", {QUIRLWERK_BINARY, "missing.dat", "-display", ":1", "--version"}, viewer},
        {"export alone", {QUIRLWERK_EXPORT_BINARY, "--version"}, exporter},
        {"export with names and options", {QUIRLWERK_EXPORT_BINARY, "missing.dat", "out", "--last", "3", "--version"},
         exporter},
    };
    for (const VersionCall& c : calls) {
        TempDir dir;
        RunOptions o;
        o.workingDirectory = dir.path();
        o.environment = {"DISPLAY="};
        const RunResult r = runProcess(c.argv, o);
        EXPECT_TRUE(r.exited) << c.name << ": signal " << r.signal;
        EXPECT_EQ(r.exitStatus, 0) << c.name;
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
        EXPECT_EQ(listing(dir.path()), std::vector<std::string>{}) << c.name << ": wrote into its folder";
    }
}
