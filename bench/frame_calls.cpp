/*
 * Stores a recorded picture in a file, reads it back and issues it again as GL calls. The picture
 * is one list of call codes plus separate argument streams by type, and nothing in the streams
 * marks which call a value belongs to. Recording and replay must therefore agree exactly on how
 * many values a call uses and in what order. The code END closes the list and is what stops the
 * replay.
 */
#include "frame_calls.h"

#include <GL/gl.h>
#include <GL/glx.h>

#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

// Writes the element count as 64 bits, then the elements as they lie in memory: three floats take
// 8 + 12 = 20 bytes. The layout is the machine's own, so a file suits programs built alike.
template <typename T>
void writeVector(std::FILE* f, const std::vector<T>& v)
{
    const uint64_t n = v.size();
    if (std::fwrite(&n, sizeof n, 1, f) != 1 || (n > 0 && std::fwrite(v.data(), sizeof(T), n, f) != n))
        throw std::runtime_error("cannot write the calls");
}

template <typename T>
void readVector(std::FILE* f, std::vector<T>& v)
{
    uint64_t n = 0;
    if (std::fread(&n, sizeof n, 1, f) != 1) throw std::runtime_error("cannot read the calls");
    // The space must exist before fread fills it; an empty vector consists of its count alone.
    v.resize(n);
    if (n > 0 && std::fread(v.data(), sizeof(T), n, f) != n) throw std::runtime_error("cannot read the calls");
}

}  // namespace

void FrameCalls::clear()
{
    calls.clear();
    floats.clear();
    ints.clear();
    doubles.clear();
    bitmaps.clear();
}

// The vectors carry no labels in the file, so load() has to read them in this same order.
void FrameCalls::save(const std::string& fileName) const
{
    std::FILE* f = std::fopen(fileName.c_str(), "wb");
    if (f == nullptr) throw std::runtime_error("cannot write " + fileName);
    writeVector(f, calls);
    writeVector(f, floats);
    writeVector(f, ints);
    writeVector(f, doubles);
    writeVector(f, bitmaps);
    std::fclose(f);
}

FrameCalls FrameCalls::load(const std::string& fileName)
{
    std::FILE* f = std::fopen(fileName.c_str(), "rb");
    if (f == nullptr) throw std::runtime_error("cannot read " + fileName);
    FrameCalls frame;
    readVector(f, frame.calls);
    readVector(f, frame.floats);
    readVector(f, frame.ints);
    readVector(f, frame.doubles);
    readVector(f, frame.bitmaps);
    std::fclose(f);
    // replay() has no other bound than END, so a list without it at the end must not get through.
    if (frame.calls.empty() || frame.calls.back() != GlCall::END) throw std::runtime_error("calls end early");
    return frame;
}

// Walks the codes with one cursor per argument stream. Each case has to advance its cursors by
// exactly what the recorder noted; one value too few or too many would shift the arguments of all
// later calls that use that stream.
void replay(const FrameCalls& frame)
{
    const GlCall* call = frame.calls.data();
    const float* f = frame.floats.data();
    const int32_t* n = frame.ints.data();
    const double* d = frame.doubles.data();
    const uint8_t* bits = frame.bitmaps.data();
    for (;;) {
        switch (*call++) {
        case GlCall::END: return;
        case GlCall::BEGIN: glBegin(static_cast<GLenum>(*n++)); break;
        case GlCall::END_PRIMITIVE: glEnd(); break;
        case GlCall::VERTEX_3F: glVertex3f(f[0], f[1], f[2]); f += 3; break;
        case GlCall::COLOR_3F: glColor3f(f[0], f[1], f[2]); f += 3; break;
        // The colour bytes were widened to the integer stream, so they are narrowed again here.
        case GlCall::COLOR_3UB:
            glColor3ub(static_cast<GLubyte>(n[0]), static_cast<GLubyte>(n[1]), static_cast<GLubyte>(n[2]));
            n += 3;
            break;
        case GlCall::ENABLE: glEnable(static_cast<GLenum>(*n++)); break;
        case GlCall::DISABLE: glDisable(static_cast<GLenum>(*n++)); break;
        case GlCall::CLEAR: glClear(static_cast<GLbitfield>(*n++)); break;
        case GlCall::LINE_WIDTH: glLineWidth(*f++); break;
        case GlCall::POINT_SIZE: glPointSize(*f++); break;
        case GlCall::MATRIX_MODE: glMatrixMode(static_cast<GLenum>(*n++)); break;
        case GlCall::LOAD_IDENTITY: glLoadIdentity(); break;
        case GlCall::PUSH_MATRIX: glPushMatrix(); break;
        case GlCall::POP_MATRIX: glPopMatrix(); break;
        case GlCall::TRANSLATE_F: glTranslatef(f[0], f[1], f[2]); f += 3; break;
        case GlCall::ROTATE_F: glRotatef(f[0], f[1], f[2], f[3]); f += 4; break;
        case GlCall::ORTHO: glOrtho(d[0], d[1], d[2], d[3], d[4], d[5]); d += 6; break;
        case GlCall::RASTER_POS_2I: glRasterPos2i(n[0], n[1]); n += 2; break;
        case GlCall::PUSH_CLIENT_ATTRIB: glPushClientAttrib(static_cast<GLbitfield>(*n++)); break;
        case GlCall::POP_CLIENT_ATTRIB: glPopClientAttrib(); break;
        case GlCall::PIXEL_STORE_I: glPixelStorei(static_cast<GLenum>(n[0]), n[1]); n += 2; break;
        // Uses three integers, four floats and, when bytes is positive, that many bytes of bits. A
        // null bitmap draws nothing but still moves the raster position, so it has to be passed on
        // as null.
        case GlCall::BITMAP: {
            // bytes is -1 for a null bitmap
            const GLsizei width = n[0], height = n[1], bytes = n[2];
            glBitmap(width, height, f[0], f[1], f[2], f[3], bytes >= 0 ? bits : nullptr);
            if (bytes > 0) bits += bytes;
            n += 3;
            f += 4;
            break;
        }
        // Called by its recorded number, so the current context must hold the same list under that
        // number.
        case GlCall::CALL_LIST: glCallList(static_cast<GLuint>(*n++)); break;
        case GlCall::FLUSH: glFlush(); break;
        // No arguments were recorded: display and drawable are handles of the recording process,
        // so the current ones are used instead.
        case GlCall::SWAP_BUFFERS: glXSwapBuffers(glXGetCurrentDisplay(), glXGetCurrentDrawable()); break;
        }
    }
}

}  // namespace bench
