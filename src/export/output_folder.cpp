#include "export/output_folder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <set>
#include <vector>

#include "app/png_file.h"
#include "data/error_reason.h"
#include "export/export_options.h"
#include "export/held_interrupts.h"

namespace {

std::vector<std::string> madeFolders;  // made by this export, outermost first

std::string quoted(const std::string& name)
{
    return "\"" + name + "\"";
}

// What stands at path, which is not a folder, for the message.
std::string whatItIs(const std::string& path)
{
    struct stat s;
    if (lstat(path.c_str(), &s) == 0 && S_ISLNK(s.st_mode))
        return stat(path.c_str(), &s) == 0 ? "ein Verweis auf etwas, das kein Ordner ist"
                                           : "ein Verweis, der ins Leere zeigt";
    if (stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode)) return "eine Datei";
    return "weder Ordner noch Datei";
}

// The folder path stands in: "." for a name without a slash.
std::string parentOf(const std::string& path)
{
    std::string folder, name;
    splitPath(path, &folder, &name);
    return folder;
}

// Makes path, one of the folders on the way to folder (isTarget: the last)
// whose parent is a folder, unless a folder stands there already.  Returns
// why it cannot be had, or an empty text.
std::string makeOne(const std::string& folder, const std::string& label, const std::string& path, bool isTarget)
{
    const std::string cannot = label + " " + quoted(folder) + " kann nicht angelegt werden: ";
    auto notAFolder = [&] {
        if (isTarget) return label + " " + quoted(folder) + " ist kein Ordner, sondern " + whatItIs(path);
        return cannot + "ein Teil des Pfades ist kein Ordner (" + quoted(path) + " ist " + whatItIs(path) + ")";
    };
    auto failed = [&](int e) {
        std::string why = errorReason(e);
        if (e == EACCES || e == EPERM) why += " im Ordner " + quoted(parentOf(path));
        else if (!isTarget) why = "bei " + quoted(path) + ": " + why;
        return cannot + why;
    };

    struct stat s;
    if (stat(path.c_str(), &s) == 0) return S_ISDIR(s.st_mode) ? "" : notAFolder();
    if (errno == ENOTDIR) return cannot + "ein Teil des Pfades ist kein Ordner";
    if (errno != ENOENT) return failed(errno);
    if (mkdir(path.c_str(), 0777) == 0) {
        madeFolders.push_back(path);
        return "";
    }
    const int e = errno;
    if (e != EEXIST) return failed(e);
    // Made at the same moment by someone else, or a name that stat cannot follow.
    if (stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) return "";
    return notAFolder();
}

}  // namespace

bool makeMissingFolders(const std::string& folder, const std::string& label, std::string* error)
{
    static bool registered = false;
    if (!registered) {
        std::atexit(removeMadeOutputFolders);
        registered = true;
    }
    // An interrupt takes back what the list holds: it changes only while
    // none can come.
    const HeldInterrupts held;
    // Every folder on the way, from the outermost in; a slash at the end
    // changes nothing.
    const size_t lastName = folder.find_last_not_of('/');
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string path = folder.substr(0, end);
        if (path.back() != '/') {
            *error = makeOne(folder, label, path, end == std::string::npos || end > lastName);
            if (!error->empty()) return false;
        }
        if (end == std::string::npos) break;
    }
    return true;
}

bool prepareOutputFolder(const std::string& folder, std::string* error)
{
    if (folder.empty()) {
        *error = "der Name des Ausgabeordners ist leer";
        return false;
    }
    if (!makeMissingFolders(folder, "Ausgabeordner", error)) return false;
    // Until the probe is gone again.
    const HeldInterrupts held;
    std::string probe;
    const int fd = createHiddenBeside(folder + "/quirlwerk-export", nullptr, &probe);
    if (fd < 0) {
        *error = "in den Ausgabeordner \"" + folder + "\" kann nicht geschrieben werden: " + errorReason(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}

void removeMadeOutputFolders()
{
    // rmdir leaves a folder that holds anything.  Removed twice, a folder
    // is simply not there the second time.
    for (auto made = madeFolders.rbegin(); made != madeFolders.rend(); ++made) rmdir(made->c_str());
}

void keepMadeOutputFolders()
{
    madeFolders.clear();
}

int removeLeftTemporaries(const std::string& folder, const std::vector<std::string>& pictures,
                          const std::string& movieFile)
{
    int removed = 0;
    auto removeIn = [&](const std::string& in, const std::function<bool(const std::string&)>& isLeft) {
        DIR* d = opendir(in.c_str());
        if (d == nullptr) return;
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name[0] == '.' && isLeft(name) && unlink((in + "/" + name).c_str()) == 0) ++removed;
        }
        closedir(d);
    };
    const std::set<std::string> names(pictures.begin(), pictures.end());
    removeIn(folder, [&](const std::string& name) {
        // ".frame_00042.png.XXXXXX"
        if (name.size() < 8) return false;
        const std::string picture = name.substr(1, name.size() - 8);
        return names.count(picture) > 0 && isHiddenBeside(name, folder + "/" + picture, nullptr);
    });
    if (!movieFile.empty()) {
        std::string movieFolder, movie;
        splitPath(movieFile, &movieFolder, &movie);
        removeIn(movieFolder, [&](const std::string& name) { return isHiddenBeside(name, movieFile, "partial"); });
    }
    return removed;
}

StaleFrames staleFrameFiles(const std::string& folder, int first, int last, int stride)
{
    StaleFrames stale;
    DIR* d = opendir(folder.c_str());
    if (d == nullptr) return stale;
    while (const dirent* e = readdir(d)) {
        const long long k = frameOfFileName(e->d_name);
        if (k < 0) continue;
        if (k >= first && k <= last && (k - first) % stride == 0) continue;
        ++stale.count;
        stale.lowest = stale.lowest < 0 ? k : std::min(stale.lowest, k);
        stale.highest = std::max(stale.highest, k);
    }
    closedir(d);
    return stale;
}
