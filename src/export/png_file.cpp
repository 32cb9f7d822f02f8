/*
 * Encodes an RGB picture into a hidden temporary file in the destination folder, then renames it
 * to its final name, so that the final name never shows a half-written picture. writePngFile looks
 * after the temporary name and unlinks it on every failure after its creation, while encodePng
 * takes over the open stream and closes it whether or not encoding worked.
 */
#include "export/png_file.h"

#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "data/error_reason.h"
#include "export/temporary_file.h"

namespace {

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
    // The row stride of 0 tells libpng that rows are packed, width * 3 bytes each.
    const bool encoded = png_image_write_to_stdio(&image, file, 0, rgb, 0, nullptr) != 0;
    const std::string pngMessage = image.message;
    png_image_free(&image);
    // Cleared so that an error number seen below comes from the flush or the close, not from an
    // earlier call.
    errno = 0;
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int e = errno;
    const bool closed = std::fclose(file) == 0;
    if (encoded && flushed && closed) return true;
    *error = "kann " + target + " nicht schreiben: " +
             (!encoded ? "libpng: " + pngMessage : errorReason(e ? e : errno ? errno : EIO));
    return false;
}

}  // namespace

bool writePngFile(const std::string& folder, const std::string& name, int width, int height,
                  const unsigned char* rgb, std::string* error)
{
    const std::string target = folder + "/" + name;
    std::string temporary = folder + "/." + name + ".XXXXXX";
    const int fd = createTemporaryFile(&temporary, 0);
    if (fd < 0) {
        *error = "kann " + target + " nicht anlegen: " + errorReason(errno);
        return false;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        const int e = errno;
        // Without a stream the bare descriptor is still ours to close; errno was saved first
        // because close and unlink may change it.
        close(fd);
        unlink(temporary.c_str());
        *error = "kann " + target + " nicht schreiben: " + errorReason(e);
        return false;
    }
    if (!encodePng(file, width, height, rgb, target, error)) {
        unlink(temporary.c_str());
        return false;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        const int r = errno;
        unlink(temporary.c_str());
        *error = "kann " + target + " nicht anlegen: " + errorReason(r);
        return false;
    }
    return true;
}
