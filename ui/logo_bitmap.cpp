/*
 * Draws an emblem that scales with its radius, and a 201 x 50 logo that sets it beside two lines
 * of lettering with a rule between them.
 */
#include <algorithm>
#include <vector>

#include "ui/artwork.h"
#include "ui/pixel_canvas.h"

namespace {
constexpr platform::Pixel kNavy = platform::MakePixel(20, 40, 100);
constexpr platform::Pixel kTeal = platform::MakePixel(0, 140, 150);
constexpr platform::Pixel kWhite = platform::MakePixel(255, 255, 255);
}  // namespace

void DrawEmblem(CPixelCanvas& canvas, double dCentreX, double dCentreY, double dRadius) {
    canvas.FillDisc(dCentreX, dCentreY, dRadius, kNavy);
    const double dSourceX = dCentreX - dRadius * 0.5;
    // A small emblem keeps two waves of at least a pixel and a half.
    const bool bSmall = dRadius < 10.0;
    const double dThickness = bSmall ? 1.5 : dRadius * 0.09;
    // The waves are rings around a point half a radius left of the centre. At radius 22 the
    // outermost runs from 18.7 to 20.68 and so ends 9.68 right of the centre, inside the disc.
    for (double dWave : bSmall ? std::vector<double>{0.5, 0.95} : std::vector<double>{0.38, 0.66, 0.94}) {
        canvas.FillArc(dSourceX, dCentreY, dRadius * dWave - dThickness, dRadius * dWave, 48.0, kWhite);
    }
    canvas.FillDisc(dSourceX, dCentreY, std::max(dRadius * 0.16, 1.0), kTeal);
}

platform::Image LogoBitmap() {
    CPixelCanvas canvas(201, 50, kWhite);
    DrawEmblem(canvas, 25.0, 25.0, 22.0);
    const int nLeft = 54;
    const int nWidth = canvas.Text(nLeft, 4, "HALVARD", 3, kNavy);
    canvas.FillRect(nLeft, 28, nWidth, 2, kTeal);
    // The lower word is centred under the upper: widths 123 and 70 give an offset of 26, so it
    // starts at x = 80.
    const int nSonics = CPixelCanvas::TextWidth("SONICS", 2);
    canvas.Text(nLeft + (nWidth - nSonics) / 2, 33, "SONICS", 2, kTeal);
    return canvas.Take(24);
}
