#include "app/png_file.h"

#include <GL/gl.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/error_reason.h"

namespace {

// The permissions a file created by open(..., 0666) would get.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

// Encodes the picture into the open file; false, with *error, when libpng
// or the file fails.  Closes the file in any case.
bool encodePng(std::FILE* file, int width, int height, const unsigned char* rgb, const std::string& target,
               std::string* error)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool encoded = png_image_write_to_stdio(&image, file, 0, rgb, 0, nullptr) != 0;
    const std::string pngMessage = image.message;
    png_image_free(&image);
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int e = errno;
    const bool closed = std::fclose(file) == 0;
    if (encoded && flushed && closed) return true;
    *error = "kann " + target + " nicht schreiben: " +
             (!encoded ? "libpng: " + pngMessage : errorReason(e ? e : errno ? errno : EIO));
    return false;
}

// Writes the picture complete into a fresh hidden file beside folder/name;
// returns its path, or an empty text with *error.
std::string writeTemporaryPng(const std::string& folder, const std::string& name, int width, int height,
                              const unsigned char* rgb, std::string* error)
{
    const std::string target = folder + "/" + name;
    std::string temporary;
    const int fd = createHiddenBeside(target, nullptr, &temporary);
    if (fd < 0) {
        *error = "kann " + target + " nicht anlegen: " + errorReason(errno);
        return "";
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int e = errno;
        close(fd);
        unlink(temporary.c_str());
        *error = "kann " + target + " nicht schreiben: " + errorReason(e);
        return "";
    }
    if (!encodePng(file, width, height, rgb, target, error)) {
        unlink(temporary.c_str());
        return "";
    }
    return temporary;
}

}  // namespace

void readBackPicture(int width, int height, std::vector<unsigned char>* topDown)
{
    const size_t row = static_cast<size_t>(width) * 3;
    static std::vector<unsigned char> bottomUp;  // as glReadPixels gives them, rows from the bottom
    bottomUp.resize(row * static_cast<size_t>(height));
    topDown->resize(bottomUp.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int y = 0; y < height; ++y)
        std::memcpy(topDown->data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(height - 1 - y) * row, row);
}

bool writePngFile(const std::string& folder, const std::string& name, int width, int height,
                  const unsigned char* rgb, std::string* error)
{
    const std::string temporary = writeTemporaryPng(folder, name, width, height, rgb, error);
    if (temporary.empty()) return false;
    if (rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        const int r = errno;
        unlink(temporary.c_str());
        *error = "kann " + folder + "/" + name + " nicht anlegen: " + errorReason(r);
        return false;
    }
    return true;
}

std::string writeNewPngFile(const std::string& folder, const std::function<std::string(int)>& candidate, int width,
                            int height, const unsigned char* rgb, std::string* error)
{
    int n = 1;
    std::string name = candidate(n);
    while (name.empty()) name = candidate(++n);
    const std::string temporary = writeTemporaryPng(folder, name, width, height, rgb, error);
    if (temporary.empty()) return "";
    // link, unlike rename, refuses a name that is taken.
    while (name.empty() || link(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        if (!name.empty() && errno != EEXIST) {
            *error = "kann " + folder + "/" + name + " nicht anlegen: " + errorReason(errno);
            unlink(temporary.c_str());
            return "";
        }
        name = candidate(++n);
    }
    unlink(temporary.c_str());
    return name;
}

int createHiddenBeside(const std::string& path, const char* tag, std::string* temporary)
{
    std::string folder, name;
    splitPath(path, &folder, &name);
    size_t kept = 0;  // the extension after the X
    if (tag == nullptr) {
        *temporary = folder + "/." + name + ".XXXXXX";
    } else {
        const size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        *temporary = folder + "/." + name.substr(0, dot) + "." + tag + "-XXXXXX" + extension;
        kept = extension.size();
    }
    const int fd = mkstemps(temporary->data(), static_cast<int>(kept));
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
        folder->assign(path, 0, slash == 0 ? 1 : slash);
        name->assign(path, slash + 1);
    }
}
