#pragma once
// A small drawing surface for the program's own artwork: discs, rings, arcs
// and capitals of a 5 x 7 pixel font, without smoothing.
#include <string>

#include "platform/toolkit/image.h"

class CPixelCanvas {
public:
    CPixelCanvas(int nWidth, int nHeight, platform::Pixel background);

    void Set(int x, int y, platform::Pixel pixel);
    void FillRect(int x, int y, int cx, int cy, platform::Pixel pixel);
    // Centre and radii in pixels; a pixel belongs when its centre lies inside.
    void FillDisc(double dCentreX, double dCentreY, double dRadius, platform::Pixel pixel);
    // The part of a ring within dMaxDegrees either side of the line to the
    // right of the centre.
    void FillArc(double dCentreX, double dCentreY, double dInner, double dOuter, double dMaxDegrees,
                 platform::Pixel pixel);
    // Capitals and blanks; each glyph is 5 x 7 cells of nScale pixels with one
    // cell between glyphs. Returns the width drawn.
    int Text(int x, int y, const std::string& strCapitals, int nScale, platform::Pixel pixel);
    static int TextWidth(const std::string& strCapitals, int nScale);

    platform::Image Take(int nColourBits);

private:
    platform::Image m_image;
};
