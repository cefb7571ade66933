/*
 * Draws the emblem at 32 and 16 pixels with radii 15.5 and 7.5; the smaller one gets two waves.
 */
#include "ui/artwork.h"
#include "ui/pixel_canvas.h"

platform::Icon ProgramIcon() {
    platform::Icon icon;
    for (int nSize : {32, 16}) {
        CPixelCanvas canvas(nSize, nSize, platform::MakePixel(0, 0, 0, 0));
        DrawEmblem(canvas, nSize / 2.0, nSize / 2.0, nSize / 2.0 - 0.5);
        icon.vecImages.push_back(canvas.Take(32));
    }
    return icon;
}
