#pragma once
// Dialog units to pixels from a dialog font's metrics, as the toolkit the
// templates were drawn for computes them, and the font itself with a
// metric-compatible stand-in where the named face is missing.
#include <QFont>
#include <QRect>

#include "platform/toolkit/dialog_template.h"

namespace platform {

// The template's font at the screen's logical resolution. A face the system
// lacks is replaced by one with the same widths (Times New Roman by
// Liberation Serif, MS Sans Serif by Liberation Sans), so texts break and
// fit where they were designed to.
QFont DialogFontOf(const DialogFont& font);
// The font a template without its own font is shown in.
DialogFont SystemDialogFont();

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int AverageWidth() const { return m_nAverageWidth; }
    int Height() const { return m_nHeight; }

    int X(int nUnits) const;
    int Y(int nUnits) const;
    // Position and size are each converted on their own, as a dialog's
    // controls are placed.
    QRect Map(const DialogRect& rect) const;

private:
    int m_nAverageWidth;
    int m_nHeight;
};

}  // namespace platform
