/*
 * Draws flat shapes and a small bitmap font into an image held in memory. Shapes and letters all
 * end in Set, which drops pixels outside the image, so a caller may draw across the edges. A disc
 * is drawn as an arc, and a letter as small filled squares. Take moves the image out, so it has to
 * be the last call on a canvas.
 */
#include "ui/pixel_canvas.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace {
// Rows of five cells, the leftmost in the highest bit.
struct Glyph {
    char c;
    unsigned char rows[7];
};

// For L, six rows of 0x10 (binary 10000) set just the leftmost cell, and the last row, 0x1F
// (11111), sets all five as the foot.
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'C', {0x0F, 0x10, 0x10, 0x10, 0x10, 0x10, 0x0F}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}}, {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
};

// Null means the font has no such character; Text then leaves a blank. A blank itself is handled
// this way.
const Glyph* FindGlyph(char c) {
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.c == c) {
            return &glyph;
        }
    }
    return nullptr;
}
}  // namespace

CPixelCanvas::CPixelCanvas(int nWidth, int nHeight, platform::Pixel background) {
    m_image.nWidth = nWidth;
    m_image.nHeight = nHeight;
    // The product is formed as an int before the cast, so both sizes must be non-negative and
    // their product must fit an int.
    m_image.vecPixels.assign(static_cast<size_t>(nWidth * nHeight), background);
}

void CPixelCanvas::Set(int x, int y, platform::Pixel pixel) {
    if (x >= 0 && y >= 0 && x < m_image.nWidth && y < m_image.nHeight) {
        // Rows follow one another: in an image 10 wide, x 3 and y 2 is element 23.
        m_image.vecPixels[static_cast<size_t>(y * m_image.nWidth + x)] = pixel;
    }
}

void CPixelCanvas::FillRect(int x, int y, int cx, int cy, platform::Pixel pixel) {
    for (int j = y; j < y + cy; ++j) {
        for (int i = x; i < x + cx; ++i) {
            Set(i, j, pixel);
        }
    }
}

void CPixelCanvas::FillDisc(double dCentreX, double dCentreY, double dRadius, platform::Pixel pixel) {
    // The absolute angle never exceeds 180 degrees and no distance is below 0, so only the outer
    // radius decides.
    FillArc(dCentreX, dCentreY, 0.0, dRadius, 180.0, pixel);
}

void CPixelCanvas::FillArc(double dCentreX, double dCentreY, double dInner, double dOuter, double dMaxDegrees,
                           platform::Pixel pixel) {
    for (int y = 0; y < m_image.nHeight; ++y) {
        for (int x = 0; x < m_image.nWidth; ++x) {
            const double dx = x + 0.5 - dCentreX;
            const double dy = y + 0.5 - dCentreY;
            const double dDistance = std::hypot(dx, dy);
            // Taking the absolute value folds the halves above and below the centre together: a
            // limit of 45 gives a wedge of 90 degrees in all.
            const double dDegrees = std::abs(std::atan2(dy, dx)) * 180.0 / std::numbers::pi;
            if (dDistance >= dInner && dDistance <= dOuter && dDegrees <= dMaxDegrees) {
                Set(x, y, pixel);
            }
        }
    }
}

int CPixelCanvas::TextWidth(const std::string& strCapitals, int nScale) {
    // Each character takes 6 cells, less the gap after the last: three at scale 2 give (18 - 1) *
    // 2 = 34. An empty string would come out negative, hence its own case.
    return strCapitals.empty() ? 0 : (static_cast<int>(strCapitals.size()) * 6 - 1) * nScale;
}

int CPixelCanvas::Text(int x, int y, const std::string& strCapitals, int nScale, platform::Pixel pixel) {
    int nLeft = x;
    for (char c : strCapitals) {
        if (const Glyph* pGlyph = FindGlyph(c)) {
            for (int nRow = 0; nRow < 7; ++nRow) {
                for (int nColumn = 0; nColumn < 5; ++nColumn) {
                    // The mask starts at the leftmost cell, 0x10, and reaches 0x01 in column 4.
                    if (pGlyph->rows[nRow] & (0x10 >> nColumn)) {
                        FillRect(nLeft + nColumn * nScale, y + nRow * nScale, nScale, nScale, pixel);
                    }
                }
            }
        }
        // Characters without a glyph advance too, which keeps the drawing in step with TextWidth.
        nLeft += 6 * nScale;
    }
    return TextWidth(strCapitals, nScale);
}

platform::Image CPixelCanvas::Take(int nColourBits) {
    m_image.nColourBits = nColourBits;
    return std::move(m_image);
}
