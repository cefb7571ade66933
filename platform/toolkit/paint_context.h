#pragma once
// What a window may draw with when the renderer asks it to paint.

namespace platform {

enum class SystemMetric { IconWidth, IconHeight };

class CPaintContext {
public:
    virtual ~CPaintContext() = default;
    virtual int ClientWidth() const = 0;
    virtual int ClientHeight() const = 0;
    virtual int GetSystemMetric(SystemMetric metric) const = 0;
    // Prepares the ground a minimised window's icon is drawn on.
    virtual void EraseIconBackground() = 0;
    virtual void DrawIcon(int x, int y, int nIcon) = 0;
};

}  // namespace platform
