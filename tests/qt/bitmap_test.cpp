// Bitmaps at their own size and sharp at any device pixel ratio, and the
// minimised frame painting the program's icon through its own paint step.
#include <QImage>
#include <QPainter>

#include <ostream>
#include <string>

#include "platform/toolkit/controls.h"
#include "platform/toolkit/qt/bitmap_widget.h"
#include "platform/toolkit/qt/qt_images.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

struct ScaleCase {
    int nBitmap;
    const char* pszName;
};

// GoogleTest prints the parameter through this operator, so a failure names the bitmap.
std::ostream& operator<<(std::ostream& out, const ScaleCase& row) { return out << row.pszName; }

class BitmapScaleTest : public QtTest, public ::testing::WithParamInterface<ScaleCase> {};

// At a ratio of 2 each source pixel must fill a block of 2 by 2 device pixels: device pixel (5, 3)
// has to equal source pixel (2, 1). Smooth scaling would mix colours at the block edges and be
// counted.
TEST_P(BitmapScaleTest, EachPixelBecomesASharpBlockOnAHighResolutionScreen) {
    platform::CDialog dialog(kDialogConnect);
    ASSERT_TRUE(dialog.Create(nullptr));
    auto* pLight = dialog.GetDlgItemAs<platform::CBitmapControl>(kConnectLight);
    pLight->SetBitmap(GetParam().nBitmap);
    QWidget* pWidget = Widget(pLight);
    const platform::Image& source = *platform::Resources().FindBitmap(GetParam().nBitmap);
    ASSERT_EQ(pWidget->size(), QSize(source.nWidth, source.nHeight)) << "a bitmap control takes its picture's size";

    constexpr int kRatio = 2;
    QImage device(pWidget->size() * kRatio, QImage::Format_ARGB32);
    device.setDevicePixelRatio(kRatio);
    // A new QImage holds undefined pixels, so it has to be filled before anything is drawn on it.
    device.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's background out of the image,
    // leaving the picture to be compared.
    pWidget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
    int nWrong = 0;
    for (int y = 0; y < device.height(); ++y) {
        for (int x = 0; x < device.width(); ++x) {
            nWrong += device.pixel(x, y) != source.At(x / kRatio, y / kRatio);
        }
    }
    EXPECT_EQ(nWrong, 0) << "pixels blended with their neighbours";
    dialog.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, BitmapScaleTest,
                         ::testing::Values(ScaleCase{kBitmapLightRed, "red"}, ScaleCase{kBitmapLightGreen, "green"},
                                           ScaleCase{kBitmapLogo, "logo"}),
                         [](const auto& row) { return std::string(row.param.pszName); });

TEST_F(QtTest, CentredBitmapSitsInTheMiddleOfItsRectangle) {
    platform::CDialog dialog(kDialogConnect);
    ASSERT_TRUE(dialog.Create(nullptr));
    auto* pLight = dialog.GetDlgItemAs<platform::CBitmapControl>(kConnectLight);
    // Without this style the control shrinks or grows to its picture, as the test above expects.
    // With it the control keeps the rectangle from the dialog, which is checked below.
    pLight->ModifyStyle(0, platform::kControlCentreImage);
    pLight->SetBitmap(kBitmapLightGreen);
    QWidget* pWidget = Widget(pLight);
    const Units units(Widget(&dialog)->font());
    EXPECT_EQ(pWidget->geometry(), units.Map(pLight->Rect()));
    const QImage shown = pWidget->grab().toImage();
    const platform::Image& source = *platform::Resources().FindBitmap(kBitmapLightGreen);
    // Half of the space left over on each axis; integer division puts an odd pixel on the right or
    // bottom.
    const int x0 = (pWidget->width() - source.nWidth) / 2;
    const int y0 = (pWidget->height() - source.nHeight) / 2;
    EXPECT_EQ(shown.pixel(x0 + 8, y0 + 8), source.At(8, 8));
    dialog.DestroyWindow();
}

// The steps are queued before DoModal, which blocks until the last one ends the dialog. They
// minimise the frame, compare its painting with the icon and restore it, and then close it.
TEST_F(WizardTest, MinimisedFramePaintsTheProgramIconInItsMiddle) {
    bool bChecked = false;
    When([this] { return Showing(m_welcome); }, [this] { Widget(&m_sheet)->showMinimized(); });
    When([this] { return m_sheet.IsIconic(); },
         [&] {
             QWidget* pFrame = Widget(&m_sheet);
             QImage painted(pFrame->size(), QImage::Format_ARGB32);
             painted.fill(Qt::black);
             {
                 // The inner block ends the painter before the pixels of its image are read.
                 QPainter painter(&painted);
                 pFrame->render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground);
             }
             const platform::Image* pIcon = platform::NearestImage(*platform::Resources().FindIcon(kIconProgram), 32);
             ASSERT_NE(pIcon, nullptr);
             // The added 1 rounds an odd remainder up: a width of 161 gives 130 / 2 = 65, where
             // plain halving gives 64. The frame's own painting must round the same way.
             const int x = (pFrame->width() - 32 + 1) / 2;
             const int y = (pFrame->height() - 32 + 1) / 2;
             int nWrong = 0;
             for (int dy = 0; dy < 32; ++dy) {
                 for (int dx = 0; dx < 32; ++dx) {
                     const platform::Pixel pixel = pIcon->At(dx, dy);
                     // Only fully opaque icon pixels are compared, since the others let the
                     // background show through.
                     if (platform::PixelAlpha(pixel) == 0xFF) {
                         nWrong += painted.pixel(x + dx, y + dy) != pixel;
                     }
                 }
             }
             EXPECT_EQ(nWrong, 0);
             bChecked = true;
             pFrame->showNormal();
         });
    // Before the frame is minimised it is not iconic either, so without bChecked this condition
    // would hold too early and close the dialog unchecked.
    When([&] { return bChecked && !m_sheet.IsIconic(); }, [this] { m_sheet.EndDialog(9); });
    EXPECT_EQ(m_sheet.DoModal(), 9);
    EXPECT_TRUE(bChecked);
}

}  // namespace
}  // namespace qt_test
