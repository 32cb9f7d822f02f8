// The GL calls of one picture as data: recorded from display() by
// record_frame, replayed as fast as a loop can issue them.  The replay is
// the driver's share of a picture; display() beyond it is the viewer's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// The calls display() makes, by way of the time label (freeglut's bitmap
// font) and the buffer swap included.
enum class GlCall : uint8_t {
    END,  // no call: the end of the list
    BEGIN, END_PRIMITIVE, VERTEX_3F, COLOR_3F, COLOR_3UB,
    ENABLE, DISABLE, CLEAR, LINE_WIDTH, POINT_SIZE,
    MATRIX_MODE, LOAD_IDENTITY, PUSH_MATRIX, POP_MATRIX, TRANSLATE_F, ROTATE_F, ORTHO,
    RASTER_POS_2I, PUSH_CLIENT_ATTRIB, POP_CLIENT_ATTRIB, PIXEL_STORE_I, BITMAP,
    CALL_LIST, FLUSH, SWAP_BUFFERS,
};

// Each call's arguments go to the stream of their type, in call order.
struct FrameCalls {
    std::vector<GlCall> calls;
    std::vector<float> floats;
    std::vector<int32_t> ints;     // enums, bit masks, list names, sizes
    std::vector<double> doubles;   // glOrtho
    std::vector<uint8_t> bitmaps;  // glBitmap's bits, rows of whole bytes

    void clear();
    void save(const std::string& fileName) const;
    static FrameCalls load(const std::string& fileName);
};

// Issues the calls in order on the current context.
void replay(const FrameCalls& frame);

}  // namespace bench
