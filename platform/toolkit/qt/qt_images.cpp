/*
 * Converts bitmaps and icons to Qt's types and picks the icon image nearest to a wanted width. An
 * image whose pixel count does not match its size becomes a null QImage, which the icon conversion
 * leaves out.
 */
#include "platform/toolkit/qt/qt_images.h"

#include <QPixmap>
#include <cstdlib>

namespace platform {

QImage ToQImage(const Image& image) {
    if (image.nWidth <= 0 || image.nHeight <= 0 ||
        image.vecPixels.size() != static_cast<size_t>(image.nWidth) * static_cast<size_t>(image.nHeight)) {
        return {};
    }
    // The resources' pixels are Qt's ARGB32 values already; copy, so the
    // image owns its data.
    return QImage(reinterpret_cast<const uchar*>(image.vecPixels.data()), image.nWidth, image.nHeight,
                  image.nWidth * static_cast<int>(sizeof(Pixel)), QImage::Format_ARGB32)
        .copy();
}

QIcon ToQIcon(const Icon& icon) {
    QIcon qicon;
    for (const Image& image : icon.vecImages) {
        const QImage qimage = ToQImage(image);
        if (!qimage.isNull()) {
            qicon.addPixmap(QPixmap::fromImage(qimage));
        }
    }
    return qicon;
}

const Image* NearestImage(const Icon& icon, int nSize) {
    const Image* pBest = nullptr;
    for (const Image& image : icon.vecImages) {
        // Strictly less, so the earlier of two equally close images stays: for 32, widths 24 and
        // 40 both differ by 8.
        if (!pBest || std::abs(image.nWidth - nSize) < std::abs(pBest->nWidth - nSize)) {
            pBest = &image;
        }
    }
    return pBest;
}

}  // namespace platform
