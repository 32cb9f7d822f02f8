/*
 * Defines GL functions under libGL's own names, so that calls bound to them can be noted on their
 * way to the driver. Between startRecording() and stopRecording() a call's code and arguments are
 * appended to the caller's FrameCalls; outside that span the call is just passed on. The argument
 * order noted here is the order replay() reads, so a change to one needs the same change in the
 * other. The recording pointer is shared without a lock, so recording and GL calls belong on one
 * thread.
 */
#include "gl_recorder.h"

#include <GL/gl.h>
#include <GL/glx.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

namespace {

FrameCalls* recording = nullptr;  // the list the calls go to; null: not recording

// libGL's own function of that name.
template <typename F>
F real(const char* name)
{
    void* f = dlsym(RTLD_NEXT, name);
    if (f == nullptr) {
        std::fprintf(stderr, "record_frame: no %s in libGL\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

void note(GlCall call)
{
    recording->calls.push_back(call);
}

// The fold over the comma appends the values from left to right. Unsigned masks survive the cast:
// 0xFFFFFFFF is kept as -1 and becomes 0xFFFFFFFF again when replay() casts it back.
template <typename... T>
void noteInts(T... values)
{
    (recording->ints.push_back(static_cast<int32_t>(values)), ...);
}

// Appends from left to right as well; the values stay floats, so replay passes on exactly the same
// numbers.
template <typename... T>
void noteFloats(T... values)
{
    (recording->floats.push_back(values), ...);
}

}  // namespace

// The list remains the caller's and must live until stopRecording(). Whatever it held is
// discarded.
void startRecording(FrameCalls* into)
{
    into->clear();
    recording = into;
}

// Must follow a startRecording(), since the pointer is used unchecked. The closing END makes calls
// one longer than the number of GL calls recorded.
void stopRecording()
{
    recording->calls.push_back(GlCall::END);
    recording = nullptr;
}

}  // namespace bench

using namespace bench;

// Each stand-in: note the call when recording, then make it.
#define PASS_ON(name, type, ...)                       \
    static const auto next = real<type>(#name);        \
    next(__VA_ARGS__)

extern "C" {

void glBegin(GLenum mode)
{
    if (recording) note(GlCall::BEGIN), noteInts(mode);
    PASS_ON(glBegin, void (*)(GLenum), mode);
}

void glEnd()
{
    // Not GlCall::END, which would stop the replay in the middle of the picture.
    if (recording) note(GlCall::END_PRIMITIVE);
    PASS_ON(glEnd, void (*)());
}

void glVertex3f(GLfloat x, GLfloat y, GLfloat z)
{
    // Three floats per vertex, so two vertices add two codes and six floats.
    if (recording) note(GlCall::VERTEX_3F), noteFloats(x, y, z);
    PASS_ON(glVertex3f, void (*)(GLfloat, GLfloat, GLfloat), x, y, z);
}

void glColor3f(GLfloat r, GLfloat g, GLfloat b)
{
    if (recording) note(GlCall::COLOR_3F), noteFloats(r, g, b);
    PASS_ON(glColor3f, void (*)(GLfloat, GLfloat, GLfloat), r, g, b);
}

void glColor3ub(GLubyte r, GLubyte g, GLubyte b)
{
    // There is no byte stream for colours; the components go to the integers, one element each.
    if (recording) note(GlCall::COLOR_3UB), noteInts(r, g, b);
    PASS_ON(glColor3ub, void (*)(GLubyte, GLubyte, GLubyte), r, g, b);
}

void glEnable(GLenum cap)
{
    if (recording) note(GlCall::ENABLE), noteInts(cap);
    PASS_ON(glEnable, void (*)(GLenum), cap);
}

void glDisable(GLenum cap)
{
    if (recording) note(GlCall::DISABLE), noteInts(cap);
    PASS_ON(glDisable, void (*)(GLenum), cap);
}

void glClear(GLbitfield mask)
{
    if (recording) note(GlCall::CLEAR), noteInts(mask);
    PASS_ON(glClear, void (*)(GLbitfield), mask);
}

void glLineWidth(GLfloat width)
{
    if (recording) note(GlCall::LINE_WIDTH), noteFloats(width);
    PASS_ON(glLineWidth, void (*)(GLfloat), width);
}

void glPointSize(GLfloat size)
{
    if (recording) note(GlCall::POINT_SIZE), noteFloats(size);
    PASS_ON(glPointSize, void (*)(GLfloat), size);
}

void glMatrixMode(GLenum mode)
{
    if (recording) note(GlCall::MATRIX_MODE), noteInts(mode);
    PASS_ON(glMatrixMode, void (*)(GLenum), mode);
}

void glLoadIdentity()
{
    if (recording) note(GlCall::LOAD_IDENTITY);
    PASS_ON(glLoadIdentity, void (*)());
}

void glPushMatrix()
{
    if (recording) note(GlCall::PUSH_MATRIX);
    PASS_ON(glPushMatrix, void (*)());
}

void glPopMatrix()
{
    if (recording) note(GlCall::POP_MATRIX);
    PASS_ON(glPopMatrix, void (*)());
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z)
{
    if (recording) note(GlCall::TRANSLATE_F), noteFloats(x, y, z);
    PASS_ON(glTranslatef, void (*)(GLfloat, GLfloat, GLfloat), x, y, z);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z)
{
    // The angle comes first, then the axis, as glRotatef takes them.
    if (recording) note(GlCall::ROTATE_F), noteFloats(angle, x, y, z);
    PASS_ON(glRotatef, void (*)(GLfloat, GLfloat, GLfloat, GLfloat), angle, x, y, z);
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar)
{
    if (recording) {
        note(GlCall::ORTHO);
        // Kept as doubles in a stream of their own, so that the projection is not rounded to
        // float.
        for (GLdouble v : {left, right, bottom, top, zNear, zFar}) recording->doubles.push_back(v);
    }
    PASS_ON(glOrtho, void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble), left, right, bottom,
            top, zNear, zFar);
}

void glRasterPos2i(GLint x, GLint y)
{
    if (recording) note(GlCall::RASTER_POS_2I), noteInts(x, y);
    PASS_ON(glRasterPos2i, void (*)(GLint, GLint), x, y);
}

void glPushClientAttrib(GLbitfield mask)
{
    if (recording) note(GlCall::PUSH_CLIENT_ATTRIB), noteInts(mask);
    PASS_ON(glPushClientAttrib, void (*)(GLbitfield), mask);
}

void glPopClientAttrib()
{
    if (recording) note(GlCall::POP_CLIENT_ATTRIB);
    PASS_ON(glPopClientAttrib, void (*)());
}

void glPixelStorei(GLenum name, GLint value)
{
    // Recorded because the unpacking settings decide how a later glBitmap reads its bits in the
    // replay.
    if (recording) note(GlCall::PIXEL_STORE_I), noteInts(name, value);
    PASS_ON(glPixelStorei, void (*)(GLenum, GLint), name, value);
}

void glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
              const GLubyte* bitmap)
{
    if (recording) {
        // freeglut unpacks its fonts byte-aligned, rows of whole bytes.
        const int bytes = bitmap == nullptr ? -1 : (width + 7) / 8 * height;
        note(GlCall::BITMAP);
        // The byte count goes along so that replay() knows how far to advance: 9 x 15 pixels need
        // (9 + 7) / 8 = 2 bytes a row, 30 in all, and -1 marks a null bitmap.
        noteInts(width, height, bytes);
        noteFloats(xorig, yorig, xmove, ymove);
        // The bits are copied, since the caller's pointer would mean nothing in a saved file.
        if (bytes > 0) recording->bitmaps.insert(recording->bitmaps.end(), bitmap, bitmap + bytes);
    }
    PASS_ON(glBitmap, void (*)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*), width, height,
            xorig, yorig, xmove, ymove, bitmap);
}

void glCallList(GLuint list)
{
    // The list's number is noted, not its contents; the replay depends on the list existing in its
    // context.
    if (recording) note(GlCall::CALL_LIST), noteInts(list);
    PASS_ON(glCallList, void (*)(GLuint), list);
}

void glFlush()
{
    if (recording) note(GlCall::FLUSH);
    PASS_ON(glFlush, void (*)());
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    // Display and drawable are left out of the record, as replay() takes the current ones.
    if (recording) note(GlCall::SWAP_BUFFERS);
    PASS_ON(glXSwapBuffers, void (*)(Display*, GLXDrawable), display, drawable);
}

}  // extern "C"
