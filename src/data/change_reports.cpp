// Watching a followed file and its folder for changes, with inotify.
#include "data/change_reports.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// What is reported of the file itself: writes, its close, its removal or
// move (its links and attributes change with them).
constexpr uint32_t FILE_CHANGES = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
// Of the files in its folder, for the one under the name: the same, and a
// file created, removed or moved there.
constexpr uint32_t FOLDER_CHANGES = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                    IN_MOVED_TO;
// The reports after which no more writes follow soon.
constexpr uint32_t FINISHED = IN_CLOSE_WRITE | IN_MOVED_TO;

// A watch on path for the changes; a watch that the system removes when
// its file goes is no longer ours to remove.
void watch(int fd, int& wd, const std::string& path, uint32_t changes)
{
    const int now = ::inotify_add_watch(fd, path.c_str(), changes);
    if (wd >= 0 && wd != now) ::inotify_rm_watch(fd, wd);
    wd = now;
}

}  // namespace

bool watchForChanges(ChangeReports& reports, const std::string& path)
{
    stopWatching(reports);
    reports.path = path;
    const size_t slash = path.rfind('/');
    reports.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    reports.name = slash == std::string::npos ? path : path.substr(slash + 1);
    reports.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (reports.fd < 0) return false;
    watchAgain(reports);
    return true;
}

void watchAgain(ChangeReports& reports)
{
    if (reports.fd < 0) return;
    // inotify_add_watch gives the same watch again for what is watched
    // already, and a new one for a file that replaced it.
    watch(reports.fd, reports.fileWatch, reports.path, FILE_CHANGES);
    if (reports.folderWatch < 0) watch(reports.fd, reports.folderWatch, reports.folder, FOLDER_CHANGES | IN_ONLYDIR);
}

Reported takeReports(ChangeReports& reports)
{
    if (reports.fd < 0) return Reported::nothing;
    Reported what = Reported::nothing;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(reports.fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            bool ours = false;
            if (e->mask & IN_Q_OVERFLOW) {
                ours = true;  // some were lost
            } else if (e->wd == reports.fileWatch) {
                ours = true;
                // Gone with its file: watched anew at the next look.
                if (e->mask & IN_IGNORED) reports.fileWatch = -1;
            } else if (e->wd == reports.folderWatch) {
                if (e->mask & IN_IGNORED) reports.folderWatch = -1;
                ours = (e->mask & IN_IGNORED) != 0 || (e->len > 0 && std::strcmp(e->name, reports.name.c_str()) == 0);
            }
            if (!ours) continue;
            if (e->mask & FINISHED) what = Reported::closed;
            else if (what == Reported::nothing) what = Reported::changed;
        }
    }
    return what;
}

void stopWatching(ChangeReports& reports)
{
    if (reports.fd >= 0) ::close(reports.fd);
    reports = ChangeReports();
}
