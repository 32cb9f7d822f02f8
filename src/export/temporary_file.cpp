/*
 * Creates temporary files with ordinary permissions and splits paths at the last slash.
 */
#include "export/temporary_file.h"

#include <stdlib.h>
#include <sys/stat.h>

namespace {

// The permissions a file created by open(..., 0666) would get.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        // umask can be read only by setting it, so the old mask is put back at once; 022 gives
        // mode 0644.
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

int createTemporaryFile(std::string* pattern, int suffixLength)
{
    const int fd = mkstemps(pattern->data(), suffixLength);
    if (fd >= 0) fchmod(fd, newFileMode());
    return fd;
}

void splitPath(const std::string& path, std::string* folder, std::string* name)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder->assign(".");
        name->assign(path);
    } else {
        // "/a" keeps "/" as its folder; "a/b/" gives "a/b" and an empty name.
        folder->assign(path, 0, slash == 0 ? 1 : slash);
        name->assign(path, slash + 1);
    }
}
