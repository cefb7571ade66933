#pragma once
// The paint context a model window draws into when its Qt window is painted.
#include "platform/toolkit/paint_context.h"

class QPainter;
class QWidget;

namespace platform {

class CQtPaintContext final : public CPaintContext {
public:
    // The size of a window's big icon, as the original platform's metrics give it.
    static constexpr int kIconSize = 32;

    CQtPaintContext(QPainter& painter, const QWidget& widget);

    int ClientWidth() const override;
    int ClientHeight() const override;
    int GetSystemMetric(SystemMetric metric) const override;
    void EraseIconBackground() override;
    void DrawIcon(int x, int y, int nIcon) override;

private:
    QPainter& m_painter;
    const QWidget& m_widget;
};

}  // namespace platform
