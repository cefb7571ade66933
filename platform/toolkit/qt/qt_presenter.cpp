#include "platform/toolkit/qt/qt_presenter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/idle_wake.h"
#include "platform/stop_signals.h"
#include "platform/toolkit/modal_loop.h"
#include "platform/toolkit/qt/dialog_units.h"
#include "platform/toolkit/qt/qt_windows.h"
#include "platform/toolkit/timers.h"

namespace platform {

namespace {
constexpr int64_t kEventsEveryNanos = 1'000'000;
constexpr uint64_t kMaxRefreshWaitMicros = 1'000'000;
constexpr uint64_t kQtWaitAtLeastMicros = 2000;

int64_t SteadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Qt keeps a reference to the command line for the application's lifetime.
int g_nDefaultArgc = 1;
char g_szDefaultName[] = "sondrel";
char* g_apszDefaultArgv[] = {g_szDefaultName, nullptr};

QMessageBox::Icon IconOf(BoxIcon icon) {
    switch (icon) {
        case BoxIcon::Error: return QMessageBox::Critical;
        case BoxIcon::Question: return QMessageBox::Question;
        case BoxIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

namespace {

void (*g_pfnStartFailed)(const std::string&) = nullptr;
// Qt's first warning while it starts names the cause of a later fatal one.
std::string g_strStartWarning;

void OnStartMessage(QtMsgType type, const QMessageLogContext&, const QString& strMessage) {
    if (type == QtFatalMsg && g_pfnStartFailed != nullptr) {
        g_pfnStartFailed(g_strStartWarning.empty() ? strMessage.toStdString() : g_strStartWarning);
    }
    if (g_strStartWarning.empty()) {
        g_strStartWarning = strMessage.toStdString();
    }
}

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv) {
    if (g_pfnStartFailed == nullptr) {
        return std::make_unique<QApplication>(argc, argv);
    }
    g_strStartWarning.clear();
    const QtMessageHandler pfnPrevious = qInstallMessageHandler(OnStartMessage);
    auto pApplication = std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(pfnPrevious);
    return pApplication;
}

}  // namespace

void CQtPresenter::SetStartFailureHandler(void (*pfnFailed)(const std::string& strReason)) {
    g_pfnStartFailed = pfnFailed;
}

CQtPresenter::CQtPresenter(int& argc, char** argv) {
    if (!QApplication::instance()) {
        m_pApplication = MakeApplication(argc, argv);
    }
    Initialise();
}

CQtPresenter::CQtPresenter() {
    if (!QApplication::instance()) {
        m_pApplication = MakeApplication(g_nDefaultArgc, g_apszDefaultArgv);
    }
    Initialise();
}

void CQtPresenter::Initialise() {
    // Windows come and go with the model's dialogs; the program ends when
    // its own code says so, not when a window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    m_pWakeTimer = std::make_unique<QTimer>();
    m_pWakeTimer->setSingleShot(true);
    m_pWakeTimer->setTimerType(Qt::PreciseTimer);
    m_pWindows = std::make_unique<CQtWindows>([this] { return InWait(); });
    if (auto* pClock = dynamic_cast<CRealClock*>(&Clock())) {
        HookClock(*pClock);
    }
    m_pScope = std::make_unique<CPresenterScope>(*this);
}

CQtPresenter::~CQtPresenter() {
    m_pScope.reset();
    UnhookClock();
    if (m_bWaitCursor) {
        QApplication::restoreOverrideCursor();
    }
    m_pWindows.reset();
    m_pStopNotifier.reset();
    m_pWakeTimer.reset();
}

void CQtPresenter::HookClock(CRealClock& clock) {
    UnhookClock();
    m_pHookedClock = &clock;
    clock.SetIdleHook([this](uint64_t nMaxRealMicros, const std::vector<IdleWake>& vecWakes) {
        ProcessEventsFor(nMaxRealMicros, vecWakes);
    });
}

void CQtPresenter::UnhookClock() {
    if (m_pHookedClock) {
        m_pHookedClock->SetIdleHook({});
        m_pHookedClock = nullptr;
    }
}

void CQtPresenter::SetDesktopFileName(const std::string& strName) {
    QGuiApplication::setDesktopFileName(QString::fromStdString(strName));
}

QWidget* CQtPresenter::WidgetOf(const CWindow& window) const { return m_pWindows->WidgetOf(window.GetSafeHwnd()); }

void CQtPresenter::OnWindowCreated(CWindow& window) { m_pWindows->Create(window); }

void CQtPresenter::OnWindowDestroyed(CWindow& window) { m_pWindows->Destroy(window); }

void CQtPresenter::OnChanged(CWindow& window, Change what) { m_pWindows->Changed(window, what); }

void CQtPresenter::OnFocusChanged(CWindow* pWindow) { m_pWindows->FocusChanged(pWindow); }

void CQtPresenter::OnCursorChanged(Cursor cursor) {
    const bool bWait = cursor == Cursor::Wait;
    if (bWait == m_bWaitCursor) {
        return;
    }
    m_bWaitCursor = bWait;
    if (bWait) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
    // The work that follows may block without idling: show the cursor and
    // the window as they stand now. Input waits for the next loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CQtPresenter::OnModalLoopStarted(CModalLoop& loop) {
    if (QWidget* pWidget = WidgetOf(loop.Window()); pWidget && pWidget->isWindow() && pWidget->isVisible()) {
        pWidget->activateWindow();
    }
}

void CQtPresenter::WaitForInput(CModalLoop&) {
    if (!m_pStopNotifier && StopSignalWakeFd() >= 0) {
        m_pStopNotifier = std::make_unique<QSocketNotifier>(StopSignalWakeFd(), QSocketNotifier::Read);
        QObject::connect(m_pStopNotifier.get(), &QSocketNotifier::activated, [] { DrainStopSignalWake(); });
    }
    // A stop whose wake-up an idle of the program's own already took would
    // not wake the wait below.
    if (StopSignalled() && CancelChecked()) {
        CModalLoop::EndAll(-1);
        return;
    }
    ++m_nInputWaits;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (CModalLoop::TimersPending()) {
        if (m_pHookedClock != nullptr && m_pHookedClock == &Clock()) {
            // Qt waits for input, and its timer for the window timer's due.
            IdleUntil(CClock::kUntilWoken);
        } else {
            // A window timer will come due on a virtual clock, which moves
            // in steps far shorter than a person notices: Qt is asked at
            // most once a millisecond of real time.
            const int64_t nNow = SteadyNanos();
            if (nNow - m_nEventsAtNanos >= kEventsEveryNanos) {
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                m_nEventsAtNanos = nNow;
            }
            Idle();
        }
    } else if (ThreadTimers().AnyRefreshing()) {
        // A person, or the next refresh of what a window shows.
        if (m_pHookedClock != nullptr && m_pHookedClock == &Clock()) {
            IdleUntil(CClock::kUntilWoken);
        } else {
            ProcessEventsFor(std::min<uint64_t>(ThreadTimers().MicrosToNextDue(), kMaxRefreshWaitMicros), {});
        }
    } else {
        // Only a person can give the loop something to do.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    --m_nInputWaits;
    if (CancelChecked()) {
        CModalLoop::EndAll(-1);
    }
}

void CQtPresenter::ProcessEventsFor(uint64_t nMaxRealMicros, const std::vector<IdleWake>& vecWakes) {
    ++m_nIdleDepth;
    if (m_nInputWaits == 0 && nMaxRealMicros < kOwnWaitBelowMicros) {
        if (const int64_t nNow = SteadyNanos(); nNow - m_nEventsAtNanos >= kOwnWaitTurnEveryMicros * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            m_nEventsAtNanos = nNow;
        }
        WaitForIdleWakes(vecWakes, nMaxRealMicros);
    } else if (nMaxRealMicros < kQtWaitAtLeastMicros) {
        // Qt's timers count whole milliseconds: a shorter wait (the next
        // byte of a simulated line) is the clock's own, after Qt's turn.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        WaitForIdleWakes(vecWakes, nMaxRealMicros);
    } else {
        std::vector<std::unique_ptr<QSocketNotifier>> vecNotifiers;
        for (const IdleWake& wake : vecWakes) {
            // The stop signals' own notifier wakes Qt for them already.
            if (!(m_pStopNotifier && wake.nFd == StopSignalWakeFd())) {
                vecNotifiers.push_back(std::make_unique<QSocketNotifier>(wake.nFd, QSocketNotifier::Read));
            }
        }
        // Rounded down: a wait that ends early only idles again.
        m_pWakeTimer->start(static_cast<int>(nMaxRealMicros / 1000));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        m_pWakeTimer->stop();
        vecNotifiers.clear();
        WaitForIdleWakes(vecWakes, 0);
    }
    --m_nIdleDepth;
}

BoxAnswer CQtPresenter::ShowMessageBox(const MessageBoxRequest& request) {
    const bool bYesNo = request.buttons == BoxButtons::YesNo;
    QMessageBox box(IconOf(request.icon), QString::fromStdString(request.strCaption),
                    QString::fromStdString(request.strText),
                    bYesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, m_pWindows->ActiveWindow());
    box.setTextFormat(Qt::PlainText);
    box.setFont(DialogFontOf(SystemDialogFont()));
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(bYesNo ? QMessageBox::Yes : QMessageBox::Ok);
    if (bYesNo) {
        // A question has no way out but its two answers.
        box.setWindowFlag(Qt::WindowCloseButtonHint, false);
    }
    // The box takes input while the work behind it waits: the arrow over it.
    if (m_bWaitCursor) {
        QApplication::restoreOverrideCursor();
    }
    const int nPressed = box.exec();
    if (m_bWaitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    switch (nPressed) {
        case QMessageBox::Yes: return BoxAnswer::Yes;
        case QMessageBox::No: return BoxAnswer::No;
        default: return bYesNo ? BoxAnswer::No : BoxAnswer::Ok;
    }
}

std::optional<std::string> CQtPresenter::ChooseFolder(const FolderRequest& request) {
    QFileDialog dialog(m_pWindows->ActiveWindow(), QString::fromStdString(request.strCaption),
                       QString::fromStdString(request.strStartFolder));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog, the same on every desktop: one of the desktop's own
    // would run outside this process's event loop.
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(Qt::ApplicationModal);
    if (m_bWaitCursor) {
        QApplication::restoreOverrideCursor();
    }
    const bool bChosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (m_bWaitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (!bChosen) {
        return std::nullopt;
    }
    return dialog.selectedFiles().front().toStdString();
}

}  // namespace platform
