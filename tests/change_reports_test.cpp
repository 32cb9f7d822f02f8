// The file system's reports of changes to a followed file, as the follower
// takes them: what each kind of change to the file, and to its folder,
// tells; changes to other files tell nothing; a folder that comes is
// watched once it is looked at again.  The kernel queues a report
// before the call that made the change returns, so each is there to take at
// once, with no waiting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "data/change_reports.h"
#include "process.h"

using namespace testsupport;

namespace {

const char* said(Reported r)
{
    switch (r) {
    case Reported::nothing: return "nothing";
    case Reported::changed: return "changed";
    case Reported::closed: return "closed";
    }
    return "?";
}

void writeSome(int fd)
{
    ASSERT_EQ(::write(fd, "1 2 3 4\n", 8), 8);
}

}  // namespace

TEST(ChangeReports, EachChangeTellsWhatAFollowerNeedsAndOthersNothing)
{
    TempDir dir;
    const std::string path = dir.file("run.dat");
    struct Case {
        const char* name;
        std::function<void()> change;
        Reported told;
    };
    int writer = -1;
    const Case cases[] = {
        {"nothing done", [] {}, Reported::nothing},
        {"opened for writing", [&] { writer = ::open(path.c_str(), O_WRONLY | O_APPEND); }, Reported::nothing},
        {"written, still open", [&] { writeSome(writer); }, Reported::changed},
        {"written again", [&] { writeSome(writer); }, Reported::changed},
        {"closed by its writer", [&] { ::close(writer); }, Reported::closed},
        {"another file in the folder written and closed", [&] { writeFile(dir.file("other.dat"), "x\n"); },
         Reported::nothing},
        {"read", [&] { readFile(path); }, Reported::nothing},
        {"cut short", [&] { ASSERT_EQ(::truncate(path.c_str(), 4), 0); }, Reported::changed},
        {"another file put in place under the name",
         [&] {
             writeFile(dir.file("new.dat"), "# a 0.1 b -2\n");
             ASSERT_EQ(std::rename(dir.file("new.dat").c_str(), path.c_str()), 0);
         },
         Reported::closed},
        {"removed", [&] { ASSERT_EQ(::unlink(path.c_str()), 0); }, Reported::changed},
        {"made again", [&] { ::close(::open(path.c_str(), O_WRONLY | O_CREAT, 0644)); }, Reported::closed},
    };
    writeFile(path, "# a 0.1 b -2\n");
    ChangeReports reports;
    ASSERT_TRUE(watchForChanges(reports, path));
    for (const Case& c : cases) {
        c.change();
        EXPECT_STREQ(said(takeReports(reports)), said(c.told)) << c.name;
        // Nothing is told twice.
        EXPECT_STREQ(said(takeReports(reports)), "nothing") << "after " << c.name;
        // The follower looks at the file after each change.
        watchAgain(reports);
    }
    stopWatching(reports);
    EXPECT_EQ(reports.fd, -1);
}

// A file in a folder that is not there yet is watched once the folder is.
TEST(ChangeReports, AFolderThatComesIsWatchedWhenLookedAtAgain)
{
    TempDir dir;
    const std::string path = dir.file("later/run.dat");
    ChangeReports reports;
    ASSERT_TRUE(watchForChanges(reports, path));
    ASSERT_EQ(::mkdir(dir.file("later").c_str(), 0755), 0);
    EXPECT_STREQ(said(takeReports(reports)), "nothing");
    watchAgain(reports);
    writeFile(path, "# a 0.1 b -2\n");
    EXPECT_STREQ(said(takeReports(reports)), "closed");
    stopWatching(reports);
}
