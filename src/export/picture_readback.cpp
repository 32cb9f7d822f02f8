/*
 * Copies the back buffer into the caller's vector with the row order reversed, since OpenGL
 * delivers the bottom row first.
 */
#include "export/picture_readback.h"

#include <GL/gl.h>

#include <cstring>

void readBackPicture(int width, int height, std::vector<unsigned char>* topDown)
{
    const size_t row = static_cast<size_t>(width) * 3;
    static std::vector<unsigned char> bottomUp;  // as glReadPixels gives them, rows from the bottom
    bottomUp.resize(row * static_cast<size_t>(height));
    topDown->resize(bottomUp.size());
    // Rows are width * 3 bytes without padding; the default alignment of 4 would write past
    // bottomUp for many widths.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    for (int y = 0; y < height; ++y)
        std::memcpy(topDown->data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(height - 1 - y) * row, row);
}
