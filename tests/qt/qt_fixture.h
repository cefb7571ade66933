#pragma once
// Real widgets on Qt's offscreen platform: one Qt application for the whole
// run, the program's resources, the Qt presenter and virtual time. What a
// person does is queued as Qt events that run while the next loop waits for
// input; a watchdog ends every loop of a test that waits for input it never
// gives, so the test fails instead of hanging.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "session/upgrade_app.h"
#include "app/wizard_assembly.h"
#include "platform/clock.h"
#include "platform/toolkit/dialog.h"
#include "platform/toolkit/message_queue.h"
#include "platform/toolkit/messages.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/property_page.h"
#include "platform/toolkit/qt/qt_presenter.h"
#include "platform/toolkit/resources.h"
#include "platform/toolkit/timers.h"
#include "support/test_world.h"
#include "support/working_directory.h"
#include "ui/finish_dlg.h"
#include "ui/resource_ids.h"
#include "ui/ui_resources.h"
#include "ui/upgrade_sheet.h"
#include "ui/welcome_dlg.h"

namespace qt_test {

inline QApplication& Application() {
    static int s_nArgc = 1;
    static char s_szName[] = "qt_tests";
    static char* s_apszArgv[] = {s_szName, nullptr};
    static QApplication* s_pApplication = [] {
        // Tests never open windows on a desktop, and the metrics below are
        // those of the offscreen screen.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(s_nArgc, s_apszArgv);
    }();
    return *s_pApplication;
}

// Dialog units of a widget's font by the rule of the original platform,
// worked out here from the font's own metrics: the letters' whole-pixel
// advances summed, as the platform measures a text.
struct Units {
    explicit Units(const QFont& font) {
        const QFontMetrics metrics(font);
        int nLetters = 0;
        for (const QChar ch : QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) {
            nLetters += metrics.horizontalAdvance(ch);
        }
        nAverage = (nLetters / 26 + 1) / 2;
        nHeight = metrics.ascent() + metrics.descent();
    }
    int X(int n) const { return (n * nAverage + 2) / 4; }
    int Y(int n) const { return (n * nHeight + 4) / 8; }
    QRect Map(const platform::DialogRect& rect) const { return QRect(X(rect.x), Y(rect.y), X(rect.cx), Y(rect.cy)); }

    int nAverage = 0;
    int nHeight = 0;
};

inline std::filesystem::path ScreenshotDir() {
    std::filesystem::path dir(SONDREL_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    return dir;
}

// Writes the widget's picture; a blank or failed one fails the test.
inline void SaveScreenshot(QWidget* pWidget, const std::string& strName) {
    ASSERT_NE(pWidget, nullptr);
    const QImage image = pWidget->grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            colours.insert(image.pixel(x, y));
        }
    }
    EXPECT_GT(colours.size(), 8u) << strName << " shows next to nothing";
    const std::filesystem::path path = ScreenshotDir() / (strName + ".png");
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()))) << path;
}

class QtTest : public ::testing::Test {
protected:
    static constexpr int kWatchdogMillis = 30000;

    QtTest() {
        platform::SetResources(&UiResources());
        m_watchdog.setSingleShot(true);
        QObject::connect(&m_watchdog, &QTimer::timeout, [] {
            ADD_FAILURE() << "the test waited for input that never came";
            if (auto* pBox = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                pBox->reject();
            }
            platform::CModalLoop::EndAll(-1);
        });
        m_watchdog.start(kWatchdogMillis);
    }
    ~QtTest() override { platform::SetResources(nullptr); }

    // Runs the step as soon as Qt's events are next handled: inside the
    // wait of whatever loop runs next. Steps still pending when the test
    // ends are dropped with it.
    void Then(std::function<void()> fnStep) { QTimer::singleShot(0, &m_steps, std::move(fnStep)); }
    // Runs the step once the model has nothing queued and the condition
    // holds: what a person sees is then what the model says.
    void When(std::function<bool()> fnReady, std::function<void()> fnStep) {
        Poll([fnReady] { return !platform::ThreadQueue().HasMessages() && fnReady(); }, std::move(fnStep), 0);
    }
    // Runs the step on the message box shown next; the model behind a box
    // does not run, whatever it has queued.
    void WhenBox(std::function<void(QMessageBox&)> fnStep) {
        Poll([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
             [fnStep] { fnStep(*qobject_cast<QMessageBox*>(QApplication::activeModalWidget())); }, 0);
    }

    void Poll(std::function<bool()> fnReady, std::function<void()> fnStep, int nAfterMillis) {
        QTimer::singleShot(nAfterMillis, &m_steps, [this, fnReady, fnStep] {
            if (fnReady()) {
                fnStep();
            } else {
                Poll(fnReady, fnStep, 1);
            }
        });
    }

    QWidget* Widget(const platform::CWindow* pWindow) const {
        return pWindow ? m_presenter.WidgetOf(*pWindow) : nullptr;
    }
    template <class T>
    T* WidgetAs(const platform::CWindow* pWindow) const {
        return qobject_cast<T*>(Widget(pWindow));
    }

    QApplication& m_application = Application();
    CTestWorld m_world;
    platform::CVirtualClock& m_clock = m_world.Clock();
    platform::CQtPresenter m_presenter;
    QTimer m_watchdog;
    QObject m_steps;
};

// The wizard as start-up assembles it, in the sample package: the frame, the
// welcome and finish pages, and the other three pages as their templates.
class WizardTest : public QtTest {
protected:
    WizardTest() {
        m_app.ReadConfiguration();
        AssembleWizard(m_app, m_sheet, {m_welcome, m_connect, m_system, m_progress, m_finish});
    }
    ~WizardTest() override { m_app.m_pSheet = nullptr; }

    bool Showing(const platform::CPropertyPage& page) const { return m_sheet.GetActivePage() == &page; }
    QPushButton* FrameButton(int nId) const { return WidgetAs<QPushButton>(m_sheet.GetDlgItem(nId)); }

    CScopedWorkingDirectory m_workingDirectory{SONDREL_PACKAGE_DIR};
    CUpgradeApp m_app;
    CUpgradeSheet m_sheet;
    CWelcomeDlg m_welcome;
    platform::CPropertyPage m_connect{kDialogConnect};
    platform::CPropertyPage m_system{kDialogSystemConfiguration};
    platform::CPropertyPage m_progress{kDialogProgress};
    CFinishDlg m_finish{m_app};
};

}  // namespace qt_test
