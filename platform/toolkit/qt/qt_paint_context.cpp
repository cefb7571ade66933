/*
 * Lets a model window paint through a QPainter, with the client size and background taken from the
 * widget being painted. Both are held by reference, so the context must not outlive the paint call
 * that supplies them.
 */
#include "platform/toolkit/qt/qt_paint_context.h"

#include <QPainter>
#include <QWidget>

#include "platform/toolkit/qt/qt_images.h"
#include "platform/toolkit/resources.h"

namespace platform {

CQtPaintContext::CQtPaintContext(QPainter& painter, const QWidget& widget) : m_painter(painter), m_widget(widget) {}

int CQtPaintContext::ClientWidth() const { return m_widget.width(); }

int CQtPaintContext::ClientHeight() const { return m_widget.height(); }

int CQtPaintContext::GetSystemMetric(SystemMetric metric) const {
    switch (metric) {
        case SystemMetric::IconWidth:
        case SystemMetric::IconHeight: return kIconSize;
    }
    return 0;
}

void CQtPaintContext::EraseIconBackground() { m_painter.fillRect(m_widget.rect(), m_widget.palette().window()); }

void CQtPaintContext::DrawIcon(int x, int y, int nIcon) {
    const Icon* pIcon = Resources().FindIcon(nIcon);
    const Image* pImage = pIcon ? NearestImage(*pIcon, kIconSize) : nullptr;
    if (!pImage) {
        return;
    }
    // Without smoothing, an image of another size is scaled to the square by repeating or dropping
    // pixels, not by blending them.
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.drawImage(QRect(x, y, kIconSize, kIconSize), ToQImage(*pImage));
}

}  // namespace platform
