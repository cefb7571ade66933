#pragma once
// Pixel data of a bitmap or icon resource, as a renderer takes it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

// 0xAARRGGBB, rows from the top.
using Pixel = uint32_t;

constexpr Pixel MakePixel(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
    return (Pixel{a} << 24) | (Pixel{r} << 16) | (Pixel{g} << 8) | Pixel{b};
}
constexpr uint8_t PixelRed(Pixel p) { return static_cast<uint8_t>(p >> 16); }
constexpr uint8_t PixelGreen(Pixel p) { return static_cast<uint8_t>(p >> 8); }
constexpr uint8_t PixelBlue(Pixel p) { return static_cast<uint8_t>(p); }
constexpr uint8_t PixelAlpha(Pixel p) { return static_cast<uint8_t>(p >> 24); }

struct Image {
    int nWidth = 0;
    int nHeight = 0;
    int nColourBits = 24;  // depth of the resource as designed: 4 for 16 colours
    std::vector<Pixel> vecPixels;

    Pixel At(int x, int y) const { return vecPixels[static_cast<size_t>(y * nWidth + x)]; }
};

// An icon resource holds one image per size; a renderer picks the nearest.
struct Icon {
    std::vector<Image> vecImages;
};

}  // namespace platform
