#include "export/output_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "export/error_reason.h"
#include "export/temporary_file.h"

bool checkOutputFolder(const std::string& folder, std::string* error)
{
    struct stat s;
    if (folder.empty() || stat(folder.c_str(), &s) != 0) {
        *error = "Ausgabeordner \"" + folder + "\" nicht zu finden: " + errorReason(folder.empty() ? ENOENT : errno);
        return false;
    }
    if (!S_ISDIR(s.st_mode)) {
        *error = "\"" + folder + "\" ist kein Ordner";
        return false;
    }
    std::string probe = folder + "/.quirlwerk-export-XXXXXX";
    const int fd = createTemporaryFile(&probe, 0);
    if (fd < 0) {
        *error = "in den Ausgabeordner \"" + folder + "\" kann nicht geschrieben werden: " + errorReason(errno);
        return false;
    }
    close(fd);
    unlink(probe.c_str());
    return true;
}
