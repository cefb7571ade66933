/*
 * Draws a status light as a 16 x 16 picture: three overlapping discs and a small square gleam, in
 * tones chosen by the colour. All tones come from the 16-colour palette, so four bits a pixel are
 * enough.
 */
#include "ui/artwork.h"
#include "ui/pixel_canvas.h"

namespace {
// Colours of the classic 16-colour palette.
constexpr platform::Pixel kBlack = platform::MakePixel(0, 0, 0);
constexpr platform::Pixel kMaroon = platform::MakePixel(128, 0, 0);
constexpr platform::Pixel kGreen = platform::MakePixel(0, 128, 0);
constexpr platform::Pixel kOlive = platform::MakePixel(128, 128, 0);
constexpr platform::Pixel kSilver = platform::MakePixel(192, 192, 192);
constexpr platform::Pixel kGrey = platform::MakePixel(128, 128, 128);
constexpr platform::Pixel kRed = platform::MakePixel(255, 0, 0);
constexpr platform::Pixel kLime = platform::MakePixel(0, 255, 0);
constexpr platform::Pixel kYellow = platform::MakePixel(255, 255, 0);
constexpr platform::Pixel kWhite = platform::MakePixel(255, 255, 255);
}  // namespace

platform::Image LightBitmap(LightColour colour) {
    struct Shades {
        platform::Pixel lit, shade, gleam;
    };
    const Shades shades = [&]() -> Shades {
        switch (colour) {
            case LightColour::Red: return {kRed, kMaroon, kWhite};
            case LightColour::Green: return {kLime, kGreen, kWhite};
            case LightColour::Yellow: return {kYellow, kOlive, kWhite};
            // Grey leaves the switch for the return below; its lit and shade tones are equal, so
            // the disc looks flat.
            case LightColour::Grey: break;
        }
        // Unlit: no glow, a dull gleam.
        return {kGrey, kGrey, kSilver};
    }();
    CPixelCanvas canvas(16, 16, kSilver);
    // Each disc covers the one before, so the order matters: radius 6.2 on 7.2 leaves a black rim
    // one pixel wide, and the lit disc, moved 0.7 up and left, leaves shade at the lower right.
    canvas.FillDisc(8.0, 8.0, 7.2, kBlack);
    canvas.FillDisc(8.0, 8.0, 6.2, shades.shade);
    canvas.FillDisc(7.3, 7.3, 5.0, shades.lit);
    canvas.FillRect(5, 4, 2, 2, shades.gleam);
    return canvas.Take(4);
}
