/*
 * Checks the dialog templates, bitmaps and icon that UiResources() hands out, as plain data and
 * without opening a window. Two tests walk the dialogs: one for geometry, control ids and bitmap
 * references, the other for the look the wizard pages share. The other two go down to single
 * pixels, since a picture of the right size can still be blank or in the wrong colours. The tests
 * only look things up and keep nothing between them, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <set>

#include "ui/resource_ids.h"
#include "ui/ui_resources.h"

namespace {

using platform::PixelBlue;
using platform::PixelGreen;
using platform::PixelRed;

// The geometry test knows only the dialogs in this list, so a new dialog has to be added here to
// be checked.
const int kAllDialogs[] = {kDialogSystemConfiguration, kDialogProgress, kDialogFinish,
                           kDialogAutoDetect,          kDialogWelcome,  kDialogConnect};

TEST(ResourcesTest, EveryControlLiesInsideItsDialogAndNoIdIsTakenTwice) {
    for (int nDialog : kAllDialogs) {
        const platform::DialogTemplate* pDialog = UiResources().FindDialog(nDialog);
        ASSERT_NE(pDialog, nullptr) << nDialog;
        // Fresh for each dialog: two dialogs may use the same control id, but one dialog may not
        // use it twice.
        std::set<int> setIds;
        for (const platform::ControlTemplate& control : pDialog->vecControls) {
            const platform::DialogRect& r = control.rect;
            // A drop-down's height holds its opened list, which may leave the dialog.
            const int nHeight = control.kind == platform::ControlKind::DropDownList ? 12 : r.cy;
            // Touching the far edge is allowed. The logo at x 83 with width 103 ends at 186, which
            // would just fit a dialog 186 wide.
            EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.cx <= pDialog->rect.cx && r.y + nHeight <= pDialog->rect.cy)
                << nDialog << " control " << control.nId << " \"" << control.strText << "\"";
            // Controls that share kNoControlId are not counted as repeats of one another.
            if (control.nId != platform::kNoControlId) {
                EXPECT_TRUE(setIds.insert(control.nId).second) << nDialog << " id " << control.nId;
            }
            // Image id 0 is let through without a lookup; a nonzero id has to lead to a bitmap.
            if (control.kind == platform::ControlKind::Bitmap && control.nImageId != 0) {
                EXPECT_NE(UiResources().FindBitmap(control.nImageId), nullptr) << control.nImageId;
            }
        }
    }
}

TEST(ResourcesTest, ThePagesShareOneLookAndAllButTheConnectionPageCarryTheLogo) {
    // The auto-detect dialog is left out because it has a font and size of its own, checked after
    // the loop.
    for (int nDialog : {kDialogSystemConfiguration, kDialogProgress, kDialogFinish, kDialogWelcome, kDialogConnect}) {
        const platform::DialogTemplate& dialog = *UiResources().FindDialog(nDialog);
        EXPECT_EQ(dialog.rect.cx, 306) << nDialog;
        EXPECT_EQ(dialog.rect.cy, 157) << nDialog;
        EXPECT_EQ(dialog.strCaption, "Halvard Flash Download Utility") << nDialog;
        EXPECT_EQ(dialog.font, (platform::DialogFont{"Times New Roman", 11})) << nDialog;
        EXPECT_TRUE(dialog.nStyle & platform::kDialogSetFont);
        int nLogos = 0;
        for (const platform::ControlTemplate& control : dialog.vecControls) {
            if (control.kind == platform::ControlKind::Bitmap && control.nImageId == kBitmapLogo) {
                ++nLogos;
                // The same rectangle on each page keeps the logo from jumping as the wizard moves
                // on.
                EXPECT_EQ(control.rect, (platform::DialogRect{83, 7, 103, 25}));
            }
            if (control.kind == platform::ControlKind::GroupBox) {
                EXPECT_TRUE(control.nStyle & platform::kControlHidden);
            }
        }
        // The logos are counted, not just noticed, so a page that carries two fails as well.
        EXPECT_EQ(nLogos, nDialog == kDialogConnect ? 0 : 1) << nDialog;
    }
    const platform::DialogTemplate& detect = *UiResources().FindDialog(kDialogAutoDetect);
    EXPECT_EQ(detect.font, (platform::DialogFont{"MS Sans Serif", 8}));
    EXPECT_EQ(detect.rect.cx, 186);
    EXPECT_EQ(detect.rect.cy, 79);
}

TEST(ResourcesTest, TheLightsReadAsTheirColoursInTheSixteenColourPalette) {
    // Each entry begins with 0xFF, so a pixel that is not opaque fails the palette check too.
    const std::set<platform::Pixel> setPalette = {
        0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080, 0xFF008080, 0xFFC0C0C0,
        0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
    };
    const struct {
        int nId;
        bool bRed, bGreen, bBlue;  // channels that are high in the lit centre
        bool bGrey;
    } kCases[] = {
        {kBitmapLightRed, true, false, false, false},
        {kBitmapLightGreen, false, true, false, false},
        {kBitmapLightYellow, true, true, false, false},
        {kBitmapLightGrey, false, false, false, true},
    };
    for (const auto& c : kCases) {
        const platform::Image* pLight = UiResources().FindBitmap(c.nId);
        ASSERT_NE(pLight, nullptr) << c.nId;
        EXPECT_EQ(pLight->nWidth, 16);
        EXPECT_EQ(pLight->nHeight, 16);
        EXPECT_EQ(pLight->nColourBits, 4);
        for (platform::Pixel pixel : pLight->vecPixels) {
            // ASSERT stops at the first stray pixel; a wrong palette could otherwise print 256
            // messages for one 16 by 16 light.
            ASSERT_TRUE(setPalette.count(pixel)) << c.nId << " has " << std::hex << pixel;
        }
        const platform::Pixel centre = pLight->At(8, 8);
        // Equal channels below 0xC0 leave only 0x808080 and black from the palette; 0xC0C0C0 and
        // white are too bright for the grey light.
        if (c.bGrey) {
            EXPECT_TRUE(PixelRed(centre) == PixelGreen(centre) && PixelGreen(centre) == PixelBlue(centre) &&
                        PixelRed(centre) < 0xC0)
                << std::hex << centre;
        } else {
            // Each channel is compared both ways. Yellow needs red and green at 0xFF and blue
            // below it, and a half-bright 0x80 does not count as lit.
            EXPECT_EQ(PixelRed(centre) == 0xFF, c.bRed) << c.nId;
            EXPECT_EQ(PixelGreen(centre) == 0xFF, c.bGreen) << c.nId;
            EXPECT_EQ(PixelBlue(centre) == 0xFF, c.bBlue) << c.nId;
        }
    }
}

TEST(ResourcesTest, TheLogoAndTheIconHaveTheirSizes) {
    const platform::Image* pLogo = UiResources().FindBitmap(kBitmapLogo);
    ASSERT_NE(pLogo, nullptr);
    EXPECT_EQ(pLogo->nWidth, 201);
    EXPECT_EQ(pLogo->nHeight, 50);
    EXPECT_EQ(pLogo->nColourBits, 24);
    EXPECT_EQ(pLogo->vecPixels.size(), 201u * 50u);
    // More than two different colours rules out a logo that came out blank or in two colours.
    EXPECT_GT(std::set<platform::Pixel>(pLogo->vecPixels.begin(), pLogo->vecPixels.end()).size(), 2u);

    const platform::Icon* pIcon = UiResources().FindIcon(kIconProgram);
    ASSERT_NE(pIcon, nullptr);
    ASSERT_EQ(pIcon->vecImages.size(), 2u);
    for (const platform::Image& image : pIcon->vecImages) {
        EXPECT_EQ(image.nWidth, image.nHeight);
        EXPECT_EQ(platform::PixelAlpha(image.At(0, 0)), 0);  // the corners show what lies beneath
        EXPECT_EQ(platform::PixelAlpha(image.At(image.nWidth / 2, image.nHeight / 2)), 0xFF);
    }
    // The order matters: the large image comes first, the small one second.
    EXPECT_EQ(pIcon->vecImages[0].nWidth, 32);
    EXPECT_EQ(pIcon->vecImages[1].nWidth, 16);
}

}  // namespace
