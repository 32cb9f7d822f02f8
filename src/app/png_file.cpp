/*
 * Turns the GL back buffer into RGB pixels, writes such pixels as PNG files and reads them back
 * with a text stored in them. Both writers first encode into a hidden file beside the target and
 * only then give it its final name, by rename where an old file may be replaced and by link where
 * it may not. The reader checks the chunk structure itself and leaves only the decoding of pixels
 * to libpng. The hidden names are built in one function and recognised in another, so the two
 * patterns have to change together.
 */
#include "app/png_file.h"

#include <GL/gl.h>
#include <png.h>
#include <zlib.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/error_reason.h"

namespace {

// The permissions a file created by open(..., 0666) would get.
mode_t newFileMode()
{
    // umask can only be read by setting it, so it is set to 0 and put back at once. This runs on
    // the first call only; a later change of the mask is not noticed. A mask of 022 gives 0644.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// 33 bytes. encodePng inserts the text chunk at this offset, and readPngFile takes nothing shorter
// for a PNG file.
const size_t PNG_HEADER_END = 8 + 4 + 4 + 13 + 4;  // the signature and the image header chunk

uint32_t bigEndian(const unsigned char* at)
{
    // The casts come before the shifts because a byte would otherwise be promoted to signed int,
    // which a first byte of 0x80 or more overflows. The bytes 0, 0, 1, 2 give 258.
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | at[3];
}

void appendBigEndian(std::string* to, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) to->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// A whole tEXt chunk: length, type, keyword, NUL, text, check sum.
std::string textChunk(const PngText& t)
{
    std::string chunk;
    // The length counts keyword, NUL and text but not the type: a keyword of 5 characters with a
    // text of 10 gives 16.
    appendBigEndian(&chunk, static_cast<uint32_t>(t.keyword.size() + 1 + t.text.size()));
    // The check sum covers type and data but not the length, hence a separate body. The NUL is
    // added as a one-character string, since a "\0" literal would append nothing.
    const std::string body = "tEXt" + t.keyword + std::string(1, '\0') + t.text;
    chunk += body;
    appendBigEndian(&chunk, static_cast<uint32_t>(
                                crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
    return chunk;
}

// Encodes the picture into the open file, with the text after the image
// header where one is given; false, with *error, when libpng or the file
// fails.  Closes the file in any case.
bool encodePng(std::FILE* file, int width, int height, const unsigned char* rgb, const std::string& target,
               std::string* error, const PngText* text)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    bool encoded = false;
    if (text == nullptr) {
        encoded = png_image_write_to_stdio(&image, file, 0, rgb, 0, nullptr) != 0;
    } else {
        // In memory first, so that the text can stand behind the header.
        char* bytes = nullptr;
        size_t size = 0;
        std::FILE* memory = open_memstream(&bytes, &size);
        encoded = memory != nullptr && png_image_write_to_stdio(&image, memory, 0, rgb, 0, nullptr) != 0;
        // bytes and size are only settled once the stream is flushed or closed, so this precedes
        // their use. fclose stands first in the condition so that it also runs after a failed
        // encoding.
        if (memory != nullptr) encoded = std::fclose(memory) == 0 && encoded;
        encoded = encoded && size > PNG_HEADER_END;
        if (encoded) {
            const std::string chunk = textChunk(*text);
            // The results of these writes are not looked at here: a failed one sets the stream's
            // error flag, which ferror reports below.
            std::fwrite(bytes, 1, PNG_HEADER_END, file);
            std::fwrite(chunk.data(), 1, chunk.size(), file);
            std::fwrite(bytes + PNG_HEADER_END, 1, size - PNG_HEADER_END, file);
        }
        std::free(bytes);
    }
    const std::string pngMessage = image.message;
    png_image_free(&image);
    // Cleared so that an older errno is not reported as the reason. If the flush leaves none, the
    // message falls back on the one after fclose, then on EIO.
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
                              const unsigned char* rgb, std::string* error, const PngText* text = nullptr)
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
        // Kept before close and unlink, which may change errno.
        const int e = errno;
        close(fd);
        unlink(temporary.c_str());
        *error = "kann " + target + " nicht schreiben: " + errorReason(e);
        return "";
    }
    // The stream has owned the descriptor since fdopen and encodePng closes it either way, so only
    // the name is left to remove.
    if (!encodePng(file, width, height, rgb, target, error, text)) {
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
    // The default alignment of 4 would pad rows: at width 5 a row has 15 bytes, but GL would step
    // 16 and run past the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    // Turns the rows over: with height 3, row 0 is taken from row 2 of the buffer.
    for (int y = 0; y < height; ++y)
        std::memcpy(topDown->data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(height - 1 - y) * row, row);
}

bool writePngFile(const std::string& folder, const std::string& name, int width, int height,
                  const unsigned char* rgb, std::string* error, const PngText* text)
{
    const std::string temporary = writeTemporaryPng(folder, name, width, height, rgb, error, text);
    if (temporary.empty()) return false;
    if (rename(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        const int r = errno;
        unlink(temporary.c_str());
        *error = "kann " + folder + "/" + name + " nicht anlegen: " + errorReason(r);
        return false;
    }
    return true;
}

bool readPngFile(const std::string& path, const std::string& keyword, std::string* text, int* width, int* height,
                 std::vector<unsigned char>* rgb)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    std::string bytes;
    char buffer[1 << 16];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    const bool read = !std::ferror(file);
    std::fclose(file);
    if (!read || bytes.size() < PNG_HEADER_END || std::memcmp(bytes.data(), PNG_SIGNATURE, 8) != 0) return false;

    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    bool found = false, ended = false;
    for (size_t p = 8; p < bytes.size() && !ended;) {
        // 12 bytes are the length, type and check sum that even an empty chunk has. Both tests
        // subtract from the bytes left instead of adding to the length, so a huge length cannot
        // wrap around: with 20 bytes left, at most 8 may be data.
        if (bytes.size() - p < 12) return false;
        const uint32_t length = bigEndian(at + p);
        if (length > bytes.size() - p - 12) return false;
        const unsigned char* type = at + p + 4;
        const uint32_t sum = static_cast<uint32_t>(crc32(0, type, length + 4));
        if (sum != bigEndian(type + 4 + length)) return false;
        // Only the first chunk starts at offset 8. The results are stored as they are found, so
        // width, height and text may be set even when false is returned later.
        if (p == 8) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) return false;
            *width = static_cast<int>(bigEndian(type + 4));
            *height = static_cast<int>(bigEndian(type + 8));
        }
        // The first chunk with the keyword wins; later ones are still checked but not taken.
        if (std::memcmp(type, "tEXt", 4) == 0 && !found) {
            const std::string chunk(reinterpret_cast<const char*>(type + 4), length);
            const size_t nul = chunk.find('\0');
            if (nul != std::string::npos && chunk.compare(0, nul, keyword) == 0 && nul == keyword.size()) {
                *text = chunk.substr(nul + 1);
                found = true;
            }
        }
        ended = std::memcmp(type, "IEND", 4) == 0;
        p += 12 + length;
        if (ended && p != bytes.size()) return false;
    }
    if (!ended || !found) return false;
    if (rgb == nullptr) return true;

    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    bool decoded = png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) != 0;
    if (decoded) {
        // Set between the two libpng calls: the first fills in the file's own format, and both the
        // buffer size and the decoding follow the one set here. A 4 x 2 picture needs 24 bytes.
        image.format = PNG_FORMAT_RGB;
        rgb->resize(PNG_IMAGE_SIZE(image));
        decoded = png_image_finish_read(&image, nullptr, rgb->data(), 0, nullptr) != 0;
    }
    png_image_free(&image);
    return decoded;
}

std::string writeNewPngFile(const std::string& folder, const std::function<std::string(int)>& candidate, int width,
                            int height, const unsigned char* rgb, std::string* error)
{
    int n = 1;
    // candidate must at some number give a name that is not empty and not taken, as neither loop
    // has an upper limit.
    std::string name = candidate(n);
    while (name.empty()) name = candidate(++n);
    // Encoded once only; a taken name costs another link, not another encoding.
    const std::string temporary = writeTemporaryPng(folder, name, width, height, rgb, error);
    if (temporary.empty()) return "";
    // link, unlike rename, refuses a name that is taken.
    while (name.empty() || link(temporary.c_str(), (folder + "/" + name).c_str()) != 0) {
        // An empty name skips link, so errno means something only when the name is not empty. With
        // numbers 1 and 2 taken, link fails twice with EEXIST and the third name is used.
        if (!name.empty() && errno != EEXIST) {
            *error = "kann " + folder + "/" + name + " nicht anlegen: " + errorReason(errno);
            unlink(temporary.c_str());
            return "";
        }
        name = candidate(++n);
    }
    // The file now has two names; removing the hidden one leaves the final one.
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
        // For "out/film.mp4" and the tag "part" the template is "out/.film.part-XXXXXX.mp4" and
        // kept is 4. Without a dot, substr takes the whole name and the extension is empty.
        const size_t dot = name.rfind('.');
        const std::string extension = dot == std::string::npos ? "" : name.substr(dot);
        *temporary = folder + "/." + name.substr(0, dot) + "." + tag + "-XXXXXX" + extension;
        kept = extension.size();
    }
    // Replaces the six X in place, so *temporary then holds the real name; kept tells how many
    // characters follow them.
    const int fd = mkstemps(temporary->data(), static_cast<int>(kept));
    if (fd >= 0) fchmod(fd, newFileMode());
    return fd;
}

bool isHiddenBeside(const std::string& hidden, const std::string& path, const char* tag)
{
    std::string folder, name;
    splitPath(path, &folder, &name);
    std::string before, after;  // the name around the six unique characters
    if (tag == nullptr) {
        before = "." + name + ".";
    } else {
        const size_t dot = name.rfind('.');
        after = dot == std::string::npos ? "" : name.substr(dot);
        before = "." + name.substr(0, dot) + "." + tag + "-";
    }
    // The size is compared first, which keeps the offsets below in range. For "film.mp4" and the
    // tag "part" it must be 11 + 6 + 4 = 21.
    if (hidden.size() != before.size() + 6 + after.size() || hidden.compare(0, before.size(), before) != 0 ||
        hidden.compare(hidden.size() - after.size(), after.size(), after) != 0)
        return false;
    for (size_t i = before.size(); i < before.size() + 6; ++i)
        if (std::isalnum(static_cast<unsigned char>(hidden[i])) == 0) return false;
    return true;
}

void splitPath(const std::string& path, std::string* folder, std::string* name)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder->assign(".");
        name->assign(path);
    } else {
        // For a file directly under the root the slash itself is the folder: "/a.png" gives "/"
        // and "a.png", "out/a.png" gives "out" and "a.png".
        folder->assign(path, 0, slash == 0 ? 1 : slash);
        name->assign(path, slash + 1);
    }
}
