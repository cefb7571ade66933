#pragma once
// The toolkit's bitmaps and icons as Qt images.
#include <QIcon>
#include <QImage>

#include "platform/toolkit/image.h"

namespace platform {

QImage ToQImage(const Image& image);
QIcon ToQIcon(const Icon& icon);
// The icon's image closest to the size, or null when the icon has none.
const Image* NearestImage(const Icon& icon, int nSize);

}  // namespace platform
