// The program's own wizard in its window against the simulated instrument on
// virtual time, clicked through as a person would: Next, the port, Auto
// Detect, Next, Yes to the question, Finish. Pictures of each page as the
// run fills it go under the build tree's screenshots/.
#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QTest>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/wizard_assembly.h"
#include "platform/ports/comm_port.h"
#include "platform/ports/port_map.h"
#include "platform/process.h"
#include "platform/toolkit/drop_down_list.h"
#include "platform/toolkit/progress_bar.h"
#include "platform/toolkit/property_sheet.h"
#include "qt_fixture.h"
#include "sim/instrument.h"
#include "sim/profiles.h"
#include "support/env_scope.h"
#include "support/scoped_folder.h"
#include "support/test_world.h"
#include "support/working_directory.h"

namespace qt_test {
namespace {

// The simulator's port, telling after every write that the host wrote.
class CWatchedPort final : public platform::CForwardingPort {
public:
    CWatchedPort(std::unique_ptr<platform::CCommPort> pInner, std::function<void()> fnAfterWrite)
        : CForwardingPort(std::move(pInner)), m_fnAfterWrite(std::move(fnAfterWrite)) {}

    // The inner port writes first and its result is passed on unchanged. The callback runs even
    // after a failed write, and inside the caller's own call, so it sees the program in the middle
    // of its work.
    bool WriteAll(const void* pBuffer, uint32_t nCount, uint32_t& nWritten) override {
        const bool bResult = CForwardingPort::WriteAll(pBuffer, nCount, nWritten);
        m_fnAfterWrite();
        return bResult;
    }

private:
    std::function<void()> m_fnAfterWrite;
};

// Runs the program's own wizard with COM1 bound to the simulated instrument. RunUpgradeWizard
// supplies the sheet, so the helpers reach it through m_app.m_pSheet, and the tests queue their
// steps before that call blocks.
class RealPagesTest : public QtTest {
protected:
    void SetUp() override {
        // Found only by the search, on its third attempt: the first break at
        // 9600 baud gets no answer. It runs the package's version already.
        std::optional<SimProfile> profile = FindSimProfile("stalwart-16.30");
        ASSERT_TRUE(profile);
        ASSERT_TRUE(ApplySimOverride(*profile, "baud", "115200"));
        m_pInstrument = std::make_unique<CSimInstrument>(*profile, m_clock);
        platform::CPortMap& ports = platform::CPortMap::Instance();
        // Each opening of COM1 wraps a fresh port to the same instrument. A refused opening stays
        // null instead of becoming a wrapper around nothing.
        ports.BindFactory("COM1", [this]() -> std::unique_ptr<platform::CCommPort> {
            auto pPort = m_pInstrument->Open();
            if (!pPort) {
                return nullptr;
            }
            return std::make_unique<CWatchedPort>(std::move(pPort), [this] { AfterWrite(); });
        });
        CTestWorld::HideHostPorts(2);
        InitialiseToolkit();
    }
    void TearDown() override {
        platform::SetApplicationName("");
        m_pInstrument.reset();
    }

    platform::CPropertySheet* Sheet() const { return m_app.m_pSheet; }
    // Null while there is no sheet, which lets queued conditions be polled before the wizard
    // exists.
    platform::CPropertyPage* Page() const { return Sheet() ? Sheet()->GetActivePage() : nullptr; }
    // The page must be active and the sheet's loop innermost. While the detection dialog runs over
    // the connect page, this is false for that page.
    bool Showing(int nTemplateId) const {
        const platform::CModalLoop* pLoop = platform::CModalLoop::Innermost();
        return Page() && Page()->TemplateId() == nTemplateId && pLoop && &pLoop->Window() == Sheet();
    }
    platform::CControl* PageItem(int nId) const { return Page() ? Page()->GetDlgItem(nId) : nullptr; }
    void Click(platform::CControl* pButton) const { QTest::mouseClick(WidgetAs<QPushButton>(pButton), Qt::LeftButton); }
    // A failed ASSERT returns from Pick only; the step that called it carries on.
    void Pick(int nListId, const std::string& strEntry) const {
        auto* pList = dynamic_cast<platform::CDropDownList*>(PageItem(nListId));
        ASSERT_NE(pList, nullptr);
        const int nIndex = pList->FindStringExact(strEntry);
        ASSERT_GE(nIndex, 0) << strEntry;
        auto* pCombo = WidgetAs<QComboBox>(pList);
        // What choosing the entry in the opened list does.
        pCombo->setCurrentIndex(nIndex);
        // setCurrentIndex does not emit activated, which Qt reserves for a choice by the user, so
        // it is emitted by hand.
        Q_EMIT pCombo->activated(nIndex);
    }
    // The names are kept in the order taken, and the whole-upgrade test compares that order to
    // prove the path through the pages.
    void Shoot(const std::string& strName) {
        SaveScreenshot(Widget(Sheet()), strName);
        m_vecTaken.push_back(strName);
    }

    // Half-way through the download, the progress page as it stands.
    void AfterWrite() {
        // Runs on every write, before the progress checks below can return early. It is empty in a
        // test that does not set it.
        if (m_fnOnWrite) {
            m_fnOnWrite();
        }
        if (m_bProgressTaken || !Showing(kDialogProgress)) {
            return;
        }
        const auto* pBar = dynamic_cast<platform::CProgressBar*>(PageItem(kProgressBar));
        // With an upper end of 4098 the first match is position 2049. Without the test for an
        // upper end above 0, a bar with no range yet would match at once, as 0 >= 0.
        if (pBar && pBar->GetUpper() > 0 && pBar->GetPos() * 2 >= pBar->GetUpper()) {
            m_bProgressTaken = true;
            Shoot("progress");
        }
    }

    CScopedFolder m_tmpDir{"qt_run"};
    // Declared after the folder whose path it uses, so it is destroyed first and TMPDIR is
    // restored while the folder object still exists.
    CEnvScope m_tmpDirScope{"TMPDIR", m_tmpDir.Path()};
    CScopedWorkingDirectory m_workingDirectory{SONDREL_PACKAGE_DIR};
    std::unique_ptr<CSimInstrument> m_pInstrument;
    // A recorded exit ends every modal loop with -1, a result neither test expects from the
    // wizard.
    platform::CExitRecorder m_exit{[](uint32_t) { platform::CModalLoop::EndAll(-1); }};
    CUpgradeApp m_app;
    std::vector<std::string> m_vecTaken;
    bool m_bProgressTaken = false;
    std::function<void()> m_fnOnWrite;
};

// What a person sees while Connect runs: the status line says so under the
// wait cursor, and the page's own text follows.
TEST_F(RealPagesTest, ConnectShowsThatItIsConnecting) {
    m_app.ReadConfiguration();
    std::string strDuring;
    std::string strAfter;
    bool bWaitCursor = false;
    m_fnOnWrite = [this, &strDuring, &bWaitCursor] {
        // Only the first text seen on the connect page is kept; later writes find strDuring filled
        // and leave both values alone.
        if (strDuring.empty() && Showing(kDialogConnect)) {
            strDuring = WidgetAs<QLabel>(PageItem(kConnectStatusText))->text().toStdString();
            const QCursor* pCursor = QApplication::overrideCursor();
            bWaitCursor = pCursor && pCursor->shape() == Qt::WaitCursor;
        }
    };
    // Every When polls on its own, so the steps fire as their pages appear, not in the order they
    // are queued.
    When([this] { return Showing(kDialogWelcome); }, [this] { Click(Sheet()->GetDlgItem(platform::kIdNext)); });
    When([this] { return Showing(kDialogConnect); },
         [this, &strAfter] {
             Pick(kConnectPortBox, "COM1");
             When([this] { return PageItem(kConnectButton)->IsWindowEnabled(); },
                  [this, &strAfter] {
                      Click(PageItem(kConnectButton));
                      // Queued only after the click: the same condition held just before it and
                      // would have been met too early.
                      When([this] { return PageItem(kConnectButton)->IsWindowEnabled(); },
                           [this, &strAfter] {
                               strAfter = WidgetAs<QLabel>(PageItem(kConnectStatusText))->text().toStdString();
                               Click(Sheet()->GetDlgItem(platform::kIdCancel));
                           });
                  });
         });

    EXPECT_EQ(RunUpgradeWizard(m_app), platform::kIdCancel);
    // The instrument talks at 115200 only: nobody answers at the package's rate.
    EXPECT_EQ(strDuring, "Connecting to COM1 at " + std::to_string(m_app.m_nBaudRate) + " baud ...");
    EXPECT_TRUE(bWaitCursor);
    EXPECT_EQ(strAfter, "Set serial parameters and click Connect");
}

TEST_F(RealPagesTest, WholeUpgradeClickedThroughInTheWindow) {
    m_app.ReadConfiguration();
    When([this] { return Showing(kDialogWelcome); },
         [this] {
             Shoot("welcome");
             Click(Sheet()->GetDlgItem(platform::kIdNext));
         });
    When([this] { return Showing(kDialogConnect); },
         [this] {
             Pick(kConnectPortBox, "COM1");
             When([this] { return PageItem(kConnectAutoDetect)->IsWindowEnabled(); },
                  [this] { Click(PageItem(kConnectAutoDetect)); });
         });
    When(
        [] {
            // Showing cannot be used here, as the innermost loop belongs to the detection dialog
            // and not to the sheet. The loop may be missing or belong to another window, so each
            // stage is checked before the bar is read.
            const platform::CModalLoop* pLoop = platform::CModalLoop::Innermost();
            auto* pDialog = pLoop ? dynamic_cast<platform::CDialog*>(&pLoop->Window()) : nullptr;
            auto* pBar = pDialog && pDialog->TemplateId() == kDialogAutoDetect
                             ? pDialog->GetDlgItemAs<platform::CProgressBar>(kAutoDetectProgress)
                             : nullptr;
            return pBar && pBar->GetPos() >= 2;
        },
        [this] {
            SaveScreenshot(Widget(&platform::CModalLoop::Innermost()->Window()), "auto_detect");
            m_vecTaken.push_back("auto_detect");
        });
    // Next being enabled tells the return from a successful search apart from the first visit,
    // when Auto Detect has yet to be clicked.
    When([this] { return Showing(kDialogConnect) && Sheet()->GetDlgItem(platform::kIdNext)->IsWindowEnabled(); },
         [this] {
             Shoot("connect");
             Click(Sheet()->GetDlgItem(platform::kIdNext));
         });
    When([this] { return Showing(kDialogSystemConfiguration); },
         [this] {
             Shoot("system_configuration");
             Click(Sheet()->GetDlgItem(platform::kIdNext));
         });
    // When would wait for the model's queue to empty, which a box can hold up, so WhenBox looks
    // only for the box.
    WhenBox([](QMessageBox& box) {
        EXPECT_EQ(box.text().toStdString(), "The firmware is up to date. \n\nDownload anyway?");
        // Any other message gets Ok instead of Yes, so an unexpected box with that button is
        // closed and the run can go on after the failed check.
        QTest::mouseClick(box.button(box.text().startsWith("The firmware") ? QMessageBox::Yes : QMessageBox::Ok),
                          Qt::LeftButton);
    });
    // Waits for the caption to read m_strTitle as well, so the picture is not taken as soon as the
    // finish page becomes active.
    When([this] { return Showing(kDialogFinish) && Sheet()->GetWindowText() == m_app.m_strTitle; },
         [this] {
             Shoot("finish");
             Click(Sheet()->GetDlgItem(platform::kIdFinish));
         });

    EXPECT_EQ(RunUpgradeWizard(m_app), platform::kIdFinish);
    EXPECT_FALSE(m_exit.Exited());
    // The "progress" entry comes from AfterWrite during the download, not from a queued step, so
    // its place shows that the download ran between the two pages.
    EXPECT_EQ(m_vecTaken, (std::vector<std::string>{"welcome", "auto_detect", "connect", "system_configuration",
                                                    "progress", "finish"}));
    // Read after the wizard has returned and before TearDown releases the instrument.
    const SimState after = m_pInstrument->Snapshot();
    EXPECT_TRUE(after.image.bComplete) << "the instrument took the whole firmware";
}

}  // namespace
}  // namespace qt_test
