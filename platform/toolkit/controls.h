#pragma once
// The plain controls: texts, frames, pictures, buttons and read-only edits.
#include <memory>

#include "platform/toolkit/control.h"

namespace platform {

class CStaticText : public CControl {
public:
    using CControl::CControl;
};

class CGroupBox : public CControl {
public:
    using CControl::CControl;
};

class CEditControl : public CControl {
public:
    using CControl::CControl;
    bool IsReadOnly() const { return (GetStyle() & kControlReadOnly) != 0; }
};

// A picture of a bitmap resource; 0 shows nothing.
class CBitmapControl : public CControl {
public:
    CBitmapControl(CWindow& parent, const ControlTemplate& control);
    // Returns the bitmap shown before.
    int SetBitmap(int nBitmap);
    int GetBitmap() const { return m_nBitmap; }

private:
    int m_nBitmap;
};

class CPushButton : public CControl {
public:
    using CControl::CControl;
    // A person's click: only a button that can be seen and is enabled takes
    // it; it takes the focus and tells its parent. False when refused.
    bool Click();
};

// The control class for the template's kind.
std::unique_ptr<CControl> CreateControl(CWindow& parent, const ControlTemplate& control);

}  // namespace platform
