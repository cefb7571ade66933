// The detection dialog's progress bar and attempt text follow the model,
// tick by tick of a window timer on virtual time, in a modal dialog of its
// own over the wizard.
#include <QLabel>
#include <QProgressBar>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/toolkit/progress_bar.h"
#include "qt_fixture.h"

namespace qt_test {
namespace {

// Moves the model's progress bar and reads back the QProgressBar that shows it. CSteppingDialog
// advances its bar by one on each timer tick and then calls m_fnAfterStep, where a test inspects
// the widgets and ends the dialog. Two tests run it with DoModal, once alone and once over the
// wizard. The other two create a dialog without a loop, call SetRange and SetPos directly, and
// destroy the window themselves.
constexpr uintptr_t kSearchTimer = 1001;

// Steps the bar on every tick, as the search counts its attempts.
class CSteppingDialog : public platform::CDialog {
public:
    CSteppingDialog() : CDialog(kDialogAutoDetect) {}
    // Called on every tick with the position just set. It must be assigned before DoModal, because
    // calling an empty std::function throws.
    std::function<void(int)> m_fnAfterStep;

protected:
    bool OnInitDialog() override {
        Bar()->SetRange(0, 180);
        return CDialog::OnInitDialog();
    }
    void OnShowWindow(bool) override { SetTimer(kSearchTimer, 100); }
    void OnTimer(uintptr_t) override {
        // The bar's own position is the only counter: from 0 the first tick gives 1. Bar and text
        // are both updated before the callback, so it sees them in step.
        const int nStep = Bar()->GetPos() + 1;
        Bar()->SetPos(nStep);
        SetDlgItemText(kAutoDetectAttemptText, "COM1, " + std::to_string(nStep) + ", 8, None, 1");
        m_fnAfterStep(nStep);
    }

private:
    platform::CProgressBar* Bar() const { return GetDlgItemAs<platform::CProgressBar>(kAutoDetectProgress); }
};

TEST_F(QtTest, ProgressBarFollowsTheModel) {
    CSteppingDialog dialog;
    std::vector<int> vecShown;
    dialog.m_fnAfterStep = [&](int nStep) {
        auto* pBar = WidgetAs<QProgressBar>(dialog.GetDlgItem(kAutoDetectProgress));
        ASSERT_NE(pBar, nullptr);
        EXPECT_EQ(pBar->minimum(), 0);
        EXPECT_EQ(pBar->maximum(), 180);
        EXPECT_FALSE(pBar->isTextVisible());
        vecShown.push_back(pBar->value());
        EXPECT_EQ(WidgetAs<QLabel>(dialog.GetDlgItem(kAutoDetectAttemptText))->text().toStdString(),
                  "COM1, " + std::to_string(nStep) + ", 8, None, 1");
        if (nStep == 5) {
            dialog.EndDialog(platform::kIdOk);
        }
    };
    const uint64_t nStart = m_clock.NowMillis();
    EXPECT_EQ(dialog.DoModal(), platform::kIdOk);
    EXPECT_EQ(vecShown, (std::vector<int>{1, 2, 3, 4, 5}));
    // Five ticks of 100 ms make 500 ms of virtual time. The start is subtracted, so the clock need
    // not begin at zero.
    EXPECT_EQ(m_clock.NowMillis() - nStart, 500u) << "the loop waits on the platform clock";
}

TEST_F(QtTest, ProgressBarHoldsAPositionOutsideTheRangeAtItsEnd) {
    platform::CDialog dialog(kDialogProgress);
    ASSERT_TRUE(dialog.Create(nullptr));
    auto* pModel = dialog.GetDlgItemAs<platform::CProgressBar>(kProgressBar);
    auto* pBar = WidgetAs<QProgressBar>(pModel);
    ASSERT_NE(pBar, nullptr);
    pModel->SetRange(0, 40);
    pModel->SetPos(55);
    // 55 lies above the upper end of 0 to 40, so the widget stands at 40.
    EXPECT_EQ(pBar->value(), 40);
    pModel->SetRange(10, 20);
    EXPECT_EQ(pBar->minimum(), 10);
    // The new range ends at 20, below the earlier position, so the fill stays at the end without
    // another SetPos.
    EXPECT_EQ(pBar->value(), 20);
    dialog.DestroyWindow();
}

// A download steps the bar thousands of times across a few hundred pixels:
// Qt is given a position only when the fill moves, and the last one always.
TEST_F(QtTest, ProgressBarStepsWithinAPixelAreNotGivenToQt) {
    platform::CDialog dialog(kDialogProgress);
    ASSERT_TRUE(dialog.Create(nullptr));
    dialog.ShowWindow(true);
    auto* pModel = dialog.GetDlgItemAs<platform::CProgressBar>(kProgressBar);
    auto* pBar = WidgetAs<QProgressBar>(pModel);
    ASSERT_NE(pBar, nullptr);
    ASSERT_TRUE(pBar->isVisible());
    constexpr int kSteps = 4098;
    pModel->SetRange(0, kSteps);
    std::vector<int> vecGiven;
    // Connected after SetRange, so only changes caused by the steps are counted. Qt emits
    // valueChanged only when the value differs.
    QObject::connect(pBar, &QProgressBar::valueChanged, [&](int nValue) { vecGiven.push_back(nValue); });
    const int nWidth = pBar->width();
    ASSERT_GT(nWidth, 0);
    for (int nStep = 1; nStep <= kSteps / 2; ++nStep) {
        pModel->SetPos(nStep);
        // Never more than a pixel behind the model.
        ASSERT_LT(static_cast<int64_t>(nStep - pBar->value()) * nWidth, kSteps) << nStep;
    }
    for (int nStep = kSteps / 2 + 1; nStep <= kSteps; ++nStep) {
        pModel->SetPos(nStep);
    }
    EXPECT_EQ(pBar->value(), kSteps);
    // One change per pixel plus one for the final position is the ceiling, and half the width is
    // the floor. At a width of 300 that allows 150 to 301 changes for 4098 steps.
    EXPECT_LE(vecGiven.size(), static_cast<size_t>(nWidth) + 1);
    EXPECT_GE(vecGiven.size(), static_cast<size_t>(nWidth) / 2);
    dialog.DestroyWindow();
}

TEST_F(WizardTest, DetectionDialogIsModalOverTheWizard) {
    bool bChecked = false;
    When([this] { return Showing(m_welcome); },
         [&] {
             CSteppingDialog dialog;
             dialog.m_fnAfterStep = [&](int) {
                 QWidget* pWindow = Widget(&dialog);
                 EXPECT_TRUE(pWindow->isWindow());
                 EXPECT_EQ(pWindow->windowModality(), Qt::ApplicationModal);
                 EXPECT_EQ(pWindow->parentWidget(), Widget(&m_sheet));
                 bChecked = true;
                 dialog.EndDialog(platform::kIdCancel);
             };
             EXPECT_EQ(dialog.DoModal(), platform::kIdCancel);
             // Once DoModal has returned, the presenter no longer has a widget for the dialog,
             // although the object itself is still in scope.
             EXPECT_EQ(Widget(&dialog), nullptr);
             m_sheet.EndDialog(3);
         });
    EXPECT_EQ(m_sheet.DoModal(), 3);
    EXPECT_TRUE(bChecked);
}

}  // namespace
}  // namespace qt_test
