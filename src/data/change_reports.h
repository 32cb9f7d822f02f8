// The file system's reports of changes to a followed file (inotify): of the
// file itself, and of its folder for a file created, removed or put in
// place under its name.  They only wake the follower early: on a network
// file system another host's writes are not reported, and the follower's
// look at the file's size finds them all the same.
#pragma once

#include <string>

struct ChangeReports {
    int fd = -1;           // the reports come on it; -1: none are given
    int fileWatch = -1;    // the file under the name, while there is one
    int folderWatch = -1;  // its folder, while there is one
    std::string path;      // as given
    std::string folder;    // the folder's path
    std::string name;      // the file's name within it
};

// Starts watching the file path names and its folder; false (fd -1) where
// the system gives no reports.
bool watchForChanges(ChangeReports& reports, const std::string& path);

// Watches again what the name stands for now: after a look at the file,
// which may have been replaced by another, or created.
void watchAgain(ChangeReports& reports);

// What the reports that have come since the last call tell.
enum class Reported {
    nothing,
    changed,  // the file was written or changed: more may follow soon
    closed,   // a writer closed it, or a file was put in place under the name: nothing more follows soon
};

// Takes the reports that have come, without waiting.
Reported takeReports(ChangeReports& reports);

void stopWatching(ChangeReports& reports);
