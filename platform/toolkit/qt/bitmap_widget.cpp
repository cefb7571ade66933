#include "platform/toolkit/qt/bitmap_widget.h"

#include <QPainter>

#include <utility>

namespace platform {

CBitmapWidget::CBitmapWidget(QWidget* pParent) : QWidget(pParent) { setFocusPolicy(Qt::NoFocus); }

void CBitmapWidget::SetImage(QImage image, bool bCentred) {
    m_image = std::move(image);
    m_bCentred = bCentred;
    update();
}

void CBitmapWidget::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    QRect target(QPoint(0, 0), m_image.size());
    if (m_bCentred) {
        // A picture larger than the widget gets a negative offset: 100 pixels in a width of 60
        // start at -20.
        target.moveTopLeft(QPoint((width() - m_image.width()) / 2, (height() - m_image.height()) / 2));
    }
    painter.drawImage(target, m_image);
}

}  // namespace platform
