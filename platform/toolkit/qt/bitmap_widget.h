#pragma once
// A bitmap control: the picture at its own size from the top-left corner, or
// centred in the control. Scaled to the screen's pixels by nearest neighbour,
// so the drawn pixels stay sharp on high-resolution screens.
#include <QImage>
#include <QWidget>

namespace platform {

class CBitmapWidget final : public QWidget {
public:
    explicit CBitmapWidget(QWidget* pParent);

    void SetImage(QImage image, bool bCentred);
    const QImage& GetImage() const { return m_image; }
    bool IsCentred() const { return m_bCentred; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QImage m_image;
    bool m_bCentred = false;
};

}  // namespace platform
