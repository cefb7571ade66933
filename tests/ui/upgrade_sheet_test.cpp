/*
 * Tests the wizard's frame: its caption, its icon and how it paints itself when minimised. A
 * recording paint context gives the frame a client size and icon metrics and notes what it draws,
 * so positions can be checked without a screen.
 */
#include <gtest/gtest.h>

#include "platform/toolkit/paint_context.h"
#include "wizard_fixture.h"

namespace wizard_test {
namespace {

// The starting values, position -1 and icon 0, remain if DrawIcon() is not called.
class CRecordingPaint : public platform::CPaintContext {
public:
    int ClientWidth() const override { return m_nWidth; }
    int ClientHeight() const override { return m_nHeight; }
    int GetSystemMetric(platform::SystemMetric metric) const override {
        // Width and height differ, so a frame that mixes them up draws at the wrong place.
        return metric == platform::SystemMetric::IconWidth ? 32 : 30;
    }
    void EraseIconBackground() override { m_bErased = true; }
    void DrawIcon(int x, int y, int nIcon) override {
        m_nX = x;
        m_nY = y;
        m_nIcon = nIcon;
    }

    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bErased = false;
    int m_nX = -1;
    int m_nY = -1;
    int m_nIcon = 0;
};

TEST_F(WizardTest, TheFrameCarriesItsCaptionAndTheProgramIcon) {
    CUpgradeSheet sheet;
    EXPECT_EQ(sheet.Caption(), "Halvard Flash Utility");
    EXPECT_EQ(sheet.GetWindowText(), "Halvard Flash Utility");
    EXPECT_EQ(sheet.GetProgramIcon(), kIconProgram);
    EXPECT_EQ(sheet.OnQueryDragIcon(), kIconProgram);
    EXPECT_EQ(sheet.GetActiveIndex(), -1);

    platform::SetResources(nullptr);
    EXPECT_EQ(CUpgradeSheet().GetProgramIcon(), 0);  // no icon resource, no handle
}

TEST_F(WizardTest, MinimisedTheFrameDrawsItsIconInTheMiddleAndOtherwiseNothing) {
    CUpgradeSheet sheet;
    // The spare room plus one is halved, rounding down: (100 - 32 + 1) / 2 is 34 and (80 - 30 + 1)
    // / 2 is 25. A spare room of 1 thus gives 1, and an exact fit gives 0.
    const struct {
        int nWidth, nHeight, nX, nY;
    } kCases[] = {{100, 80, 34, 25}, {33, 31, 1, 1}, {32, 30, 0, 0}, {101, 81, 35, 26}};
    sheet.SetIconic(true);
    for (const auto& c : kCases) {
        CRecordingPaint paint;
        paint.m_nWidth = c.nWidth;
        paint.m_nHeight = c.nHeight;
        sheet.OnPaint(paint);
        EXPECT_TRUE(paint.m_bErased);
        EXPECT_EQ(paint.m_nX, c.nX) << c.nWidth;
        EXPECT_EQ(paint.m_nY, c.nY) << c.nHeight;
        EXPECT_EQ(paint.m_nIcon, kIconProgram);
    }
    sheet.SetIconic(false);
    CRecordingPaint paint;
    paint.m_nWidth = 100;
    sheet.OnPaint(paint);
    // A frame that is not minimised must leave both the background and the icon alone.
    EXPECT_FALSE(paint.m_bErased);
    EXPECT_EQ(paint.m_nIcon, 0);
}

}  // namespace
}  // namespace wizard_test
